// The command line: a few options of our own, and Markdown files to open once
// the page has started.
#pragma once

#include <string>
#include <vector>

namespace sorvel::app {

// What a start asks for. Options may stand anywhere before "--"; after it
// every argument is a file, even one that begins with "-". A lone "-" is a
// file name too (and, never being a Markdown file, is skipped later).
struct CommandLine {
  enum class Action { Run, Help, Version, BadOption };
  Action action = Action::Run;
  std::vector<std::string> files;  // the file arguments, in order
  std::string badOption;           // the first unknown option, for BadOption
};

CommandLine parseCommandLine(const std::vector<std::string>& argv);

// "--help": what the program is, how to call it, its options.
std::string helpText(const std::string& program);
// One line of usage and a pointer to --help, for a bad call (on stderr).
std::string usageText(const std::string& program);

// Skips the program's own path (the first argument), then keeps each argument
// that resolves to an existing regular Markdown file, as path text, in order
// and with duplicates. Everything else is skipped without a word.
std::vector<std::string> collectOpenPaths(const std::vector<std::string>& argv);

}  // namespace sorvel::app
