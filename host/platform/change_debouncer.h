// Coalesces bursts of file-system activity. A save is rarely one system call:
// editors write a temporary file and rename it, tools truncate and then write,
// some write in several pieces. Each path is held back until it has been quiet
// for the debounce time and is then handed out together with every other path
// that fell due by the same moment, so one save becomes one change.
//
// Pure bookkeeping with the clock passed in: every watcher backend shares it,
// and it is tested without a file system.
#pragma once

#include <algorithm>
#include <chrono>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "platform/watcher.h"

namespace sorvel::platform {

class ChangeDebouncer {
 public:
  using Clock = std::chrono::steady_clock;

  explicit ChangeDebouncer(std::chrono::milliseconds debounce) : debounce_(debounce) {}

  // Activity on one entry: its quiet time starts again.
  void touch(const std::string& path, Clock::time_point now) { pending_[path].lastActivity = now; }

  // A rename seen whole. Both names are active; when they fall due together
  // they are handed out as one event naming the old path, then the new one.
  void touchRename(const std::string& from, const std::string& to, Clock::time_point now) {
    touch(from, now);
    touch(to, now);
    pending_[from].renamedTo = to;
  }

  bool empty() const { return pending_.empty(); }

  // The earliest moment at which some path falls due; nothing when none waits.
  std::optional<Clock::time_point> nextDue() const {
    std::optional<Clock::time_point> earliest;
    for (const auto& [path, entry] : pending_) {
      auto due = entry.lastActivity + debounce_;
      if (!earliest || due < *earliest) earliest = due;
    }
    return earliest;
  }

  // Removes and answers every path that has been quiet for the debounce time
  // by `now`, in path order, the two halves of a rename joined.
  std::vector<WatchEvent> takeDue(Clock::time_point now) {
    std::map<std::string, Entry> due;
    for (auto it = pending_.begin(); it != pending_.end();) {
      if (it->second.lastActivity + debounce_ <= now) {
        due.insert(pending_.extract(it++));
      } else {
        ++it;
      }
    }

    std::vector<WatchEvent> events;
    std::set<std::string> joined;
    for (const auto& [path, entry] : due) {
      if (entry.renamedTo.empty() || entry.renamedTo == path || !due.contains(entry.renamedTo)) continue;
      // A name can be the target of one rename and the source of the next;
      // each path still appears in one event only.
      if (joined.contains(path) || joined.contains(entry.renamedTo)) continue;
      events.push_back(WatchEvent{{path, entry.renamedTo}});
      joined.insert(path);
      joined.insert(entry.renamedTo);
    }
    for (const auto& [path, entry] : due) {
      if (!joined.contains(path)) events.push_back(WatchEvent{{path}});
    }
    std::sort(events.begin(), events.end(),
              [](const WatchEvent& a, const WatchEvent& b) { return a.paths.front() < b.paths.front(); });
    return events;
  }

 private:
  struct Entry {
    Clock::time_point lastActivity;
    std::string renamedTo;  // set on the old name of a rename seen whole
  };

  std::chrono::milliseconds debounce_;
  std::map<std::string, Entry> pending_;
};

}  // namespace sorvel::platform
