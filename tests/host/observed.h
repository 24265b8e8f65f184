// What a watcher's thread reports, collected for a test on the test's thread.
// Waits poll with generous deadlines: the machine may be busy, and a deadline
// only bounds how long a failing test hangs.
#pragma once

#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

namespace sorvel::testing {

// Long enough for anything the watcher would still report after a change:
// three times its 200 ms debounce.
inline constexpr std::chrono::milliseconds kSettle{600};
inline constexpr std::chrono::seconds kDeadline{10};

template <class T>
class Observed {
 public:
  void add(T item) {
    std::lock_guard lock(mutex_);
    items_.push_back(std::move(item));
    changed_.notify_all();
  }

  void clear() {
    std::lock_guard lock(mutex_);
    items_.clear();
  }

  std::vector<T> items() {
    std::lock_guard lock(mutex_);
    return items_;
  }

  // Waits until `done` holds for the items so far; answers whether it did
  // before the deadline.
  bool waitFor(const std::function<bool(const std::vector<T>&)>& done) {
    std::unique_lock lock(mutex_);
    return changed_.wait_for(lock, kDeadline, [&] { return done(items_); });
  }

  // The items once nothing more is expected: anything late would have
  // arrived within the settle time.
  std::vector<T> settled() {
    std::this_thread::sleep_for(kSettle);
    return items();
  }

 private:
  std::mutex mutex_;
  std::condition_variable changed_;
  std::vector<T> items_;
};

}  // namespace sorvel::testing
