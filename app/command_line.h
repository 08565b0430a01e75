// The program's command line, read the way GNU programs read theirs: the
// lesson takes no arguments; --help and --version (-h and -V, or any
// unambiguous start of the long names, such as --vers) print to standard
// output and end the program with status 0. Anything else is a usage
// error: one line naming it, the usage line and a pointer to --help on
// standard error, and status 2.
#pragma once

#include <span>
#include <string>
#include <string_view>

namespace app {

// The program's exit statuses.
inline constexpr int kExitOk = 0;       // the lesson ended, or the help was shown
inline constexpr int kExitFailure = 1;  // no window, the display went away, a write failed
inline constexpr int kExitUsage = 2;    // a wrong command line

struct CommandLine {
  enum class Action { kRun, kHelp, kVersion, kUsageError };
  Action action = Action::kRun;
  // For a usage error, what was wrong: "unrecognized option '--bogus'".
  std::string error;
};

// The arguments after the program's name. Options take effect in order:
// --help before a wrong option prints the help, as GNU programs do.
CommandLine ReadCommandLine(std::span<const char* const> args);

// What the program prints for each.
std::string HelpText();
std::string VersionText(std::string_view version);
std::string UsageErrorText(std::string_view error);

}  // namespace app
