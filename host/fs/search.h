// Finding Markdown files by name across all roots.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "fs/roots.h"

namespace sorvel::fs {

inline constexpr size_t kSearchMatchLimit = 2000;

struct SearchMatch {
  std::string path;
  std::string rel;   // relative to the root, "/" between components
  std::string root;  // the root's path text, as add_root answered it
};

struct FindResult {
  std::vector<SearchMatch> matches;
  bool truncated = false;
  uint32_t skippedDirs = 0;
};

// Full Unicode lower case (final sigma included) of UTF-8 text.
std::string unicodeLower(std::string_view text);

// Walks every root in the order they were added and answers the Markdown
// files whose relative path contains `query`, ignoring letter case. Never fails.
FindResult findFiles(RootList& roots, std::string_view query);

}  // namespace sorvel::fs
