/*
 * Sorts the arguments into one action and a list of files, supplies the usage and help texts, and
 * resolves arguments to Markdown paths for the page. Parsing looks only at the text, while
 * collectOpenPaths asks the file system. Both loops start at index 1, so a parsed file list, which
 * lacks the program's path, needs an element put in front before it goes to collectOpenPaths.
 */
#include "app/command_line.h"

#include <sys/stat.h>

#include "fs/paths.h"

namespace sorvel::app {

CommandLine parseCommandLine(const std::vector<std::string>& argv) {
  CommandLine line;
  bool optionsEnded = false;
  for (size_t i = 1; i < argv.size(); ++i) {
    const std::string& arg = argv[i];
    // The size test comes before arg[0], so an empty argument counts as a file.
    if (optionsEnded || arg.size() < 2 || arg[0] != '-') {
      line.files.push_back(arg);
    } else if (arg == "--") {
      optionsEnded = true;
    } else if (arg == "-h" || arg == "--help") {
      // Help wins over everything else on the line, as it costs nothing.
      line.action = CommandLine::Action::Help;
    } else if (arg == "--version") {
      if (line.action == CommandLine::Action::Run) line.action = CommandLine::Action::Version;
    } else if (line.action != CommandLine::Action::BadOption && line.action != CommandLine::Action::Help) {
      // Replaces Version as well as Run: "--version -x" and "-x --version" both end as BadOption
      // with "-x".
      line.action = CommandLine::Action::BadOption;
      line.badOption = arg;
    }
  }
  return line;
}

std::string usageText(const std::string& program) {
  return "Usage: " + program + " [OPTION...] [FILE.md...]\nTry '" + program + " --help' for more information.\n";
}

std::string helpText(const std::string& program) {
  return "Usage: " + program + " [OPTION...] [FILE.md...]\n"
         "A read-only Markdown viewer. Opens a window and shows the Markdown files\n"
         "named (.md or .markdown); other arguments are ignored.\n"
         "\n"
         "  -h, --help     show this help and exit\n"
         "      --version  show the version and exit\n"
         "      --         treat every following argument as a file\n";
}

std::vector<std::string> collectOpenPaths(const std::vector<std::string>& argv) {
  std::vector<std::string> paths;
  for (size_t i = 1; i < argv.size(); ++i) {
    auto canonical = fs::canonicalPath(argv[i]);
    if (!canonical) continue;
    struct stat info {};
    // Keeps out a folder that is named like a Markdown file.
    if (::stat(canonical.value().c_str(), &info) != 0 || !S_ISREG(info.st_mode)) continue;
    if (!fs::isMarkdownFile(canonical.value())) continue;
    paths.push_back(fs::toSlashPath(canonical.value()));
  }
  return paths;
}

}  // namespace sorvel::app
