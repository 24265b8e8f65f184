/*
 * Decides which files the page may load through local-file URLs. resolve passes the URL path
 * through percentDecode, canonicalPath and allows in that order, so the folder check sees where
 * the path really leads and not how it was spelled. The granted folders are one list, which grant
 * and allows lock for each use.
 */
#include "fs/asset_scope.h"

#include <algorithm>
#include <sys/stat.h>

namespace sorvel::fs {
namespace {

int hexValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

}  // namespace

std::optional<std::string> percentDecode(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (size_t i = 0; i < text.size(); ++i) {
    char c = text[i];
    if (c == '%') {
      // Two characters must follow the '%': "%4" fails because 0 + 2 >= 2, while "%41" passes and
      // gives 'A'.
      if (i + 2 >= text.size()) return std::nullopt;
      int hi = hexValue(text[i + 1]);
      int lo = hexValue(text[i + 2]);
      if (hi < 0 || lo < 0) return std::nullopt;
      c = static_cast<char>(hi * 16 + lo);
      i += 2;
    }
    if (c == '\0') return std::nullopt;
    out.push_back(c);
  }
  return out;
}

void AssetScope::grant(const Path& canonicalFolder) {
  std::lock_guard lock(mutex_);
  auto same = [&](const Path& folder) { return samePath(folder, canonicalFolder); };
  // A folder granted again is not added twice, even with a different trailing slash.
  if (std::none_of(folders_.begin(), folders_.end(), same)) folders_.push_back(canonicalFolder);
}

bool AssetScope::allows(const Path& canonical) const {
  std::lock_guard lock(mutex_);
  return std::any_of(folders_.begin(), folders_.end(),
                     [&](const Path& folder) { return pathContains(folder, canonical); });
}

Result<Path> AssetScope::resolve(std::string_view urlPath) const {
  auto decoded = percentDecode(urlPath);
  if (!decoded) return Failure{"malformed path"};
  if (!decoded->starts_with('/')) return Failure{"not an absolute path"};
  auto canonical = canonicalPath(*decoded);
  if (!canonical) return canonical;
  if (!allows(canonical.value())) return Failure{"outside the granted folders"};
  struct stat info {};
  // A granted folder contains itself, so allows lets it through and this test turns it away.
  if (::stat(canonical.value().c_str(), &info) != 0 || !S_ISREG(info.st_mode)) {
    return Failure{"not a file"};
  }
  return canonical;
}

}  // namespace sorvel::fs
