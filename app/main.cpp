// The program: the lesson in one window. It ends with status 0 when the
// pupil presses "1" or closes the window; with status 1 and one line on
// stderr when there is no window to open or the display goes away; and
// with status 2 for a wrong command line (app/command_line.h).
//
// KAITEN_REPORT_FIRST_SHOW=1 in the environment prints
// "first-show <ms since process start>" to stderr once the first picture is
// on the screen (see app/first_show.h).
#include <cstdio>
#include <exception>
#include <memory>
#include <span>
#include <string>

#include "app/command_line.h"
#include "app/first_show.h"
#include "lesson/lesson.h"
#include "screen/screen.h"
#include "screen/sdl/sdl_backend.h"

namespace {

// Help and version go to standard output; a failed write (a full disk, a
// closed pipe) is an error, as in GNU programs.
int PrintAndEnd(const std::string& text) {
  if (std::fputs(text.c_str(), stdout) < 0 || std::fflush(stdout) != 0) {
    std::fputs("kaiten: write error\n", stderr);
    return app::kExitFailure;
  }
  return app::kExitOk;
}

}  // namespace

int main(int argc, char** argv) {
  const app::CommandLine command = app::ReadCommandLine(
      std::span<const char* const>(argv + 1, argc > 0 ? argc - 1 : 0));
  switch (command.action) {
    case app::CommandLine::Action::kRun: break;
    case app::CommandLine::Action::kHelp: return PrintAndEnd(app::HelpText());
    case app::CommandLine::Action::kVersion: return PrintAndEnd(app::VersionText(KAITEN_VERSION));
    case app::CommandLine::Action::kUsageError:
      std::fputs(app::UsageErrorText(command.error).c_str(), stderr);
      return app::kExitUsage;
  }
  std::string error;
  const std::unique_ptr<screen::SdlBackend> backend = screen::SdlBackend::Open(error);
  if (!backend) {
    std::fprintf(stderr, "kaiten: cannot open a window: %s\n", error.c_str());
    return app::kExitFailure;
  }
  if (app::FirstShowWanted()) backend->on_first_picture = app::ReportFirstShow;
  try {
    // The picture is large for a stack frame; keep it on the heap.
    const auto screen = std::make_unique<screen::Screen>(*backend);
    lesson::Lesson lesson(*screen);
    lesson.Run();
  } catch (const screen::ProgramEnd&) {
    return app::kExitOk;
  } catch (const std::exception& e) {
    std::fprintf(stderr, "kaiten: %s\n", e.what());
    return app::kExitFailure;
  }
  return app::kExitOk;
}
