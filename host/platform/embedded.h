// The page's files, stored inside the executable, each Brotli-compressed.
// The table is generated at build time from the page's build output.
#pragma once

#include <cstddef>
#include <optional>
#include <span>
#include <string>
#include <string_view>

namespace sorvel::embedded {

struct File {
  std::string_view path;  // relative to the page root, "/" separated, e.g. "assets/index-1a2b.js"
  std::string_view mime;
  const unsigned char* data;  // Brotli stream
  std::size_t size;
  std::size_t rawSize;
};

// Every embedded file, sorted by path.
std::span<const File> files();

const File* find(std::string_view path);

// The file's original bytes, or nothing when the stored stream is damaged.
std::optional<std::string> inflate(const File& file);

}  // namespace sorvel::embedded
