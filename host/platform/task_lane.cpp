// TaskLane on a standard thread: nothing here needs the toolkit.
#include <condition_variable>
#include <deque>
#include <mutex>
#include <thread>

#include "platform/platform.h"

namespace sorvel::platform {
namespace {

class ThreadLane final : public TaskLane {
 public:
  ThreadLane() : thread_([this] { run(); }) {}

  ~ThreadLane() override {
    // Declared outside the locked block, so the waiting tasks are destroyed after the join with
    // the mutex free. A captured object whose destructor calls post() would otherwise lock the
    // mutex twice.
    std::deque<std::function<void()>> dropped;
    {
      std::lock_guard lock(mutex_);
      stopping_ = true;
      dropped.swap(tasks_);
      ready_.notify_one();
    }
    thread_.join();
  }

  void post(std::function<void()> task) override {
    std::lock_guard lock(mutex_);
    // Reached when a running task, or the destructor of a dropped one, posts during shutdown.
    if (stopping_) return;
    tasks_.push_back(std::move(task));
    ready_.notify_one();
  }

 private:
  void run() {
    for (;;) {
      // New in each round, so a task's captures are released before the next wait. It runs
      // unlocked, which lets a task post to its own lane.
      std::function<void()> task;
      {
        std::unique_lock lock(mutex_);
        ready_.wait(lock, [this] { return stopping_ || !tasks_.empty(); });
        if (stopping_) return;
        task = std::move(tasks_.front());
        tasks_.pop_front();
      }
      task();
    }
  }

  std::mutex mutex_;
  std::condition_variable ready_;
  std::deque<std::function<void()>> tasks_;
  bool stopping_ = false;
  std::thread thread_;  // last: starts once everything above exists
};

}  // namespace

std::unique_ptr<TaskLane> TaskLane::create() { return std::make_unique<ThreadLane>(); }

}  // namespace sorvel::platform
