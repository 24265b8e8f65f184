#include "fs/watching.h"

#include <algorithm>
#include <optional>
#include <unordered_map>
#include <unordered_set>
#include <utility>

namespace sorvel::fs {
namespace {

constexpr std::string_view kStartFailed = "Failed to start watching: ";

// A path in one spelling per location: repeated and trailing separators
// dropped, so that component-wise equal paths are equal strings and can be
// hashed. Canonical folders joined with a name are already in this form.
std::string pathKey(std::string_view text) {
  std::string key;
  key.reserve(text.size());
  for (char c : text) {
    if (c == '/' && !key.empty() && key.back() == '/') continue;
    key += c;
  }
  if (key.size() > 1 && key.back() == '/') key.pop_back();
  return key;
}

struct WatchPlan {
  std::vector<Path> targets;  // each once, in the order of the call
  std::vector<Path> folders;  // each once
};

// Linear in the number of paths: each distinct folder is resolved and tested
// against the roots once, however many open files it holds.
WatchPlan planWatch(RootList& roots, const std::vector<std::string>& paths) {
  WatchPlan plan;
  std::unordered_map<std::string, std::optional<Path>> resolved;  // parent as given → watched folder
  std::unordered_set<std::string> targetKeys;
  std::unordered_set<std::string> folderKeys;
  for (const auto& text : paths) {
    Path path(text);
    Path parent = path.parent_path();
    Path name = path.filename();
    if (parent.empty() || name.empty()) continue;
    auto [known, fresh] = resolved.try_emplace(parent.native());
    if (fresh) {
      auto folder = canonicalPath(parent.native());
      if (folder && isInsideRoots(roots, folder.value())) known->second = folder.value();
    }
    if (!known->second) continue;
    const Path& folder = *known->second;
    // The folder is resolved, the name is not: the file may not exist yet, and
    // a link in its place is reported as the entry the page asked about.
    Path target = folder / name;
    if (targetKeys.insert(pathKey(target.native())).second) plan.targets.push_back(std::move(target));
    if (folderKeys.insert(pathKey(folder.native())).second) plan.folders.push_back(folder);
  }
  return plan;
}

// Runs on the watcher's thread; it sees only its own copies.
platform::WatchHandler changeHandler(const std::vector<Path>& targets, Emit emit) {
  std::unordered_map<std::string, std::string> watched;  // key → the payload for the page
  for (const auto& target : targets) watched.emplace(pathKey(target.native()), toSlashPath(target));
  platform::WatchHandler handler;
  handler.onEvents = [watched = std::move(watched), emit](std::vector<platform::WatchEvent> batch) {
    // Each changed target once, however many events of the batch name it.
    std::unordered_set<const std::string*> changed;
    for (const auto& event : batch) {
      for (const auto& path : event.paths) {
        auto found = watched.find(pathKey(path));
        if (found != watched.end()) changed.insert(&found->second);
      }
    }
    for (const std::string* payload : changed) emit(kFileChangedEvent, *payload);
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
