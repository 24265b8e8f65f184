#include "fs/watching.h"

#include <algorithm>
#include <utility>

namespace sorvel::fs {
namespace {

constexpr std::string_view kStartFailed = "Failed to start watching: ";

struct WatchPlan {
  std::vector<Path> targets;
  std::vector<Path> folders;  // each once
};

void addOnce(std::vector<Path>& list, const Path& path) {
  auto same = [&](const Path& existing) { return samePath(existing, path); };
  if (std::none_of(list.begin(), list.end(), same)) list.push_back(path);
}

WatchPlan planWatch(RootList& roots, const std::vector<std::string>& paths) {
  WatchPlan plan;
  for (const auto& text : paths) {
    Path path(text);
    Path parent = path.parent_path();
    Path name = path.filename();
    if (parent.empty() || name.empty()) continue;
    auto folder = canonicalPath(parent.native());
    if (!folder || !isInsideRoots(roots, folder.value())) continue;
    // The folder is resolved, the name is not: the file may not exist yet, and
    // a link in its place is reported as the entry the page asked about.
    addOnce(plan.targets, folder.value() / name);
    addOnce(plan.folders, folder.value());
  }
  return plan;
}

// Runs on the watcher's thread; it sees only its own copies.
platform::WatchHandler changeHandler(std::vector<Path> targets, Emit emit) {
  platform::WatchHandler handler;
  handler.onEvents = [targets, emit](std::vector<platform::WatchEvent> batch) {
    for (const auto& target : targets) {
      bool changed = std::any_of(batch.begin(), batch.end(), [&](const platform::WatchEvent& event) {
        return std::any_of(event.paths.begin(), event.paths.end(),
                           [&](const std::string& path) { return samePath(Path(path), target); });
      });
      if (changed) emit(kFileChangedEvent, toSlashPath(target));
    }
  };
  handler.onErrors = [emit](std::vector<std::string> errors) {
    std::string joined;
    for (const auto& error : errors) {
      if (!joined.empty()) joined += "; ";
      joined += error;
    }
    emit(kWatchErrorEvent, lossyUtf8(joined));
  };
  return handler;
}

// Destroying a watcher joins its thread, which may be inside the handler:
// never while the slot's lock is held.
void replaceActive(WatcherSlot& slot, std::unique_ptr<platform::DebouncedWatcher> next) {
  auto previous = slot.with([&](std::unique_ptr<platform::DebouncedWatcher>& active) {
    return std::exchange(active, std::move(next));
  });
  previous.reset();
}

}  // namespace

std::optional<std::string> watchFiles(RootList& roots, WatcherSlot& slot, const std::vector<std::string>& paths,
                                      Emit emit, const WatcherFactory& factory) {
  auto plan = planWatch(roots, paths);
  if (plan.targets.empty()) {
    replaceActive(slot, nullptr);
    return std::nullopt;
  }

  std::string error;
  auto watcher = factory(kWatchDebounce, changeHandler(plan.targets, std::move(emit)), error);
  if (!watcher) return std::string(kStartFailed) + error;
  for (const auto& folder : plan.folders) {
    if (auto failed = watcher->watchFolder(folder.native())) return std::string(kStartFailed) + *failed;
  }
  replaceActive(slot, std::move(watcher));
  return std::nullopt;
}

}  // namespace sorvel::fs
