#include "fs/search.h"

#include <unicode/locid.h>
#include <unicode/unistr.h>

#include "fs/entries.h"
#include "fs/listing.h"

namespace sorvel::fs {
namespace {

struct Walk {
  const std::string& rootText;
  const std::string& query;  // lower-cased
  FindResult& result;

  void folder(const std::string& path, const std::string& relPrefix, int depth) {
    if (depth > kScanDepthLimit) return;
    auto entries = readEntries(path);
    if (!entries) {
      ++result.skippedDirs;
      return;
    }
    sortByName(entries.value());
    for (const auto& entry : entries.value()) {
      // Decided before each entry, so every enclosing walk stops at its next one.
      if (result.matches.size() >= kSearchMatchLimit) {
        result.truncated = true;
        return;
      }
      if (isSkippedName(entry.name) || entry.kind == EntryKind::Link) continue;
      std::string entryPath = joinPath(path, entry.name);
      std::string rel = relPrefix + lossyUtf8(entry.name);
      if (entry.kind == EntryKind::Folder) {
        if (isCacheDirectory(entryPath)) continue;
        folder(entryPath, rel + "/", depth + 1);
      } else if (isMarkdownFile(entry.name)) {
        if (query.empty() || unicodeLower(rel).find(query) != std::string::npos) {
          result.matches.push_back(SearchMatch{toSlashPath(entryPath), std::move(rel), rootText});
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

FindResult findFiles(RootList& roots, std::string_view query) {
  // Roots added or removed meanwhile do not affect a running search.
  std::vector<Path> list = roots.copy();
  std::string lowered = unicodeLower(query);
  FindResult result;
  for (const auto& root : list) {
    if (result.truncated) break;
    std::string rootText = toSlashPath(root);
    Walk{rootText, lowered, result}.folder(root.native(), "", 0);
  }
  return result;
}

}  // namespace sorvel::fs
