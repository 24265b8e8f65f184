/*
 * Binary-searches the path-sorted table for a page file, then unpacks it whole into a new string.
 */
#include "platform/embedded.h"

#include <algorithm>

#include <brotli/decode.h>

namespace sorvel::embedded {

const File* find(std::string_view path) {
  auto all = files();
  auto it = std::lower_bound(all.begin(), all.end(), path,
                             [](const File& file, std::string_view p) { return file.path < p; });
  // The search yields the first path not below the wanted one, possibly another file's.
  if (it == all.end() || it->path != path) return nullptr;
  return &*it;
}

std::optional<std::string> inflate(const File& file) {
  std::string out(file.rawSize, '\0');
  size_t outSize = out.size();
  auto result = BrotliDecoderDecompress(file.size, file.data, &outSize,
                                        reinterpret_cast<uint8_t*>(out.data()));
  // A stream longer than rawSize fails to decode; a shorter one is caught by the size.
  if (result != BROTLI_DECODER_RESULT_SUCCESS || outSize != file.rawSize) return std::nullopt;
  return out;
}

}  // namespace sorvel::embedded
