/*
 * Runs each slow command on one of four lanes and brings its answer back to the main thread.
 * answerLater counts the call and posts the work; the lane runs it, encodes the answer if it is a
 * read, and posts a second task that lowers the count and replies. Without lanes, or after stop,
 * the work runs on the caller's thread and is not counted.
 */
#include "app/command_workers.h"

#include <exception>
#include <utility>

namespace sorvel::app {
namespace {

channel::Answer runGuarded(const std::string& command, const std::function<channel::Answer()>& work) {
  try {
    return work();
  } catch (const std::exception& e) {
    return channel::Answer::error("Command '" + command + "' failed: " + e.what());
  }
}

}  // namespace

CommandWorkers::CommandWorkers(Post toMain)
    : toMain_(std::move(toMain)),
      files_(platform::TaskLane::create()),
      search_(platform::TaskLane::create()),
      watch_(platform::TaskLane::create()),
      read_(platform::TaskLane::create()) {}

CommandWorkers::CommandWorkers() = default;

CommandWorkers::~CommandWorkers() { stop(); }

void CommandWorkers::stop() {
  // Comes first so that a running search sees itself superseded and ends early, before its lane is
  // reset.
  startSearch();
  files_.reset();
  search_.reset();
  watch_.reset();
  read_.reset();
}

void CommandWorkers::answerLater(Lane lane, const std::string& command, std::function<channel::Answer()> work,
                                 channel::Respond respond) {
  platform::TaskLane* target = lane == Lane::Files    ? files_.get()
                               : lane == Lane::Search ? search_.get()
                               : lane == Lane::Watch  ? watch_.get()
                                                      : read_.get();
  if (!target || !toMain_) {
    respond(runGuarded(command, work));
    return;
  }
  // The reply belongs to the main thread: it travels there and back inside
  // the task and is only ever called, and dropped, on the main thread (or by
  // the lane's destructor, which runs there too).
  auto pending = std::make_shared<channel::Respond>(std::move(respond));
  bool encodeHere = lane == Lane::Read;
  auto index = static_cast<size_t>(lane);
  // Raised before posting, so idle is false as soon as this call is queued. The task shares the
  // counters and can lower them even after this object is gone.
  ++(*outstanding_)[index];
  target->post([this, command, work = std::move(work), pending, encodeHere, outstanding = outstanding_, index]() mutable {
    channel::Answer result = runGuarded(command, work);
    if (encodeHere) result = channel::encodedAhead(std::move(result));
    auto answer = std::make_shared<channel::Answer>(std::move(result));
    toMain_([pending = std::move(pending), answer, outstanding = std::move(outstanding), index] {
      // Lowered before the reply, so a command issued from inside it can already find the lane
      // idle.
      --(*outstanding)[index];
      (*pending)(std::move(*answer));
    });
  });
}

}  // namespace sorvel::app
