/*
 * Reads Markdown files for the page and tells what kind of thing a path names. A read checks the
 * scope and the name, then attempt opens the file once, judges the opened descriptor and takes the
 * text from the read-ahead or the disk. readScopedFile repeats attempt while it answers Retry,
 * whereas readSmallMarkdownFile tries once and answers nothing rather than wait. Failures come
 * back inside a ReadResult as a code, its parameters and a message.
 */
#include "fs/reading.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <thread>

#include "fs/entries.h"
#include "fs/read_ahead.h"

namespace sorvel::fs {
namespace {

ReadResult failed(std::string code, std::string message, std::map<std::string, std::string> params = {}) {
  ReadResult result;
  result.error = FileError{std::move(code), std::move(params), std::move(message)};
  return result;
}

ReadResult readFailed(const std::string& detail) {
  return failed("readFailed", "Failed to read file: " + detail, {{"detail", detail}});
}

ReadResult tooLarge(uint64_t size) {
  std::string sizeMb = formatMegabytes(size);
  return failed("fileTooLarge", "File is too large (" + sizeMb + " MB, over the 8 MB limit)",
                {{"sizeMb", sizeMb}, {"maxMb", "8"}});
}

// Done means that the result is filled in, with content or with an error. Retry leaves the result
// alone and sets only the latest failure text.
enum class Outcome { Done, Retry };

// One attempt at reading; `latest` keeps the description of a failure worth retrying.
Outcome attempt(const Path& file, const std::function<bool(const Path&)>& stillInside, ReadAhead* ahead,
                ReadResult& result, std::string& latest) {
  struct stat info {};
  if (::stat(file.c_str(), &info) != 0) {
    latest = osErrorText(errno);
    return Outcome::Retry;
  }
  auto size = static_cast<uint64_t>(info.st_size);
  // Refusing by size here avoids opening the file and bounds the later reserve. The length is
  // checked again after reading, because the file may have grown.
  if (size > kMaxFileSize) {
    result = tooLarge(size);
    return Outcome::Done;
  }
  // O_NONBLOCK: a FIFO or device named *.md must never hang the window.
  int fd = ::open(file.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK);
  if (fd < 0) {
    int error = errno;
    // The file can vanish between stat and open while it is being replaced, so only this error is
    // retried; others, such as a refused permission, end the read.
    if (error == ENOENT) {
      latest = osErrorText(error);
      return Outcome::Retry;
    }
    result = readFailed(osErrorText(error));
    return Outcome::Done;
  }
  struct stat opened {};
  // The path may lead to something else since the stat above, so the descriptor is examined. A
  // folder opens without error under O_RDONLY and is caught here with its own message.
  if (::fstat(fd, &opened) != 0 || !S_ISREG(opened.st_mode)) {
    int error = S_ISDIR(opened.st_mode) ? EISDIR : EINVAL;
    ::close(fd);
    result = readFailed(error == EISDIR ? osErrorText(EISDIR) : "not a regular file");
    return Outcome::Done;
  }
  // A folder on the way may have been swapped for a link since the scope
  // check: judge the file that was actually opened.
  if (stillInside) {
    auto opened = pathOfDescriptor(fd);
    if (!opened || !stillInside(Path(*opened))) {
      ::close(fd);
      result = failed("unknown", std::string(kOutsideRoots));
      return Outcome::Done;
    }
  }
  std::string text;
  int error = 0;
  // Read ahead and unchanged since: the bytes are the ones this read would get.
  if (auto early = ahead ? ahead->take(file, opened) : std::nullopt) {
    text = std::move(*early);
  } else {
    text.reserve(static_cast<size_t>(size));
    // A file that grows while it is read is still bounded.
    error = readToEnd(fd, text, kMaxFileSize);
  }
  ::close(fd);
  if (error) {
    result = readFailed(osErrorText(error));
    return Outcome::Done;
  }
  if (text.size() > kMaxFileSize) {
    result = tooLarge(text.size());
    return Outcome::Done;
  }
  if (!isValidUtf8(text)) {
    result = readFailed("stream did not contain valid UTF-8");
    return Outcome::Done;
  }
  result.ok = true;
  result.content = FileContent{toSlashPath(file), std::move(text), size};
  return Outcome::Done;
}

}  // namespace

std::string formatMegabytes(uint64_t bytes) {
  // printf rounds the exact binary value to nearest, ties to even.
  char text[64];
  // One MB is 1048576 bytes here: 13107200 bytes give "12.5", and 1310720 bytes are exactly 1.25
  // and give "1.2".
  std::snprintf(text, sizeof text, "%.1f", static_cast<double>(bytes) / 1048576.0);
  return text;
}

ReadResult readMarkdownFile(RootList& roots, std::string_view path, ReadAhead* ahead) {
  auto scoped = checkScope(roots, path);
  if (!scoped) return failed("unknown", scoped.error());
  // The canonical name is tested, so a link called a.md that leads to b.txt is refused.
  if (!isMarkdownFile(scoped.value())) return failed("notMarkdown", "Only Markdown files can be displayed");
  return readScopedFile(
      scoped.value(), [&roots](const Path& opened) { return isInsideRoots(roots, opened); }, ahead);
}

std::optional<ReadResult> readSmallMarkdownFile(RootList& roots, std::string_view path, uint64_t limit,
                                                ReadAhead* ahead) {
  auto scoped = checkScope(roots, path);
  if (!scoped) return failed("unknown", scoped.error());
  const Path& canonical = scoped.value();
  if (!isMarkdownFile(canonical)) return failed("notMarkdown", "Only Markdown files can be displayed");
  // While the read-ahead may still answer for this file, nothing is returned: its bytes are handed
  // out once, and taking them could mean waiting.
  if (ahead && ahead->holds(canonical)) return std::nullopt;
  struct stat info {};
  // The limit applies to the size seen here; the read itself is bounded by kMaxFileSize.
  if (::stat(canonical.c_str(), &info) != 0 || !S_ISREG(info.st_mode) || static_cast<uint64_t>(info.st_size) > limit)
    return std::nullopt;
  ReadResult result;
  std::string latest;
  auto stillInside = [&roots](const Path& opened) { return isInsideRoots(roots, opened); };
  // A file that is briefly missing gives nothing instead of a pause and another try.
  if (attempt(canonical, stillInside, nullptr, result, latest) == Outcome::Retry) return std::nullopt;
  return result;
}

// The scope and the name are the caller's to check beforehand. An empty stillInside skips the
// check of the opened file's location.
ReadResult readScopedFile(const Path& canonical, const std::function<bool(const Path&)>& stillInside,
                          ReadAhead* ahead) {
  ReadResult result;
  std::string latest;
  for (int number = 1; number <= kReadAttempts; ++number) {
    // A tool that replaces the file may leave it missing for a moment.
    if (number > 1) std::this_thread::sleep_for(std::chrono::milliseconds(kRetryPauseMs));
    if (attempt(canonical, stillInside, ahead, result, latest) == Outcome::Done) return result;
  }
  // Reached only when every attempt asked for a retry, so this reports the last one's failure.
  return readFailed(latest);
}

bool statFile(RootList& roots, std::string_view path) {
  auto canonical = canonicalPath(path);
  // A path outside the roots gets the same answer as a missing one.
  if (!canonical || !isInsideRoots(roots, canonical.value())) return false;
  struct stat info {};
  return ::stat(canonical.value().c_str(), &info) == 0 && S_ISREG(info.st_mode);
}

// Gives one result per path, in the order received, without consulting the roots. A path that
// cannot be resolved keeps its given text and is "missing"; the others carry their canonical form.
std::vector<PathClass> classifyPaths(const std::vector<std::string>& paths) {
  std::vector<PathClass> classes;
  classes.reserve(paths.size());
  for (const auto& path : paths) {
    auto canonical = canonicalPath(path);
    if (!canonical) {
      classes.push_back(PathClass{path, "missing"});
      continue;
    }
    struct stat info {};
    // This stays the answer if the file disappears after it was resolved and stat fails.
    std::string kind = "other";
    if (::stat(canonical.value().c_str(), &info) == 0) {
      if (S_ISDIR(info.st_mode)) kind = "dir";
      else if (S_ISREG(info.st_mode)) kind = isMarkdownFile(canonical.value()) ? "markdown" : "other";
    }
    classes.push_back(PathClass{toSlashPath(canonical.value()), kind});
  }
  return classes;
}

}  // namespace sorvel::fs
