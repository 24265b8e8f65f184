// The Linux watcher backend: one inotify instance read by one thread, with an
// eventfd to wake that thread when the watcher is destroyed. No toolkit code:
// plain inotify + poll, so it is tested and benchmarked without a window.
#include <sys/eventfd.h>
#include <sys/inotify.h>
#include <poll.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <climits>
#include <cstring>
#include <string_view>
#include <system_error>
#include <thread>
#include <unordered_map>
#include <utility>

#include "fs/guarded.h"
#include "platform/change_debouncer.h"
#include "platform/watcher.h"

namespace sorvel::platform {
namespace {

using Clock = ChangeDebouncer::Clock;

// Entry events of a folder, plus the folder's own removal so that its watch
// can be dropped.
constexpr uint32_t kWatchMask = IN_CREATE | IN_DELETE | IN_MODIFY | IN_CLOSE_WRITE | IN_MOVED_FROM | IN_MOVED_TO |
                                IN_ATTRIB | IN_DELETE_SELF | IN_MOVE_SELF | IN_ONLYDIR;

constexpr std::string_view kOverflow =
    "Too many file-system changes arrived at once; some changes may have been missed";

class UniqueFd {
 public:
  explicit UniqueFd(int fd = -1) : fd_(fd) {}
  ~UniqueFd() {
    if (fd_ >= 0) ::close(fd_);
  }
  UniqueFd(UniqueFd&& other) noexcept : fd_(std::exchange(other.fd_, -1)) {}
  UniqueFd& operator=(UniqueFd&&) = delete;
  UniqueFd(const UniqueFd&) = delete;

  int get() const { return fd_; }
  explicit operator bool() const { return fd_ >= 0; }

 private:
  int fd_;
};

std::string errorText(int error) {
  switch (error) {
    // strerror's words for these point at the wrong culprit.
    case EMFILE:
      return std::string(std::strerror(error)) + " (the limit of inotify instances, fs.inotify.max_user_instances, "
                                                 "or of open files has been reached)";
    case ENOSPC:
      return "The limit of watched folders (fs.inotify.max_user_watches) has been reached";
    default:
      return std::strerror(error);
  }
}

std::string joinPath(const std::string& folder, std::string_view name) {
  std::string path = folder;
  if (path.empty() || path.back() != '/') path += '/';
  path += name;
  return path;
}

int pollTimeout(const std::optional<Clock::time_point>& due, Clock::time_point now) {
  if (!due) return -1;
  if (*due <= now) return 0;
  // Rounded up: waking a moment early would only find nothing due and poll again.
  auto wait = std::chrono::ceil<std::chrono::milliseconds>(*due - now).count();
  return wait > INT_MAX ? INT_MAX : static_cast<int>(wait);
}

class InotifyWatcher final : public DebouncedWatcher {
 public:
  InotifyWatcher(UniqueFd inotify, UniqueFd wake, std::chrono::milliseconds debounce, WatchHandler handler)
      : inotify_(std::move(inotify)), wake_(std::move(wake)), debouncer_(debounce), handler_(std::move(handler)) {
    thread_ = std::thread([this] { run(); });
  }

  ~InotifyWatcher() override {
    stopping_.store(true);
    uint64_t one = 1;
    // An eventfd write only fails when the counter would overflow, which one
    // write cannot cause; the flag is checked before every delivery anyway.
    [[maybe_unused]] auto written = ::write(wake_.get(), &one, sizeof one);
    thread_.join();
  }

  std::optional<std::string> watchFolder(const std::string& folder) override {
    // The lock spans the kernel call so that the reader thread cannot see an
    // event for the new descriptor before it knows the folder's name.
    return folders_.with([&](std::unordered_map<int, std::string>& folders) -> std::optional<std::string> {
      int wd = ::inotify_add_watch(inotify_.get(), folder.c_str(), kWatchMask);
      if (wd < 0) return errorText(errno);
      folders[wd] = folder;
      return std::nullopt;
    });
  }

 private:
  void run() {
    pollfd fds[2] = {{inotify_.get(), POLLIN, 0}, {wake_.get(), POLLIN, 0}};
    for (;;) {
      int ready = ::poll(fds, 2, pollTimeout(debouncer_.nextDue(), Clock::now()));
      if (ready < 0 && errno != EINTR) {
        deliverErrors({"Failed to wait for file-system events: " + errorText(errno) + "; watching has stopped"});
        return;
      }
      if (stopping_.load()) return;
      if (ready > 0 && (fds[0].revents & (POLLIN | POLLERR | POLLHUP))) {
        if (!drainEvents()) return;
      }
      auto batch = debouncer_.takeDue(Clock::now());
      if (!batch.empty() && !stopping_.load() && handler_.onEvents) handler_.onEvents(std::move(batch));
    }
  }

