// The one state record of the process, shared by every command and handler.
// Each field has its own guard; no code holds two guards at once, and none
// holds one across file access, a process launch or a window operation.
#pragma once

#include <atomic>
#include <chrono>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "fs/asset_scope.h"
#include "fs/guarded.h"
#include "fs/read_ahead.h"
#include "fs/roots.h"
#include "platform/watcher.h"

namespace sorvel::app {

struct AppState {
  fs::RootList roots;
  // Markdown files named on the command line, in the page's path text, until
  // the page takes them.
  Guarded<std::vector<std::string>> pendingOpenPaths;
  // The one active file watcher, replaced as a whole by each watch_files.
  Guarded<std::unique_ptr<platform::DebouncedWatcher>> watcher;
  // When Print was last chosen in the menu; the print dialog opens only soon after.
  Guarded<std::optional<std::chrono::steady_clock::time_point>> printRequestedAt;
  std::atomic<bool> alwaysOnTop{false};
  // Folders the local-file URL scheme may serve from; grants only accumulate.
  fs::AssetScope assetScope;
  // The first file named on the command line, read while the page loads.
  fs::ReadAhead readAhead;
};

}  // namespace sorvel::app
