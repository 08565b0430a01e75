// Runs the lesson routine by routine over any backend and checks, after
// every routine and on every picture sent to the backend, what the program
// relies on: the lesson numbers, the key just read, the text position, a
// flat stack, and the picture (nothing above the figure area changes except
// through the pen and printing, printed text there is only ever replaced
// glyph by glyph, and every picture shown is a whole one). A broken
// invariant prints what broke and aborts, which libFuzzer reports as a crash.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <vector>

#include "lesson/lesson.h"
#include "screen/picture.h"
#include "screen/screen.h"

namespace fuzz {

[[noreturn]] void Fail(const char* what);

// Characters a backend may put in the key queue: backspace, tab, return,
// escape, the four arrow codes and printable ASCII.
bool Receivable(char c);

class LessonWatch {
 public:
  LessonWatch(const lesson::Lesson& lesson, const screen::Screen& screen);

  // Runs from ProgramStart until the program ends and returns why. `deepest`
  // gives the deepest stack frame the backend's pumps ran in so far.
  screen::ProgramEnd::Why Run(lesson::Lesson& lesson, const std::function<std::uintptr_t()>& deepest);

  // Call with every picture the backend accepts. `fresh`: the backend took
  // every picture offered before this one, so this one was composed just
  // now and must equal the picture as it stands.
  void OnShow(const screen::Frame& frame, bool fresh);

 private:
  void AfterStep(lesson::Routine ran, lesson::Routine next, std::uintptr_t first_frame,
                 std::uintptr_t deepest);
  void CheckState(lesson::Routine next);
  void CheckAboveFigure(lesson::Routine ran);

  const lesson::Lesson& lesson_;
  const screen::Screen& screen_;
  bool set_up_ = false;
  int step_ = 0;
  lesson::Routine ran_ = lesson::Routine::kProgramStart;
  lesson::Routine next_ = lesson::Routine::kProgramStart;
  float radius_before_ = 0;
  // Both layers of the rows above the figure area as of the last check.
  std::uint64_t checked_changes_ = ~std::uint64_t{0};
  std::vector<std::uint8_t> graphics_, text_;
  // The picture's change count of each of those text rows then.
  std::array<std::uint64_t, 5> row_changes_{};
  int shows_ = 0;
};

}  // namespace fuzz
