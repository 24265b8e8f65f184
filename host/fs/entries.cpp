/*
 * Reads folders through an open descriptor and supplies the name order and filters for listings.
 * OpenFolder owns one directory stream: open creates it, next advances it, entries drains it
 * through next, and the destructor closes it. Because the stream has a single position, entries
 * returns only what earlier calls to next left over. The free functions readEntries and
 * isCacheDirectory open a folder by path, use it once and close it again.
 */
#include "fs/entries.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <memory>
#include <utility>

namespace sorvel::fs {
namespace {

constexpr std::string_view kCacheTagSignature = "Signature: 8a477f597d28d172789f06886806bc55";

char asciiLower(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; }

}  // namespace

std::string systemMessage(int error) { return std::strerror(error); }

int readToEnd(int fd, std::string& text, size_t limit) {
  char buffer[64 * 1024];
  // Bytes already in the text count towards the limit. With a limit of 10 and an empty text, room
  // is 11; if 11 bytes arrive the loop ends and the answer is still 0, so the caller must compare
  // the size with the limit to notice. For SIZE_MAX the sum limit + 1 would wrap to 0, hence the
  // separate case.
  while (text.size() <= limit) {
    // Never more than one byte past the limit: enough to know it was passed.
    size_t room = limit == SIZE_MAX ? sizeof buffer : std::min(sizeof buffer, limit + 1 - text.size());
    ssize_t n = ::read(fd, buffer, room);
    if (n == 0) return 0;
    if (n < 0) {
      if (errno == EINTR) continue;
      return errno;
    }
    text.append(buffer, static_cast<size_t>(n));
  }
  return 0;
}

std::optional<std::string> pathOfDescriptor(int fd) {
  std::string link = "/proc/self/fd/" + std::to_string(fd);
  std::string buffer(4096, '\0');
  ssize_t length = ::readlink(link.c_str(), buffer.data(), buffer.size());
  // readlink cuts a long path without an error, so a completely filled buffer is treated as a
  // failure: 4095 bytes are accepted, 4096 are not.
  if (length <= 0 || static_cast<size_t>(length) >= buffer.size()) return std::nullopt;
  buffer.resize(static_cast<size_t>(length));
  return buffer;
}

std::string osErrorText(int error) { return systemMessage(error) + " (os error " + std::to_string(error) + ")"; }

std::string joinPath(const std::string& folder, std::string_view name) {
  std::string path = folder;
  if (path.empty() || path.back() != '/') path += '/';
  path.append(name);
  return path;
}

Result<OpenFolder> OpenFolder::open(int parent, const std::string& name, bool followLinks) {
  int flags = O_RDONLY | O_DIRECTORY | O_CLOEXEC | (followLinks ? 0 : O_NOFOLLOW);
  int fd = ::openat(parent, name.c_str(), flags);
  if (fd < 0) return Failure{systemMessage(errno)};
  // On success the stream takes over the descriptor, and closedir closes both. On failure the
  // descriptor is still ours to close, and errno is saved first because close may change it.
  DIR* dir = ::fdopendir(fd);
  if (!dir) {
    int error = errno;
    ::close(fd);
    return Failure{systemMessage(error)};
  }
  return OpenFolder(dir);
}

// The source is left with null so that its destructor does not close the stream a second time.
OpenFolder::OpenFolder(OpenFolder&& other) noexcept : dir_(std::exchange(other.dir_, nullptr)) {}

OpenFolder::~OpenFolder() {
  if (dir_) ::closedir(dir_);
}

int OpenFolder::fd() const { return ::dirfd(dir_); }

std::optional<Entry> OpenFolder::next() {
  int fd = this->fd();
  while (dirent* item = ::readdir(dir_)) {
    std::string_view name(item->d_name);
    if (name == "." || name == "..") continue;
    unsigned char type = item->d_type;
    if (type == DT_UNKNOWN) {
      // Some file systems do not report the type with the name.
      struct stat info {};
      if (::fstatat(fd, item->d_name, &info, AT_SYMLINK_NOFOLLOW) != 0) continue;
      type = S_ISLNK(info.st_mode) ? DT_LNK : S_ISDIR(info.st_mode) ? DT_DIR : DT_REG;
    }
    // Other covers FIFOs, sockets and devices as well as regular files, so a caller must check
    // again before reading one.
    EntryKind kind = type == DT_LNK ? EntryKind::Link : type == DT_DIR ? EntryKind::Folder : EntryKind::Other;
    return Entry{std::string(name), kind};
  }
  return std::nullopt;
}

std::vector<Entry> OpenFolder::entries() {
  std::vector<Entry> entries;
  while (auto entry = next()) entries.push_back(std::move(*entry));
  return entries;
}

bool OpenFolder::isCacheDirectory() const {
  struct stat info {};
  // Never open a FIFO or a device: stat first, then check the opened file again.
  if (::fstatat(this->fd(), "CACHEDIR.TAG", &info, 0) != 0 || !S_ISREG(info.st_mode)) return false;
  int fd = ::openat(this->fd(), "CACHEDIR.TAG", O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK);
  if (fd < 0) return false;
  char buffer[kCacheTagSignature.size()];
  size_t got = 0;
  if (::fstat(fd, &info) == 0 && S_ISREG(info.st_mode)) {
    // A read may deliver fewer bytes than asked for, so it is repeated until the signature's
    // length is reached. A shorter file leaves got too small and does not match.
    while (got < sizeof buffer) {
      ssize_t n = ::read(fd, buffer + got, sizeof buffer - got);
      if (n <= 0) break;
      got += static_cast<size_t>(n);
    }
  }
  ::close(fd);
  return got == sizeof buffer && std::string_view(buffer, got) == kCacheTagSignature;
}

Result<std::vector<Entry>> readEntries(const std::string& folder) {
  auto open = OpenFolder::open(AT_FDCWD, folder, true);
  if (!open) return Failure{open.error()};
  return open.value().entries();
}

bool nameLess(std::string_view a, std::string_view b) {
  size_t n = std::min(a.size(), b.size());
  for (size_t i = 0; i < n; ++i) {
    // Compared as unsigned, bytes from 0x80 up sort after ASCII; where char is signed they would
    // be negative and come first.
    auto ca = static_cast<unsigned char>(asciiLower(a[i]));
    auto cb = static_cast<unsigned char>(asciiLower(b[i]));
    if (ca != cb) return ca < cb;
  }
  return a.size() < b.size();
}

void sortByName(std::vector<Entry>& entries) {
  std::stable_sort(entries.begin(), entries.end(),
                   [](const Entry& a, const Entry& b) { return nameLess(a.name, b.name); });
}

bool isSkippedName(std::string_view name) {
  return (!name.empty() && name.front() == '.') || name == "node_modules";
}

bool isCacheDirectory(const std::string& folder) {
  auto open = OpenFolder::open(AT_FDCWD, folder, true);
  // A folder that cannot be opened counts as not being a cache directory.
  return open && open.value().isCacheDirectory();
}

}  // namespace sorvel::fs
