// The morph between the two figures, one step per key: MorphToSquares hands
// the triangle's vertices their square-mode roles, and each pass of Morph
// draws the frame for step PPAI, waits for a key and acts on it.
#include <cmath>

#include "lesson/lesson.h"
#include "screen/keys.h"

namespace lesson {

using screen::kDownCode;
using screen::kLeftCode;
using screen::kRightCode;
using screen::kUpCode;
using std::cos;
using std::sin;

// E must take D's place before D takes C's, or E and D would land on the same point. CCX and CCY
// keep C's starting position, which MorphFrame measures from at each step.
Routine Lesson::MorphToSquares() {
  TriangleLabels(0);
  s_.EX = s_.DX;
  s_.EY = s_.DY;
  s_.CCX = s_.CX;
  s_.CCY = s_.CY;
  s_.DX = s_.CX;
  s_.DY = s_.CY;
  s_.AA = 0;
  s_.SS = 0;
  return Routine::kMorph;
}

Routine Lesson::Morph() {
  // A still holds the key from the pass before. After up or down the screen was already cleared
  // and the hint drawn, so clearing again would wipe the hint.
  if (!KeyIsCode(kUpCode) && !KeyIsCode(kDownCode)) ClearFigure();
  MorphFrame();
  s_.A = screen_.WaitKey();
  if (KeyIsCode(kRightCode)) s_.A.assign(1, '+');
  if (KeyIsCode(kLeftCode)) s_.A.assign(1, '-');
  if (KeyIs('+')) {
    s_.PPAI = s_.PPAI + s_.IN;
    s_.PP2 = 0;
  }
  // A step back from 0 makes PPAI negative, for example 0 to -5 with IN at 5, and the test below
  // then leaves for the triangle lesson.
  if (KeyIs('-') && s_.PPAI >= 0) {
    s_.PPAI = s_.PPAI - s_.IN;
    s_.PP2 = 0;
  }
  if (KeyIs('a') || KeyIs('A')) s_.AA = Toggled(s_.AA);
  if (KeyIs('S') || KeyIs('s')) s_.SS = Toggled(s_.SS);
  if (KeyIs('-') && s_.PPAI < 0) return Routine::kTriangleLesson;
  if (KeyIsCode(kUpCode)) s_.PP2 = s_.PP2 + s_.IN;
  if (KeyIsCode(kDownCode)) s_.PP2 = s_.PP2 - s_.IN;
  if (s_.PPAI >= 30) return Routine::kSquareSetUp;
  if (KeyIsCode(kUpCode) || KeyIsCode(kDownCode)) {
    ClearFigure();
    MorphHint();
  }
  return Routine::kMorph;
}

void Lesson::MorphFrame() {
  s_.PAI = (120 - s_.PPAI) * kDegree;
  s_.BX = s_.AX + cos(s_.PAI) * s_.A1;
  s_.BY = s_.AY - sin(s_.PAI) * s_.A1 * kVertical;
  // C starts on D, so ABCD begins as a triangle. At PPAI 15 it has risen half of A1, at 30 all of
  // it, while B's angle goes from 120 to 90 degrees.
  s_.CY = s_.CCY - s_.A1 * kVertical * s_.PPAI / 30;
  s_.CX = s_.CCX;
  Line(s_.AX, s_.AY, s_.BX, s_.BY, 15);
  Line(s_.BX, s_.BY, s_.CX, s_.CY, 15);
  Line(s_.CX, s_.CY, s_.DX, s_.DY, 15);
  Line(s_.DX, s_.DY, s_.AX, s_.AY, 15);
  s_.PAI = (s_.PP + 60 - s_.PPAI) * kDegree;
  s_.GX = s_.AX - s_.A2 * cos(s_.PAI);
  s_.GY = s_.AY - s_.A2 * sin(s_.PAI) * kVertical;
  // Kept in degrees for MorphHint, since PAI is in radians and is overwritten next.
  s_.GPAI = s_.PP + 60 - s_.PPAI;
  Line(s_.AX, s_.AY, s_.GX, s_.GY, 15);
  // This comes to PP - 2 * PPAI, so the angle between AG and GF is 60 + PPAI: 60 degrees at step
  // 0, 90 at step 30.
  s_.PAI = (s_.PP - 60 - s_.PPAI + 60 - s_.PPAI) * kDegree;
  s_.FX = s_.GX + s_.A2 * cos(s_.PAI);
  s_.FY = s_.GY + s_.A2 * sin(s_.PAI) * kVertical;
  Line(s_.EX, s_.EY, s_.FX, s_.FY, 15);
  Line(s_.GX, s_.GY, s_.FX, s_.FY, 15);
  Line(s_.EX, s_.EY, s_.AX, s_.AY, 15);
  Line(s_.DX, s_.DY, s_.GX, s_.GY, 9);
  Line(s_.BX, s_.BY, s_.EX, s_.EY, 9);
  Label(s_.AX, s_.AY + 10, "Ａ");
  Label(s_.BX + 10, s_.BY - 20, "Ｂ");
  Label(s_.CX, s_.CY - 20, "Ｃ");
  Label(s_.DX, s_.DY + 10, "Ｄ");
  Label(s_.FX, s_.FY + 10, "Ｆ");
  Label(s_.GX + 10, s_.GY - 20, "Ｇ");
  Label(s_.EX + 10, s_.EY - 20, "Ｅ");
  if (s_.AA == 1) Outline(s_.DX, s_.DY, s_.AX, s_.AY, s_.GX, s_.GY, 13);
  if (s_.SS == 1) Outline(s_.BX, s_.BY, s_.AX, s_.AY, s_.EX, s_.EY, 11);
}

void Lesson::MorphHint() { HintTriangle(s_.GPAI + s_.PP2, s_.DX1, s_.DY1); }

}  // namespace lesson