  // Reads every queued event. Answers false when reading failed and the
  // thread should stop.
  bool drainEvents() {
    // Large enough for many events per read; aligned as the kernel writes them.
    alignas(inotify_event) char buffer[64 * 1024];
    std::vector<std::string> errors;
    bool keepGoing = true;
    // Bounded, so that a folder that never goes quiet cannot hold back the
    // delivery of other paths that are due; poll answers at once for the rest.
    for (int reads = 0; reads < 16; ++reads) {
      ssize_t length = ::read(inotify_.get(), buffer, sizeof buffer);
      if (length < 0) {
        if (errno == EINTR) continue;
        if (errno == EAGAIN) break;
        errors.push_back("Failed to read file-system events: " + errorText(errno) + "; watching has stopped");
        keepGoing = false;
        break;
      }
      if (length == 0) break;
      auto now = Clock::now();
      for (ssize_t offset = 0; offset < length;) {
        const auto* event = reinterpret_cast<const inotify_event*>(buffer + offset);
        offset += static_cast<ssize_t>(sizeof(inotify_event) + event->len);
        if (event->mask & IN_Q_OVERFLOW) {
          errors.emplace_back(kOverflow);
          continue;
        }
        handleEvent(*event, now);
      }
    }
    if (!errors.empty()) deliverErrors(std::move(errors));
    return keepGoing;
  }

  void handleEvent(const inotify_event& event, Clock::time_point now) {
    if (event.mask & (IN_DELETE_SELF | IN_MOVE_SELF | IN_IGNORED)) {
      // The folder is gone or lives elsewhere now; the deletes of its entries
      // have already come as events of their own. A moved folder keeps its
      // watch in the kernel, so release it there too.
      folders_.with([&](std::unordered_map<int, std::string>& folders) { folders.erase(event.wd); });
      if (event.mask & IN_MOVE_SELF) ::inotify_rm_watch(inotify_.get(), event.wd);
      return;
    }
    if (event.len == 0) return;
    auto folder = folders_.with([&](std::unordered_map<int, std::string>& folders) -> std::optional<std::string> {
      auto found = folders.find(event.wd);
      if (found == folders.end()) return std::nullopt;
      return found->second;
    });
    if (!folder) return;
    // The name is NUL-padded to the record's length.
    std::string path = joinPath(*folder, std::string_view(event.name, ::strnlen(event.name, event.len)));

    if (event.mask & IN_MOVED_FROM) {
      pruneRenames(now);
      renamesInFlight_[event.cookie] = {path, now};
      debouncer_.touch(path, now);
    } else if (event.mask & IN_MOVED_TO) {
      auto half = renamesInFlight_.find(event.cookie);
      if (half != renamesInFlight_.end()) {
        debouncer_.touchRename(half->second.path, path, now);
        renamesInFlight_.erase(half);
      } else {
        debouncer_.touch(path, now);
      }
    } else {
      debouncer_.touch(path, now);
    }
  }

  // The kernel queues both halves of a rename next to each other; an old name
  // still without its new one a second later was moved out of the watched folders.
  void pruneRenames(Clock::time_point now) {
    std::erase_if(renamesInFlight_, [&](const auto& item) { return now - item.second.seen > std::chrono::seconds(1); });
  }

  void deliverErrors(std::vector<std::string> errors) {
    if (!stopping_.load() && handler_.onErrors) handler_.onErrors(std::move(errors));
  }

  struct RenameHalf {
    std::string path;
    Clock::time_point seen;
  };

  UniqueFd inotify_;
  UniqueFd wake_;
  // Watch descriptor → folder path; written by watchFolder on the caller's
  // thread, read by the reader thread.
  Guarded<std::unordered_map<int, std::string>> folders_;
  // Reader thread only.
  ChangeDebouncer debouncer_;
  std::unordered_map<uint32_t, RenameHalf> renamesInFlight_;
  WatchHandler handler_;
  std::atomic<bool> stopping_{false};
  std::thread thread_;  // last: starts once everything above exists
};

}  // namespace

std::unique_ptr<DebouncedWatcher> DebouncedWatcher::create(std::chrono::milliseconds debounce, WatchHandler handler,
                                                           std::string& error) {
  UniqueFd inotify(::inotify_init1(IN_NONBLOCK | IN_CLOEXEC));
  if (!inotify) {
    error = errorText(errno);
    return nullptr;
  }
  UniqueFd wake(::eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC));
  if (!wake) {
    error = errorText(errno);
    return nullptr;
  }
  try {
    return std::make_unique<InotifyWatcher>(std::move(inotify), std::move(wake), debounce, std::move(handler));
  } catch (const std::system_error& failed) {
    error = failed.code().message();
    return nullptr;
  }
}

}  // namespace sorvel::platform
