// The folders whose files the page may load through the local-file URL scheme
// (images inside the roots). Grants only accumulate while the process lives.
#pragma once

#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "fs/paths.h"
#include "fs/result.h"

namespace sorvel::fs {

// Decodes %XX escapes. Fails on a malformed escape and on a decoded NUL, which
// could cut a path short.
std::optional<std::string> percentDecode(std::string_view text);

class AssetScope {
 public:
  void grant(const Path& canonicalFolder);

  // Maps the path of a local-file URL ("/home/me/a%20b.png") to the canonical
  // regular file it names when that file lies inside a granted folder.
  Result<Path> resolve(std::string_view urlPath) const;

  // Whether a canonical path lies inside a granted folder.
  bool allows(const Path& canonical) const;

 private:
  mutable std::mutex mutex_;
  std::vector<Path> folders_;
};

}  // namespace sorvel::fs
