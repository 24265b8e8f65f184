// One folder's shown sub-folders and Markdown files, for the sidebar tree.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

#include "fs/roots.h"

namespace sorvel::fs {

inline constexpr size_t kListingEntryLimit = 500;
inline constexpr size_t kListingScanBudget = 20000;
inline constexpr size_t kFolderScanAllowance = 2000;
inline constexpr int kScanDepthLimit = 16;

struct DirEntry {
  std::string path;
  std::string name;
};

struct DirListing {
  std::vector<DirEntry> dirs;
  std::vector<DirEntry> files;
  bool truncated = false;
};

enum class Contains { Yes, No, Undecided };

// Whether a Markdown file lies somewhere below `folder`, reading at most
// `allowance` entries (the counter is shared by the whole scan and lowered as
// entries are read). Files of a folder are looked at before its sub-folders.
// A folder is only proven empty when every entry was read within the limits.
Contains containsMarkdown(const std::string& folder, int depth, size_t& allowance);

// Lists a folder inside the roots. Fails with a scope message or
// "Failed to read directory: " and the system's message.
Result<DirListing> listDir(RootList& roots, std::string_view path, bool hideEmpty);

}  // namespace sorvel::fs
