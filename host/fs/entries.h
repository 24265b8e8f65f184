// Reading a folder's entries, and the filters and order that listing and
// search share.
#pragma once

#include <dirent.h>

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "fs/paths.h"

namespace sorvel::fs {

enum class EntryKind { Folder, Link, Other };

struct Entry {
  std::string name;
  EntryKind kind;
};

// A folder open for listing; entries of it can be opened relative to it,
// which spares the kernel walking the whole path again on deep trees.
class OpenFolder {
 public:
  // `name` relative to `parent` (AT_FDCWD for an absolute path). With
  // `followLinks` false a link in place of the folder is refused.
  static Result<OpenFolder> open(int parent, const std::string& name, bool followLinks);
  OpenFolder(OpenFolder&& other) noexcept;
  OpenFolder& operator=(OpenFolder&&) = delete;
  ~OpenFolder();

  int fd() const;

  // The entries in the order the system delivers them, without "." and "..".
  // Entries whose kind cannot be read are left out. Reads the folder once.
  std::vector<Entry> entries();

  // The next entry as entries() would give it, or nothing at the end: for
  // readers that may stop early and must not pay for a huge folder whole.
  std::optional<Entry> next();

  // Holds a CACHEDIR.TAG file that starts with the cache-tag signature.
  bool isCacheDirectory() const;

 private:
  explicit OpenFolder(DIR* dir) : dir_(dir) {}
  DIR* dir_;
};

// The entries of a folder (see OpenFolder::entries). Fails with the system's
// message when the folder cannot be opened for listing.
Result<std::vector<Entry>> readEntries(const std::string& folder);

// ASCII letters compared as lower case, then bytes (so code points); a
// prefix sorts first. 10.md comes before 2.md.
bool nameLess(std::string_view a, std::string_view b);

// Stable sort by nameLess: names equal under it keep the system's order.
void sortByName(std::vector<Entry>& entries);

// Hidden names (leading dot) and node_modules are never shown or searched.
bool isSkippedName(std::string_view name);

// A folder holding a CACHEDIR.TAG file that starts with the cache-tag
// signature. Only a regular file is ever opened.
bool isCacheDirectory(const std::string& folder);

// `folder` + "/" + `name`, without doubling the separator after "/".
std::string joinPath(const std::string& folder, std::string_view name);

// The path the kernel reports for an open descriptor: the file actually
// opened, whatever happened to the path's components since it was checked.
std::optional<std::string> pathOfDescriptor(int fd);

// Reads from `fd` to its end, appending to `text`, stopping as soon as more
// than `limit` bytes were read (so reading at most `limit` + 1 bytes in all).
// Answers 0 or the errno of a failed read.
int readToEnd(int fd, std::string& text, size_t limit = SIZE_MAX);

// The system's description of an error number.
std::string systemMessage(int error);

// The same with the number, as failure details show it: "Is a directory (os error 21)".
std::string osErrorText(int error);

}  // namespace sorvel::fs
