// The program: the lesson in one window. It ends with status 0 when the
// pupil presses "1" or closes the window, and with status 1 and one line on
// stderr when there is no window to open.
//
// KAITEN_REPORT_FIRST_SHOW=1 in the environment prints
// "first-show <ms since process start>" to stderr once the first picture is
// on the screen (see app/first_show.h).
#include <cstdio>
#include <exception>
#include <memory>
#include <string>

#include "app/first_show.h"
#include "lesson/lesson.h"
#include "screen/screen.h"
#include "screen/sdl/sdl_backend.h"

int main() {
  std::string error;
  const std::unique_ptr<screen::SdlBackend> backend = screen::SdlBackend::Open(error);
  if (!backend) {
    std::fprintf(stderr, "kaiten: cannot open a window: %s (is DISPLAY set?)\n", error.c_str());
    return 1;
  }
  if (app::FirstShowWanted()) backend->on_first_picture = app::ReportFirstShow;
  try {
    // The picture is large for a stack frame; keep it on the heap.
    const auto screen = std::make_unique<screen::Screen>(*backend);
    lesson::Lesson lesson(*screen);
    lesson.Run();
  } catch (const screen::ProgramEnd&) {
    return 0;
  } catch (const std::exception& e) {
    std::fprintf(stderr, "kaiten: %s\n", e.what());
    return 1;
  }
  return 0;
}
