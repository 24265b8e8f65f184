#include "app/data_files.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <filesystem>
#include <variant>

#include "fs/entries.h"
#include "fs/paths.h"

namespace sorvel::app {
namespace {

// Writes all of `text` to `fd`; answers the errno of a failure, or 0.
int writeAll(int fd, std::string_view text) {
  while (!text.empty()) {
    ssize_t n = ::write(fd, text.data(), text.size());
    if (n < 0) {
      if (errno == EINTR) continue;
      return errno;
    }
    text.remove_prefix(static_cast<size_t>(n));
  }
  return 0;
}

int createFolders(const std::string& folder) {
  std::error_code error;
  std::filesystem::create_directories(folder, error);
  return error ? error.value() : 0;
}

}  // namespace

Result<std::string> DataFiles::resolve(std::string_view file) const {
  auto folder = folder_();
  if (!folder) return Failure{"Cannot resolve app data directory: " + folder.error()};
  return fs::joinPath(folder.value(), file);
}

Result<std::optional<std::string>> DataFiles::load(std::string_view file, size_t limit) const {
  auto path = resolve(file);
  if (!path) return Failure{path.error()};
  std::string failure = "Failed to load " + std::string(file) + ": ";
  int fd = ::open(path.value().c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK);
  if (fd < 0) {
    if (errno == ENOENT) return std::optional<std::string>();
    return Failure{failure + fs::osErrorText(errno)};
  }
  struct stat info {};
  if (::fstat(fd, &info) != 0 || !S_ISREG(info.st_mode)) {
    int error = S_ISDIR(info.st_mode) ? EISDIR : EINVAL;
    ::close(fd);
    return Failure{failure + fs::osErrorText(error)};
  }
  std::string text;
  int error = fs::readToEnd(fd, text, limit);
  ::close(fd);
  if (error) return Failure{failure + fs::osErrorText(error)};
  if (text.size() > limit) {
    return Failure{failure + "the file is larger than " + std::to_string(limit) + " bytes"};
  }
  if (!fs::isValidUtf8(text)) return Failure{failure + "stream did not contain valid UTF-8"};
  return std::optional<std::string>(std::move(text));
}

Result<std::monostate> DataFiles::save(std::string_view file, std::string_view text, size_t limit) const {
  if (text.size() > limit) return Failure{std::string(file) + " data is too large"};
  auto path = resolve(file);
  if (!path) return Failure{path.error()};
  std::string folder = std::filesystem::path(path.value()).parent_path().native();
  if (int error = createFolders(folder)) {
    return Failure{"Failed to create app data directory: " + fs::osErrorText(error)};
  }
  std::string failure = "Failed to save " + std::string(file) + ": ";
  std::string temporary = path.value() + ".tmp";  // settings.json -> settings.json.tmp
  // A fresh file every time: whatever was left at the temporary name (a FIFO
  // that would block, a link that would redirect the write) is replaced.
  ::unlink(temporary.c_str());
  int fd = ::open(temporary.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC | O_NOCTTY, 0644);
  if (fd < 0) return Failure{failure + fs::osErrorText(errno)};
  int error = writeAll(fd, text);
  // Flushed before the rename: after a crash the target holds the old or the
  // new text, never an empty file.
  if (!error && ::fsync(fd) != 0) error = errno;
  if (::close(fd) != 0 && !error) error = errno;
  if (error) {
    ::unlink(temporary.c_str());
    return Failure{failure + fs::osErrorText(error)};
  }
  if (::rename(temporary.c_str(), path.value().c_str()) != 0) return Failure{failure + fs::osErrorText(errno)};
  // Make the rename itself durable.
  int dir = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (dir >= 0) {
    ::fsync(dir);
    ::close(dir);
  }
  return std::monostate{};
}

}  // namespace sorvel::app
