// The entry routine, the figure-area clear, the dispatcher and the drawing
// helpers every part of the lesson shares.
#include "lesson/lesson.h"

namespace lesson {

// Each routine returns its successor instead of calling it, so the stack stays level however long
// the lesson runs. The loop has no exit condition: only an exception or the end of the process
// stops it.
void Lesson::Run(Routine first) {
  for (current_ = first;;) current_ = Step(current_);
}

Routine Lesson::Step(Routine routine) {
  switch (routine) {
    case Routine::kProgramStart: return ProgramStart();
    case Routine::kTriangleLesson: return TriangleLesson();
    // The three polling routines get their events pumped before each pass; the others run straight
    // through to the next routine.
    case Routine::kTriangleLoop: screen_.PumpEvents(); return TriangleLoop();
    case Routine::kMorphToSquares: return MorphToSquares();
    case Routine::kMorph: screen_.PumpEvents(); return Morph();
    case Routine::kSquareSetUp: return SquareSetUp();
    case Routine::kSquareLesson: screen_.PumpEvents(); return SquareLesson();
    case Routine::kSquareLabels: return SquareLabels();
  }
  // Reached only by a value outside the enumerators, which starts the lesson again.
  return Routine::kProgramStart;
}

Routine Lesson::ProgramStart() {
  screen_.SetPlane();
  screen_.SetColor(7);
  return Routine::kTriangleLesson;
}

// Rows above 70 are left alone, so text up there survives a redraw.
void Lesson::ClearFigure() { screen_.FillBox(0, 70, 639, 399, 0); }

void Lesson::Line(Number x1, Number y1, Number x2, Number y2, int colour) {
  screen_.DrawLine(x1.value(), y1.value(), x2.value(), y2.value(), colour);
}

void Lesson::Label(double x, double y, const char* text, int colour) {
  screen_.DrawLabel(static_cast<float>(x), static_cast<float>(y), text, colour);
}

void Lesson::Outline(Number x1, Number y1, Number x2, Number y2, Number x3, Number y3, int colour) {
  // The first corner is repeated as the fourth point to close the outline.
  screen_.DrawPolyline({{{x1.value(), y1.value()},
                         {x2.value(), y2.value()},
                         {x3.value(), y3.value()},
                         {x1.value(), y1.value()}}},
                       colour);
}

void Lesson::PrintAt(int column, int row, const char* text, screen::Separator separator) {
  screen_.SetTextPos(column, row);
  screen_.Print(text, separator);
}

}  // namespace lesson
