// settings.json and session.json in the per-user data folder: read whole,
// replaced atomically, bounded in size. Their content belongs to the page.
#pragma once

#include <cstddef>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "fs/result.h"

namespace sorvel::app {

inline constexpr const char* kSettingsFile = "settings.json";
inline constexpr const char* kSessionFile = "session.json";
inline constexpr size_t kSettingsLimit = 65536;
inline constexpr size_t kSessionLimit = 1048576;

// Answers the data folder, or the reason it cannot be determined.
using DataFolder = std::function<Result<std::string>()>;

class DataFiles {
 public:
  explicit DataFiles(DataFolder folder) : folder_(std::move(folder)) {}

  Result<std::string> resolve(std::string_view file) const;

  // The file's text; nothing when it does not exist (not an error). A file
  // longer than `limit` bytes is no text that a save wrote: it fails, and no
  // more than `limit` + 1 bytes of it are ever read.
  Result<std::optional<std::string>> load(std::string_view file, size_t limit) const;

  // Writes `file`.tmp, flushes it to disk, then renames it over `file`, so a
  // crash leaves the old or the new text, never a partial one.
  Result<std::monostate> save(std::string_view file, std::string_view text, size_t limit) const;

 private:
  DataFolder folder_;
};

}  // namespace sorvel::app
