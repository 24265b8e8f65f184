// Reading a Markdown file inside the roots, and what a path is.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "fs/roots.h"

namespace sorvel::fs {

inline constexpr uint64_t kMaxFileSize = 8ull * 1024 * 1024;  // inclusive
inline constexpr int kReadAttempts = 3;
inline constexpr int kRetryPauseMs = 60;

struct FileContent {
  std::string path;
  std::string content;
  uint64_t size = 0;
};

// A read failure the page turns into a localized message: `code` is
// "unknown", "notMarkdown", "fileTooLarge" or "readFailed".
struct FileError {
  std::string code;
  std::map<std::string, std::string> params;
  std::string message;
};

struct ReadResult {
  bool ok = false;
  FileContent content;
  FileError error;
};

// The size in MiB with one decimal, ties to even: 9000000 -> "8.6", 8650752 -> "8.2".
std::string formatMegabytes(uint64_t bytes);

class ReadAhead;

// `ahead`, when given, may answer the bytes of a file read ahead; every check
// of the read is made as without it.
ReadResult readMarkdownFile(RootList& roots, std::string_view path, ReadAhead* ahead = nullptr);

// The same read for a small file that is there, without pauses: the answer
// readMarkdownFile would give, or nothing when the file is over `limit` bytes,
// is not a regular file, is missing for the moment (the full read waits and
// tries again) or is the one `ahead` may still hold. So the common case, a
// file of a few kilobytes, can be answered where the request arrived.
std::optional<ReadResult> readSmallMarkdownFile(RootList& roots, std::string_view path, uint64_t limit,
                                                ReadAhead* ahead = nullptr);

// The read itself, for a canonical path that passed the scope and Markdown
// checks: up to three attempts while the file is missing. `stillInside`, when
// given, is asked again about the file actually opened.
ReadResult readScopedFile(const Path& canonical, const std::function<bool(const Path&)>& stillInside = {},
                          ReadAhead* ahead = nullptr);

// Whether the path is a regular file inside the roots. Never fails.
bool statFile(RootList& roots, std::string_view path);

struct PathClass {
  std::string path;
  std::string kind;  // "dir", "markdown", "other" or "missing"
};

// Sorts paths from anywhere into folders, Markdown files and the rest; reads
// nothing but metadata. Never fails.
std::vector<PathClass> classifyPaths(const std::vector<std::string>& paths);

}  // namespace sorvel::fs
