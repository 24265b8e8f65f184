/*
 * Runs parseCommandLine over a table of argument vectors and compares the action, file list and
 * reported option with each row. Rows share no state, so their order is free. They fix which
 * outcome wins: help beats version and a bad option after it, a bad option beats version, and file
 * names are still collected beside them.
 */
#include <gtest/gtest.h>

#include "app/command_line.h"

namespace {

using sorvel::app::CommandLine;
using sorvel::app::parseCommandLine;
using Action = CommandLine::Action;

struct Case {
  // The first element is the program name and yields no file; an empty vector must still parse as
  // a plain run.
  std::vector<std::string> argv;
  Action action;
  std::vector<std::string> files;
  std::string badOption;
};

TEST(CommandLineTest, OptionsAndFiles) {
  const std::vector<Case> cases = {
      {{"sorvel"}, Action::Run, {}, ""},
      {{}, Action::Run, {}, ""},
      {{"sorvel", "a.md", "b.txt", "a.md"}, Action::Run, {"a.md", "b.txt", "a.md"}, ""},
      // Help and version exit at once, wherever they stand.
      {{"sorvel", "--help"}, Action::Help, {}, ""},
      {{"sorvel", "a.md", "-h"}, Action::Help, {"a.md"}, ""},
      {{"sorvel", "--version", "a.md"}, Action::Version, {"a.md"}, ""},
      {{"sorvel", "--version", "--help"}, Action::Help, {}, ""},
      {{"sorvel", "--help", "--bogus"}, Action::Help, {}, ""},
      // The first unknown option is the one reported.
      {{"sorvel", "--bogus", "-x", "a.md"}, Action::BadOption, {"a.md"}, "--bogus"},
      {{"sorvel", "--version", "-x"}, Action::BadOption, {}, "-x"},
      {{"sorvel", "--help=yes"}, Action::BadOption, {}, "--help=yes"},
      {{"sorvel", "-hv"}, Action::BadOption, {}, "-hv"},
      // After "--" everything is a file; a lone "-" is a file name.
      {{"sorvel", "--", "-notes.md", "--help", "--"}, Action::Run, {"-notes.md", "--help", "--"}, ""},
      {{"sorvel", "-", "x.md"}, Action::Run, {"-", "x.md"}, ""},
      {{"sorvel", ""}, Action::Run, {""}, ""},
  };
  for (const auto& c : cases) {
    std::string shown;
    // Brackets make an empty argument visible: the last row is traced as [sorvel][].
    for (const auto& a : c.argv) shown += "[" + a + "]";
    SCOPED_TRACE(shown);
    CommandLine line = parseCommandLine(c.argv);
    EXPECT_EQ(line.action, c.action);
    EXPECT_EQ(line.files, c.files);
    EXPECT_EQ(line.badOption, c.badOption);
  }
}

}  // namespace
