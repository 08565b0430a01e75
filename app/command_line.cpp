/*
 * Turns the program's arguments into one CommandLine value and builds the texts for help, version
 * and usage errors. ReadCommandLine walks the arguments in order and hands long options to
 * LongOption; the first argument that asks for something or is wrong settles the result. Nothing
 * here prints or exits: the functions only return values, so output and exit status are left to
 * the caller.
 */
#include "app/command_line.h"

#include <utility>

namespace app {
namespace {

using Action = CommandLine::Action;

CommandLine Error(std::string what) { return {Action::kUsageError, std::move(what)}; }

// A long option: its name in full or any start of it, as getopt_long
// takes them ("--he" is --help); "--help=x" is an error, the option takes
// no argument.
CommandLine LongOption(std::string_view arg) {
  // The caller passes only arguments longer than two characters that start with "--".
  const std::string_view text = arg.substr(2);
  // Without '=', find gives npos and substr keeps the whole text; "help=x" gives "help", and the
  // differing sizes reveal the argument below.
  const std::string_view name = text.substr(0, text.find('='));
  struct Option {
    std::string_view name;
    Action action;
  };
  static constexpr Option kOptions[] = {{"help", Action::kHelp}, {"version", Action::kVersion}};
  for (const Option& o : kOptions) {
    // The first match wins, which is unambiguous only while no two names share a beginning. "--=x"
    // has an empty name, which would match any option, so it is skipped and ends as unrecognized.
    if (name.empty() || o.name.substr(0, name.size()) != name) continue;
    if (name.size() != text.size()) {
      return Error("option '--" + std::string(o.name) + "' doesn't allow an argument");
    }
    return {o.action, {}};
  }
  return Error("unrecognized option '" + std::string(arg) + "'");
}

}  // namespace

CommandLine ReadCommandLine(std::span<const char* const> args) {
  bool options = true;  // until "--"
  for (const char* raw : args) {
    // A string_view must not be built from a null pointer; null is read as an empty operand.
    const std::string_view arg = raw != nullptr ? raw : "";
    // Only the first "--" is swallowed; a second one is reported as an extra operand.
    if (options && arg == "--") {
      options = false;
      continue;
    }
    if (options && arg.size() > 2 && arg.substr(0, 2) == "--") {
      const CommandLine c = LongOption(arg);
      if (c.action != Action::kRun) return c;
      continue;
    }
    // A lone "-" is too short for an option and falls through to the operand error.
    if (options && arg.size() > 1 && arg[0] == '-') {
      // Short options, alone or run together ("-hV"): the first decides.
      const char c = arg[1];
      if (c == 'h') return {Action::kHelp, {}};
      if (c == 'V') return {Action::kVersion, {}};
      return Error("invalid option -- '" + std::string(1, c) + "'");
    }
    return Error("extra operand '" + std::string(arg) + "'");
  }
  // Reached with no arguments or a single "--": the defaults, kRun and no error.
  return {};
}

std::string HelpText() {
  return "Usage: kaiten [OPTION]\n"
         "Open the geometry lesson on rotation and congruence (in Japanese) in a window.\n"
         "The pupil turns the smaller of two figures that share a vertex A and proves\n"
         "a length equality; the lesson ends when the pupil presses 1 or closes the\n"
         "window.\n"
         "\n"
         "  -h, --help     display this help and exit\n"
         "  -V, --version  output version information and exit\n"
         "\n"
         "The window opens on the X display that DISPLAY names, or on the Wayland\n"
         "display of WAYLAND_DISPLAY.\n"
         "\n"
         "Exit status:\n"
         " 0  the lesson ended, or the help or the version was shown\n"
         " 1  no window could be opened, or the connection to the display was lost\n"
         " 2  a wrong command line\n"
         "\n"
         "The keys of the lesson: see kaiten(1).\n";
}

std::string VersionText(std::string_view version) {
  return "kaiten " + std::string(version) +
         "\n"
         "Copyright (c) 2026 The kaiten lesson developers\n"
         "License: MIT <https://opensource.org/licenses/MIT>\n"
         "This is free software: you are free to change and redistribute it.\n"
         "There is NO WARRANTY, to the extent permitted by law.\n";
}

std::string UsageErrorText(std::string_view error) {
  // Adds the program name and line end, so `error` comes without either.
  return "kaiten: " + std::string(error) +
         "\n"
         "Usage: kaiten [OPTION]\n"
         "Try 'kaiten --help' for more information.\n";
}

}  // namespace app
