#include "fs/read_ahead.h"

#include <fcntl.h>
#include <unistd.h>

#include "fs/entries.h"

namespace sorvel::fs {
namespace {

bool sameTime(const struct timespec& a, const struct timespec& b) {
  return a.tv_sec == b.tv_sec && a.tv_nsec == b.tv_nsec;
}

bool sameFile(const struct stat& a, const struct stat& b) {
  return a.st_dev == b.st_dev && a.st_ino == b.st_ino && a.st_size == b.st_size && sameTime(a.st_mtim, b.st_mtim) &&
         sameTime(a.st_ctim, b.st_ctim);
}

// A file changed this shortly before the read began may be changed again
// within the same tick of the file system's clock, leaving its times as they
// were: such a file is not kept, and the later read reads it afresh.
constexpr int64_t kRacyMs = 100;

int64_t millis(const struct timespec& t) { return static_cast<int64_t>(t.tv_sec) * 1000 + t.tv_nsec / 1000000; }

}  // namespace

ReadAhead::~ReadAhead() {
  if (thread_.joinable()) thread_.join();
}

void ReadAhead::start(Path canonical, uint64_t limit, std::function<void()> done) {
  std::lock_guard lock(mutex_);
  if (started_) return;
  started_ = true;
  done_ = false;
  path_ = canonical;
  thread_ = std::thread(&ReadAhead::run, this, std::move(canonical), limit, std::move(done));
}

void ReadAhead::run(Path canonical, uint64_t limit, std::function<void()> done) {
  std::optional<std::string> text;
  struct stat info {};
  struct timespec began {};
  ::clock_gettime(CLOCK_REALTIME, &began);
  // O_NONBLOCK: a FIFO named *.md must not keep this thread forever.
  int fd = ::open(canonical.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK);
  if (fd >= 0) {
    struct stat before {};
    if (::fstat(fd, &before) == 0 && S_ISREG(before.st_mode) && static_cast<uint64_t>(before.st_size) <= limit) {
      std::string bytes;
      bytes.reserve(static_cast<size_t>(before.st_size));
      // The file must not have changed while it was read: the times taken
      // after the read are the ones a later read compares with.
      if (readToEnd(fd, bytes, limit) == 0 && bytes.size() <= limit && ::fstat(fd, &info) == 0 &&
          sameFile(before, info) && bytes.size() == static_cast<size_t>(info.st_size) &&
          millis(info.st_mtim) + kRacyMs < millis(began) && millis(info.st_ctim) + kRacyMs < millis(began) &&
          isValidUtf8(bytes)) {
        text = std::move(bytes);
      }
    }
    ::close(fd);
  }
  {
    std::lock_guard lock(mutex_);
    text_ = std::move(text);
    info_ = info;
    done_ = true;
    finished_.notify_all();
  }
  if (done) done();
}

bool ReadAhead::holds(const Path& canonical) {
  std::lock_guard lock(mutex_);
  return started_ && !taken_ && canonical == path_;
}

std::optional<std::string> ReadAhead::take(const Path& canonical, const struct stat& opened) {
  std::unique_lock lock(mutex_);
  if (!started_ || taken_ || canonical != path_) return std::nullopt;
  finished_.wait(lock, [this] { return done_; });
  taken_ = true;
  std::optional<std::string> text = std::move(text_);
  text_.reset();
  if (!text || !sameFile(info_, opened)) return std::nullopt;
  return text;
}

}  // namespace sorvel::fs
