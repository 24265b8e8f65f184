// Path arithmetic shared by every file command: the canonical form, the text
// form in which paths travel to the page, containment and the Markdown test.
#pragma once

#include <filesystem>
#include <string>
#include <string_view>

#include "fs/result.h"

namespace sorvel::fs {

using Path = std::filesystem::path;

// Resolves `path` to the file or folder it designates: absolute, with every
// link, "." and ".." resolved. Fails with the operating system's message when
// the path does not exist or cannot be resolved.
Result<Path> canonicalPath(std::string_view path);

// The text form of a native path for the page. On Linux a path is a byte
// string: invalid UTF-8 becomes U+FFFD. (Backslashes are ordinary name
// characters here; only the Windows layer turns them into "/".)
std::string toSlashPath(const Path& path);

bool isValidUtf8(std::string_view text);

// `text` with every invalid UTF-8 sequence replaced by U+FFFD.
std::string lossyUtf8(std::string_view text);

// True when the last component has the extension "md" or "markdown" in any
// ASCII letter case. A name whose only dot is its first character has no
// extension. Only the name is examined.
bool isMarkdownFile(const Path& path);

// The same test for a bare file name.
bool isMarkdownName(std::string_view name);

// Component-wise equality and containment: repeated and trailing separators
// do not matter, names compare exactly. `root` contains itself.
bool samePath(const Path& a, const Path& b);
bool pathContains(const Path& root, const Path& path);

// The last component of a path, or the whole path when it has none ("/").
std::string lastComponentText(const Path& path);

}  // namespace sorvel::fs
