// The added folders (roots) and the scope rule every file command obeys: a
// path is accepted when its canonical form lies inside some root.
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "fs/guarded.h"
#include "fs/paths.h"
#include "fs/result.h"

namespace sorvel::fs {

// Canonical folder paths in the order they were added; unique by samePath.
using RootList = Guarded<std::vector<Path>>;

// What `add_root` answers: the folder's path text and its last component.
struct Root {
  std::string path;
  std::string name;
};

inline constexpr std::string_view kNoRoots = "No folder has been added";
inline constexpr std::string_view kOutsideRoots = "Path is outside the added folders";
inline constexpr std::string_view kCannotResolve = "Cannot resolve path: ";

Root rootRecord(const Path& canonicalFolder);

// Grants the page's local-file access to a folder; answers an error message
// when the web view refuses.
using GrantAccess = std::function<std::optional<std::string>(const Path& canonicalFolder)>;

Result<Root> addRoot(RootList& roots, std::string_view path, const GrantAccess& grant);

// Removes the entries whose path text equals `pathText` byte for byte. The
// argument is not resolved: it must be a `path` that addRoot answered.
void removeRoot(RootList& roots, std::string_view pathText);

// The canonical form of `path` when it lies inside a root, else one of the
// three scope messages. The lock is never held while the file system is asked.
Result<Path> checkScope(RootList& roots, std::string_view path);

bool isInsideRoots(RootList& roots, const Path& canonical);

}  // namespace sorvel::fs
