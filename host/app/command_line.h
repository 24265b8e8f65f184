// Markdown files named on the command line, opened once the page has started.
#pragma once

#include <string>
#include <vector>

namespace sorvel::app {

// Skips the program's own path (the first argument), then keeps each argument
// that resolves to an existing regular Markdown file, as path text, in order
// and with duplicates. Everything else is skipped without a word.
std::vector<std::string> collectOpenPaths(const std::vector<std::string>& argv);

}  // namespace sorvel::app
