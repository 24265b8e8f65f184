// `watch_files`: the page names the files it shows, and the host reports when
// one of them changes on disk, so that the page can reload it. The folders that
// hold those files are watched (not the files: editors replace a file by
// renaming another over it, which a watch on the file itself would not follow).
#pragma once

#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "fs/guarded.h"
#include "fs/roots.h"
#include "platform/watcher.h"

namespace sorvel::fs {

inline constexpr std::chrono::milliseconds kWatchDebounce{200};
inline constexpr std::string_view kFileChangedEvent = "sorvel://file-changed";
inline constexpr std::string_view kWatchErrorEvent = "sorvel://watch-error";

// Sends an event to the page; called on the watcher's thread.
using Emit = std::function<void(std::string_view event, const nlohmann::ordered_json& payload)>;
using WatcherFactory = std::function<std::unique_ptr<platform::DebouncedWatcher>(
    std::chrono::milliseconds debounce, platform::WatchHandler handler, std::string& error)>;
using WatcherSlot = Guarded<std::unique_ptr<platform::DebouncedWatcher>>;

// Replaces the active watcher with one for `paths` (files inside the roots;
// the files need not exist, their folders must). Paths that cannot be watched
// are skipped; when none is left, watching stops. On failure the previous
// watcher stays active and the answer is the message for the page.
std::optional<std::string> watchFiles(RootList& roots, WatcherSlot& slot, const std::vector<std::string>& paths,
                                      Emit emit, const WatcherFactory& factory = platform::DebouncedWatcher::create);

}  // namespace sorvel::fs
