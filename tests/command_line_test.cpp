// The program's command line: what each argument list asks for, and the
// words of a usage error, as GNU programs read theirs.
#include "app/command_line.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using Action = app::CommandLine::Action;

TEST(CommandLine, EachArgumentListAsGnuProgramsReadIt) {
  struct Case {
    std::vector<const char*> args;
    Action action;
    const char* error = "";
  };
  const Case cases[] = {
      {{}, Action::kRun},
      {{"--"}, Action::kRun},  // the end of the options, and none follow
      {{"--help"}, Action::kHelp},
      {{"--h"}, Action::kHelp},  // any start of a long name
      {{"--hel"}, Action::kHelp},
      {{"-h"}, Action::kHelp},
      {{"--version"}, Action::kVersion},
      {{"--v"}, Action::kVersion},
      {{"-V"}, Action::kVersion},
      // In order: the first option that decides, decides.
      {{"--help", "--version"}, Action::kHelp},
      {{"--version", "--bogus"}, Action::kVersion},
      {{"-hV"}, Action::kHelp},
      {{"-Vh"}, Action::kVersion},
      {{"--bogus", "--help"}, Action::kUsageError, "unrecognized option '--bogus'"},
      {{"--helpme"}, Action::kUsageError, "unrecognized option '--helpme'"},
      {{"---help"}, Action::kUsageError, "unrecognized option '---help'"},
      {{"--=x"}, Action::kUsageError, "unrecognized option '--=x'"},
      {{"--help=no"}, Action::kUsageError, "option '--help' doesn't allow an argument"},
      {{"--vers="}, Action::kUsageError, "option '--version' doesn't allow an argument"},
      {{"-x"}, Action::kUsageError, "invalid option -- 'x'"},
      {{"-v"}, Action::kUsageError, "invalid option -- 'v'"},
      {{"-xh"}, Action::kUsageError, "invalid option -- 'x'"},
      // Arguments: the lesson takes none, "-" (standard input) included.
      {{"lesson"}, Action::kUsageError, "extra operand 'lesson'"},
      {{"-"}, Action::kUsageError, "extra operand '-'"},
      {{""}, Action::kUsageError, "extra operand ''"},
      {{"--", "--help"}, Action::kUsageError, "extra operand '--help'"},
      {{"--", "--"}, Action::kUsageError, "extra operand '--'"},
      {{"lesson", "--help"}, Action::kUsageError, "extra operand 'lesson'"},
  };
  for (const Case& c : cases) {
    std::string line;
    for (const char* a : c.args) line += std::string(" '") + a + "'";
    SCOPED_TRACE("kaiten" + line);
    const app::CommandLine got = app::ReadCommandLine(c.args);
    EXPECT_EQ(got.action, c.action);
    EXPECT_EQ(got.error, c.error);
  }
}

TEST(CommandLine, TheTextsPrinted) {
  EXPECT_EQ(app::UsageErrorText("unrecognized option '--bogus'"),
            "kaiten: unrecognized option '--bogus'\n"
            "Usage: kaiten [OPTION]\n"
            "Try 'kaiten --help' for more information.\n");
  const std::string version = app::VersionText("9.8.7");
  EXPECT_EQ(version.substr(0, version.find('\n')), "kaiten 9.8.7");
  const std::string help = app::HelpText();
  EXPECT_EQ(help.substr(0, help.find('\n')), "Usage: kaiten [OPTION]");
  // Every line fits a terminal of 80 columns.
  std::size_t start = 0;
  for (std::size_t end; (end = help.find('\n', start)) != std::string::npos; start = end + 1) {
    EXPECT_LE(end - start, 79u) << help.substr(start, end - start);
  }
  EXPECT_EQ(start, help.size()) << "the help ends with a newline";
}

}  // namespace
