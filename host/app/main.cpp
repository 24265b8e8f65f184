/*
 * Turns the process arguments into one action: help and version text go to standard output with
 * exit code 0, an unknown option is reported on standard error with 2, and otherwise the
 * application runs and its own code is returned.
 */
#include <iostream>
#include <string>
#include <vector>

#include "app/app_config.h"
#include "app/command_line.h"
#include "app/startup.h"

int main(int argc, char** argv) {
  std::vector<std::string> args(argv, argv + argc);
  // Without a slash find_last_of answers npos, and npos + 1 wraps to 0, so the whole name is kept.
  std::string program = args.empty() ? "sorvel" : args[0].substr(args[0].find_last_of('/') + 1);
  if (program.empty()) program = "sorvel";

  // Answered before any window or display is touched.
  auto line = sorvel::app::parseCommandLine(args);
  switch (line.action) {
    case sorvel::app::CommandLine::Action::Help:
      std::cout << sorvel::app::helpText(program);
      return 0;
    case sorvel::app::CommandLine::Action::Version:
      std::cout << sorvel::app::kAppName << ' ' << sorvel::app::kAppVersion << '\n';
      return 0;
    case sorvel::app::CommandLine::Action::BadOption:
      std::cerr << program << ": unknown option '" << line.badOption << "'\n" << sorvel::app::usageText(program);
      return 2;
    case sorvel::app::CommandLine::Action::Run:
      break;
  }

  // Slot 0 stays the program name, as in argv; the files follow it.
  std::vector<std::string> run{args.empty() ? program : args[0]};
  run.insert(run.end(), line.files.begin(), line.files.end());
  return sorvel::app::runApplication(run);
}
