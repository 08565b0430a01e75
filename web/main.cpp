// The program in a browser page: the lesson on the page's canvas. When it
// ends (the pupil pressed "1") the page is told, and offers to start again.
// The page's on-screen keys call lesson_key.
#include <emscripten.h>

#include <cstdio>
#include <exception>
#include <memory>
#include <new>

#include "lesson/lesson.h"
#include "screen/keys.h"
#include "screen/screen.h"
#include "screen/web/web_backend.h"

namespace {

// How the lesson ended, for the page's message.
enum class Ending { kEnded = 0, kOutOfMemory = 1, kError = 2 };

// clang-format off
EM_JS(void, web_lesson_ended, (int ending), {
  if (Module.onLessonEnd) Module.onLessonEnd(['ended', 'memory', 'error'][ending]);
});
// clang-format on

}  // namespace

// A key by its KeyboardEvent.key name, as the keyboard would give it.
// Returns 0 when no lesson is listening or the lesson never reads the key.
extern "C" EMSCRIPTEN_KEEPALIVE int lesson_key(const char* key) {
  screen::WebBackend* backend = screen::WebBackend::Current();
  return backend != nullptr && backend->Key(screen::KeyOfName(key)) ? 1 : 0;
}

int main() {
  Ending ending = Ending::kEnded;
  {
    screen::WebBackend backend("#picture");
    try {
      // The picture is large for a stack frame; keep it on the heap.
      const auto screen = std::make_unique<screen::Screen>(backend);
      backend.Attach(*screen);
      lesson::Lesson lesson(*screen);
      lesson.Run();
    } catch (const screen::ProgramEnd&) {
    } catch (const std::bad_alloc&) {
      std::fprintf(stderr, "lesson: out of memory\n");
      ending = Ending::kOutOfMemory;
    } catch (const std::exception& e) {
      std::fprintf(stderr, "lesson: %s\n", e.what());
      ending = Ending::kError;
    }
  }
  web_lesson_ended(static_cast<int>(ending));
  return ending == Ending::kEnded ? 0 : 1;
}
