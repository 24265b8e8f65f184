/*
 * Adds and removes root folders and tests whether a path lies inside one of them. addRoot and
 * checkScope both pass the path through canonicalPath first, so stored roots and tested paths are
 * compared in the same form. The list is touched only inside roots.with, while resolving, stat and
 * the grant call happen outside it.
 */
#include "fs/roots.h"

#include <algorithm>
#include <sys/stat.h>

namespace sorvel::fs {
namespace {

bool containedInAny(const std::vector<Path>& list, const Path& canonical) {
  return std::any_of(list.begin(), list.end(),
                     [&](const Path& root) { return pathContains(root, canonical); });
}

}  // namespace

Root rootRecord(const Path& canonicalFolder) {
  return Root{toSlashPath(canonicalFolder), lastComponentText(canonicalFolder)};
}

Result<Root> addRoot(RootList& roots, std::string_view path, const GrantAccess& grant) {
  auto canonical = canonicalPath(path);
  if (!canonical) return Failure{"Cannot open folder: " + canonical.error()};
  struct stat info {};
  if (::stat(canonical.value().c_str(), &info) != 0 || !S_ISDIR(info.st_mode)) {
    return Failure{"Not a folder"};
  }
  // Asked before the list changes, so a refused folder never becomes a root. An empty grant skips
  // the question.
  if (grant) {
    if (auto refused = grant(canonical.value())) {
      return Failure{"Failed to configure asset scope: " + *refused};
    }
  }
  return roots.with([&](std::vector<Path>& list) {
    auto same = [&](const Path& root) { return samePath(root, canonical.value()); };
    // Adding a folder again keeps its old place in the list and still answers its record.
    if (std::none_of(list.begin(), list.end(), same)) list.push_back(canonical.value());
    return rootRecord(canonical.value());
  });
}

void removeRoot(RootList& roots, std::string_view pathText) {
  roots.with([&](std::vector<Path>& list) {
    std::erase_if(list, [&](const Path& root) { return toSlashPath(root) == pathText; });
  });
}

Result<Path> checkScope(RootList& roots, std::string_view path) {
  // With no roots the answer does not depend on the path at all.
  if (roots.with([](const std::vector<Path>& list) { return list.empty(); })) {
    return Failure{std::string(kNoRoots)};
  }
  auto canonical = canonicalPath(path);
  if (!canonical) return Failure{std::string(kCannotResolve) + canonical.error()};
  // Looks at the list afresh: a root removed while the path was being resolved no longer counts.
  if (!isInsideRoots(roots, canonical.value())) return Failure{std::string(kOutsideRoots)};
  return canonical;
}

bool isInsideRoots(RootList& roots, const Path& canonical) {
  return roots.with([&](const std::vector<Path>& list) { return containedInAny(list, canonical); });
}

}  // namespace sorvel::fs
