// Where the slow commands run. A walk of every root, the listing of a huge
// folder or the set-up of thousands of watches must not hold the main thread,
// which also serves the window and every other command: such work runs on a
// lane of its own and its answer is posted back to the main thread, where the
// page's reply is answered. Each lane keeps its calls in arrival order.
#pragma once

#include <array>
#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "platform/channel.h"
#include "platform/platform.h"

namespace sorvel::app {

class CommandWorkers {
 public:
  using Post = std::function<void(std::function<void()>)>;
  // Reads have a lane of their own, so that opening a document never waits
  // behind a slow listing; their answers are encoded there too (an 8 MiB
  // text takes longer to escape than the main thread may be held).
  enum class Lane { Files, Search, Watch, Read };

  // Lanes of their own, answering through `toMain` (which runs a task on the
  // main thread, from any thread).
  explicit CommandWorkers(Post toMain);
  // No lanes: work runs at once on the caller's thread (tests, fuzzing).
  CommandWorkers();
  ~CommandWorkers();
  CommandWorkers(const CommandWorkers&) = delete;
  CommandWorkers& operator=(const CommandWorkers&) = delete;

  // Runs `work` on `lane`; its answer (or the failure of an exception) is
  // given to `respond` on the main thread.
  void answerLater(Lane lane, const std::string& command, std::function<channel::Answer()> work,
                   channel::Respond respond);

  // Whether no call of `lane` is waiting or running: its answers have all
  // been given. Main thread only, like `answerLater`.
  bool idle(Lane lane) const { return (*outstanding_)[static_cast<size_t>(lane)] == 0; }

  // A new search supersedes every earlier one: they stop at their next step.
  uint64_t startSearch() { return ++searchGeneration_; }
  bool superseded(uint64_t search) const { return searchGeneration_.load() != search; }

  // Supersedes the running search, lets running work finish and drops what
  // waits. Called before the main loop's owner goes away.
  void stop();

 private:
  Post toMain_;
  std::unique_ptr<platform::TaskLane> files_, search_, watch_, read_;
  std::atomic<uint64_t> searchGeneration_{0};
  // Calls posted to each lane and not yet answered; touched on the main
  // thread only. Shared with the answers on their way there.
  std::shared_ptr<std::array<size_t, 4>> outstanding_ = std::make_shared<std::array<size_t, 4>>();
};

}  // namespace sorvel::app
