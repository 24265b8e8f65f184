#include "fs/search.h"

#include <fcntl.h>

#include <algorithm>

#include <unicode/locid.h>
#include <unicode/unistr.h>

#include "fs/entries.h"
#include "fs/listing.h"

namespace sorvel::fs {
namespace {

bool isAscii(std::string_view text) {
  return std::all_of(text.begin(), text.end(), [](char c) { return static_cast<unsigned char>(c) < 0x80; });
}

// Full lower case; for ASCII text (most paths) that is plain A-Z to a-z.
std::string lowerForMatch(std::string_view text) {
  if (!isAscii(text)) return unicodeLower(text);
  std::string out(text);
  for (auto& c : out) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return out;
}

// How many entries a walk examines between two questions whether to stop.
constexpr size_t kStopCheckInterval = 256;

struct Walk {
  const std::string& rootText;
  const std::string& query;  // lower-cased
  FindResult& result;
  const StopRequested& stop;
  size_t sinceCheck = 0;

  // Ends the walk when asked to, as the match limit does.
  bool stopping() {
    if (result.truncated) return true;
    if (!stop || ++sinceCheck < kStopCheckInterval) return false;
    sinceCheck = 0;
    if (stop()) result.truncated = true;
    return result.truncated;
  }

  // Walks an open folder; `path` and `rel` are its path and its path below the root.
  void walk(OpenFolder& folder, const std::string& path, const std::string& relPrefix, int depth) {
    auto entries = folder.entries();
    sortByName(entries);
    // Only a folder that holds the tag can be a cache; look inside only then.
    bool tagged = std::any_of(entries.begin(), entries.end(),
                              [](const Entry& e) { return e.name == "CACHEDIR.TAG" && e.kind != EntryKind::Folder; });
    if (depth > 0 && tagged && folder.isCacheDirectory()) return;
    for (const auto& entry : entries) {
      // Decided before each entry, so every enclosing walk stops at its next one.
      if (result.matches.size() >= kSearchMatchLimit) {
        result.truncated = true;
        return;
      }
      if (stopping()) return;
      if (isSkippedName(entry.name) || entry.kind == EntryKind::Link) continue;
      if (entry.kind == EntryKind::Folder) {
        if (depth + 1 > kScanDepthLimit) continue;
        auto child = OpenFolder::open(folder.fd(), entry.name, /*followLinks=*/false);
        if (!child) {
          ++result.skippedDirs;
          continue;
        }
        walk(child.value(), joinPath(path, entry.name), relPrefix + lossyUtf8(entry.name) + "/", depth + 1);
      } else if (isMarkdownName(entry.name)) {
        std::string rel = relPrefix + lossyUtf8(entry.name);
        if (query.empty() || lowerForMatch(rel).find(query) != std::string::npos) {
          result.matches.push_back(SearchMatch{toSlashPath(joinPath(path, entry.name)), std::move(rel), rootText});
        }
      }
    }
  }
};

}  // namespace

std::string unicodeLower(std::string_view text) {
  icu::UnicodeString unicode = icu::UnicodeString::fromUTF8(
      icu::StringPiece(text.data(), static_cast<int32_t>(text.size())));
  unicode.toLower(icu::Locale::getRoot());
  std::string out;
  unicode.toUTF8String(out);
  return out;
}

FindResult findFiles(RootList& roots, std::string_view query, const StopRequested& stop) {
  // Roots added or removed meanwhile do not affect a running search.
  std::vector<Path> list = roots.copy();
  std::string lowered = unicodeLower(query);
  FindResult result;
  for (const auto& root : list) {
    if (stop && stop()) result.truncated = true;
    if (result.truncated) break;
    std::string rootText = toSlashPath(root);
    auto folder = OpenFolder::open(AT_FDCWD, root.native(), /*followLinks=*/true);
    if (!folder) {
      ++result.skippedDirs;
      continue;
    }
    Walk{rootText, lowered, result, stop}.walk(folder.value(), root.native(), "", 0);
  }
  return result;
}

}  // namespace sorvel::fs
