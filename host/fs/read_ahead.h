// Reading a file before anyone asks for it: the file named on the command
// line is known before the window shows, and the page asks for it only once
// its script has loaded and restored the workspace. The bytes read ahead are
// handed out once, and only to a read that opened the very same, unchanged
// file, so the answer is the one a fresh read would give.
#pragma once

#include <sys/stat.h>

#include <condition_variable>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <thread>

#include "fs/paths.h"

namespace sorvel::fs {

class ReadAhead {
 public:
  ReadAhead() = default;
  ReadAhead(const ReadAhead&) = delete;
  ReadAhead& operator=(const ReadAhead&) = delete;
  ~ReadAhead();

  // Starts reading `canonical` on a thread of its own. Only the first call
  // counts. Files over `limit` bytes, or that are not valid UTF-8, are not
  // kept: the read that asks for them reports why.
  // `done`, when given, is called on that thread once the read is over.
  void start(Path canonical, uint64_t limit, std::function<void()> done = {});

  // The text read ahead for `canonical`, when `opened` (fstat of the
  // descriptor the caller opened) shows the same file, unchanged since: same
  // device, inode, size, modification and change times. Waits for the read
  // if it is still running. Answers at most once; later calls find nothing.
  std::optional<std::string> take(const Path& canonical, const struct stat& opened);

  // Whether `take` may still answer for `canonical`: the read ahead is of
  // this file and has not been handed out. Does not wait for the read.
  bool holds(const Path& canonical);

 private:
  void run(Path canonical, uint64_t limit, std::function<void()> done);

  std::mutex mutex_;
  std::condition_variable finished_;
  bool started_ = false;
  bool done_ = true;
  bool taken_ = false;
  Path path_;
  std::optional<std::string> text_;
  struct stat info_ {};
  std::thread thread_;
};

}  // namespace sorvel::fs
