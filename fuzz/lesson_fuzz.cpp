// Drives the whole lesson from arbitrary bytes through QueuedInput (the
// encoding is described there) and checks it with LessonWatch after every
// routine and on every picture shown. A run ends with the "1" key, a close,
// or the input running out; a close must end it at once.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <memory>

#include "fuzz/lesson_watch.h"
#include "fuzz/queued_input.h"
#include "fuzz/reader.h"
#include "lesson/lesson.h"

namespace {

struct Rig {
  fuzz::QueuedInput input;
  screen::Screen screen{input};
  lesson::Lesson lesson{screen};
  fuzz::LessonWatch watch{lesson, screen};
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  // The picture is large: keep it off the stack.
  auto rig = std::make_unique<Rig>();
  fuzz::Reader in(data, size);
  rig->input.Decode(in);
  if (std::getenv("LESSON_FUZZ_TRACE") != nullptr) {
    std::fprintf(stderr, "input: %zu bytes, %zu operations, %zu batches, %d keys\n", size,
                 rig->input.operations(), rig->input.batches(), rig->input.keys());
  }
  rig->input.last_read = &rig->lesson.state().A;
  rig->input.on_show = [&rig](const screen::Frame& frame, bool fresh) {
    rig->watch.OnShow(frame, fresh);
  };
  const auto why = rig->watch.Run(rig->lesson, [&rig] { return rig->input.deepest_frame(); });
  if (rig->input.close_sent() && why != screen::ProgramEnd::Why::kClosed) {
    fuzz::Fail("a close did not end the program");
  }
  return 0;
}
