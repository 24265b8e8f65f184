// A debounced file-system watcher: folders are watched without their
// sub-folders, and a path is reported once it has been quiet for the debounce
// time. The handler runs on the watcher's own thread.
#pragma once

#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace sorvel::platform {

// One change: the absolute paths it concerns (a rename names both).
struct WatchEvent {
  std::vector<std::string> paths;
};

struct WatchHandler {
  std::function<void(std::vector<WatchEvent> batch)> onEvents;
  std::function<void(std::vector<std::string> errors)> onErrors;
};

class DebouncedWatcher {
 public:
  // Starts a watcher thread; fails with a message (e.g. out of inotify instances).
  static std::unique_ptr<DebouncedWatcher> create(std::chrono::milliseconds debounce, WatchHandler handler,
                                                  std::string& error);

  // Stops the thread; the handler is not called once this returns. Waits for
  // a handler that is running, so it must not be called from the handler.
  virtual ~DebouncedWatcher() = default;
  DebouncedWatcher(const DebouncedWatcher&) = delete;
  DebouncedWatcher& operator=(const DebouncedWatcher&) = delete;

  // Watches the entries directly inside `folder`. Answers an error message on failure.
  virtual std::optional<std::string> watchFolder(const std::string& folder) = 0;

 protected:
  DebouncedWatcher() = default;
};

}  // namespace sorvel::platform
