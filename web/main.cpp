// The program in a browser page: the lesson on the page's canvas. When it
// ends (the pupil pressed "1") the page is told, and offers to start again.
// The page's on-screen keys call lesson_key.
#include <emscripten.h>

#include <cstdio>
#include <exception>
#include <memory>

#include "lesson/lesson.h"
#include "screen/screen.h"
#include "screen/web/web_backend.h"

namespace {

EM_JS(void, web_lesson_ended, (int failed), {
  if (Module.onLessonEnd) Module.onLessonEnd(failed !== 0);
});

}  // namespace

// A key by its KeyboardEvent.key name, as the keyboard would give it.
// Returns 0 when no lesson is listening or the lesson never reads the key.
extern "C" EMSCRIPTEN_KEEPALIVE int lesson_key(const char* key) {
  screen::WebBackend* backend = screen::WebBackend::Current();
  return backend != nullptr && backend->Key(key) ? 1 : 0;
}

int main() {
  bool failed = false;
  {
    screen::WebBackend backend("#picture");
    try {
      // The picture is large for a stack frame; keep it on the heap.
      const auto screen = std::make_unique<screen::Screen>(backend);
      lesson::Lesson lesson(*screen);
      lesson.Run();
    } catch (const screen::ProgramEnd&) {
    } catch (const std::exception& e) {
      std::fprintf(stderr, "lesson: %s\n", e.what());
      failed = true;
    }
  }
  web_lesson_ended(failed ? 1 : 0);
  return failed ? 1 : 0;
}
