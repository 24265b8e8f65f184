/*
 * Resolves and compares paths and turns their bytes into valid UTF-8 for the page. canonicalPath
 * asks the system, while the other functions work on text alone. samePath and pathContains both
 * split their arguments with components, and lossyUtf8 and isValidUtf8 share readSequence, so they
 * agree on what a broken sequence is.
 */
#include "fs/paths.h"

#include <cerrno>
#include <climits>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <utility>
#include <vector>

namespace sorvel::fs {
namespace {

// "/a//b/" gives "a" and "b". The leading slash is lost, so callers compare absoluteness
// separately. The parts are views into the text, which must outlive them.
std::vector<std::string_view> components(const std::string& text) {
  std::vector<std::string_view> parts;
  std::string_view rest(text);
  while (!rest.empty()) {
    auto slash = rest.find('/');
    auto part = rest.substr(0, slash);
    if (!part.empty()) parts.push_back(part);
    if (slash == std::string_view::npos) break;
    rest.remove_prefix(slash + 1);
  }
  return parts;
}

bool isContinuation(unsigned char c) { return (c & 0xC0) == 0x80; }

// Reads one UTF-8 sequence at `s[i]`. Returns the bytes it takes and whether
// it is valid; an invalid one takes its maximal well-formed prefix (at least one
// byte), so each broken sequence becomes exactly one U+FFFD. Overlong forms,
// surrogates and values above U+10FFFF are invalid.
std::pair<size_t, bool> readSequence(std::string_view s, size_t i) {
  auto at = [&](size_t k) { return static_cast<unsigned char>(s[k]); };
  unsigned char c = at(i);
  if (c < 0x80) return {1, true};
  size_t n = 0;
  unsigned char lo = 0x80, hi = 0xBF;
  if (c >= 0xC2 && c <= 0xDF) {
    n = 2;
  } else if (c >= 0xE0 && c <= 0xEF) {
    n = 3;
    // The narrowed range for the second byte rejects overlong forms after E0 and F0, surrogates
    // after ED, and values above U+10FFFF after F4. For example, ED A0 80 would be U+D800, but A0
    // is above 9F.
    if (c == 0xE0) lo = 0xA0;
    if (c == 0xED) hi = 0x9F;
  } else if (c >= 0xF0 && c <= 0xF4) {
    n = 4;
    if (c == 0xF0) lo = 0x90;
    if (c == 0xF4) hi = 0x8F;
  } else {
    return {1, false};
  }
  if (i + 1 >= s.size() || at(i + 1) < lo || at(i + 1) > hi) return {1, false};
  for (size_t k = 2; k < n; ++k) {
    // The k bytes before the mismatch form one broken sequence: E2 82 followed by 'A' returns 2,
    // and the 'A' is then read on its own.
    if (i + k >= s.size() || !isContinuation(at(i + k))) return {k, false};
  }
  return {n, true};
}

}  // namespace

Result<Path> canonicalPath(std::string_view path) {
  // A NUL would silently cut the path short at the system call.
  if (path.find('\0') != std::string_view::npos) return Failure{std::strerror(EINVAL)};
  if (path.empty()) return Failure{std::strerror(ENOENT)};
  std::string text(path);
  // realpath allocates the result when given a null buffer, so it has to be released with free.
  std::unique_ptr<char, decltype(&std::free)> resolved(::realpath(text.c_str(), nullptr), &std::free);
  if (!resolved) return Failure{std::strerror(errno)};
  return Path(resolved.get());
}

std::string lossyUtf8(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (size_t i = 0; i < text.size();) {
    auto [length, valid] = readSequence(text, i);
    if (valid) {
      out.append(text.substr(i, length));
    } else {
      out.append("\xEF\xBF\xBD");
    }
    i += length;
  }
  return out;
}

bool isValidUtf8(std::string_view text) {
  size_t i = 0;
  while (i < text.size()) {
    // Most Markdown is ASCII: step over it eight bytes at a time.
    uint64_t chunk;
    // The mask tests the top bit of all eight bytes at once. memcpy allows the load at any
    // alignment, and the size check keeps it inside the text; the last few bytes go through
    // readSequence.
    if (i + 8 <= text.size() && (std::memcpy(&chunk, text.data() + i, 8), (chunk & 0x8080808080808080ull) == 0)) {
      i += 8;
      continue;
    }
    auto [length, valid] = readSequence(text, i);
    if (!valid) return false;
    i += length;
  }
  return true;
}

std::string toSlashPath(const Path& path) { return lossyUtf8(path.native()); }

bool isMarkdownName(std::string_view name) {
  auto dot = name.find_last_of('.');
  // ".md" has its only dot at position 0 and is refused, while "a.md" passes.
  if (dot == std::string_view::npos || dot == 0) return false;
  std::string_view ext = name.substr(dot + 1);
  auto equalsLower = [&](std::string_view word) {
    if (ext.size() != word.size()) return false;
    for (size_t i = 0; i < ext.size(); ++i) {
      char c = ext[i];
      if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
      if (c != word[i]) return false;
    }
    return true;
  };
  return equalsLower("md") || equalsLower("markdown");
}

bool isMarkdownFile(const Path& path) {
  std::string_view text = path.native();
  auto slash = text.find_last_of('/');
  return isMarkdownName(slash == std::string_view::npos ? text : text.substr(slash + 1));
}

bool samePath(const Path& a, const Path& b) {
  return components(a.native()) == components(b.native()) &&
         (a.native().starts_with('/') == b.native().starts_with('/'));
}

// Whole components are compared, so "/a/b" does not contain "/a/bc". "/" has no components and
// contains every absolute path. A ".." is compared like any other name, so both paths should be
// canonical already.
bool pathContains(const Path& root, const Path& path) {
  if (root.native().starts_with('/') != path.native().starts_with('/')) return false;
  auto r = components(root.native());
  auto p = components(path.native());
  if (r.size() > p.size()) return false;
  for (size_t i = 0; i < r.size(); ++i) {
    if (r[i] != p[i]) return false;
  }
  return true;
}

std::string lastComponentText(const Path& path) {
  auto parts = components(path.native());
  if (parts.empty()) return toSlashPath(path);
  return lossyUtf8(parts.back());
}

}  // namespace sorvel::fs
