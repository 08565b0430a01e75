// The rotation lesson: triangle mode, the morph, square mode and the pen.
// Its routines hand control on and never return; here each one returns the
// name of the routine that comes next, and Run loops over them, so the stack
// stays flat however long a pupil works. The lesson sees only the screen
// runtime, never a window.
#pragma once

#include "lesson/state.h"
#include "screen/screen.h"

namespace lesson {

enum class Routine {
  kProgramStart,
  kTriangleLesson,  // the set-up; continues into the loop
  kTriangleLoop,    // one pass of the loop (and its redraw)
  kMorphToSquares,
  kMorph,  // one pass of the morph
  kSquareSetUp,
  kSquareLesson,  // one pass of the square loop
  kSquareLabels,  // the last stage of the square redraw
};

class Lesson {
 public:
  explicit Lesson(screen::Screen& screen) : screen_(screen) {}

  // Runs from ProgramStart until the program ends (screen::ProgramEnd).
  void Run() { Run(Routine::kProgramStart); }
  void Run(Routine first);
  // Runs one routine and names the next. Passes of the three loops let the
  // screen runtime handle window events first.
  Routine Step(Routine routine);

  // The routine running now, or the one that was running when the program
  // ended; a scripted run that ran out of input can go on from it.
  Routine current() const { return current_; }

  State& state() { return s_; }
  const State& state() const { return s_; }
  screen::Screen& screen() { return screen_; }

  // The routines, by their names in the lesson.
  Routine ProgramStart();
  Routine TriangleLesson();
  Routine TriangleLoop();
  Routine MorphToSquares();
  Routine Morph();
  Routine SquareSetUp();
  Routine SquareLesson();
  Routine SquareLabels();

  // Subroutines that return to their caller.
  void ClearFigure();
  void TriangleHint();
  void SquareHint();
  void MarkerDot();

 private:
  void PenSteps();
  Routine TriangleRedraw();
  // Triangle ABC: computes C and then B, and draws its sides in colour 15.
  void TriangleABC();
  Routine SquareRedraw();
  void MorphFrame();
  void MorphHint();
  // The hint triangle in colour 9: A, the vertex (x1, y1) at A1 from A in
  // the direction 180 + PP2 degrees, and E1 at A2 from A at `turn` degrees.
  // Sets PAI, PAI5, EX1, EY1, x1 and y1.
  void HintTriangle(double turn, Number& x1, Number& y1);
  // The arrow keys of both lessons: left and right turn the smaller figure
  // (PP, with the hint copy following it), up and down turn only the hint
  // copy (PP2). False, changing nothing, for any other key.
  bool TurnByArrow();
  void SquareABCD();
  void SquareAEFG();
  void SquareVertexLabels();
  void Line(Number x1, Number y1, Number x2, Number y2, int colour);
  void Label(double x, double y, const char* text, int colour = 15);
  void Outline(Number x1, Number y1, Number x2, Number y2, Number x3, Number y3, int colour);
  void PrintAt(int column, int row, const char* text,
               screen::Separator separator = screen::Separator::kNewline);
  void TriangleLabels(int colour);
  bool KeyIs(char c) const { return s_.A.size() == 1 && s_.A[0] == c; }
  bool KeyIsCode(int code) const { return s_.A == screen::Screen::CharOf(code); }

  screen::Screen& screen_;
  State s_;
  Routine current_ = Routine::kProgramStart;
};

}  // namespace lesson
