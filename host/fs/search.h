// Finding Markdown files by name across all roots.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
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

// Asked between the steps of a walk; true ends it early.
using StopRequested = std::function<bool()>;

// Walks every root in the order they were added and answers the Markdown
// files whose relative path contains `query`, ignoring letter case. Never
// fails. When `stop` answers true the walk ends at once and answers what it
// found so far, with `truncated` set: entries were left unexamined.
FindResult findFiles(RootList& roots, std::string_view query, const StopRequested& stop = {});

}  // namespace sorvel::fs
