// Triangle mode: the set-up that clears the screen and draws the starting
// figure, the polling loop with its key tests, the redraw and the hint
// triangle.
#include <cmath>

#include "lesson/lesson.h"
#include "screen/keys.h"

namespace lesson {

using screen::Separator;
using screen::kDownCode;
using screen::kLeftCode;
using screen::kRightCode;
using screen::kUpCode;
using std::cos;
using std::sin;

void Lesson::TriangleLabels(int colour) {
  Label(s_.AX, s_.AY + 10, "Ａ", colour);
  Label(s_.BX + 10, s_.BY - 20, "Ｂ", colour);
  Label(s_.CX, s_.CY - 20, "Ｃ", colour);
  Label(s_.DX, s_.DY + 10, "Ｄ", colour);
  Label(s_.EX + 10, s_.EY - 20, "Ｅ", colour);
}

Routine Lesson::TriangleLesson() {
  screen_.ClearScreen();
  screen_.HideCursor();
  s_.IN = 3;
  s_.AX = 350;
  s_.AY = 280;
  // The side is 350 - 150 = 200, and the small triangle's side below is 200 * 0.45 = 90.
  s_.A1 = s_.AX - 150;
  s_.HABA = 0.45;
  s_.A2 = s_.A1 * s_.HABA;
  s_.IROIRO = 4;
  s_.HANKEI = 3;
  s_.HAN = 10;
  s_.PP = 60;
  s_.PP1 = s_.PP;
  // The figure starts with segments CE and BD drawn and the arrow-key help lines off.
  s_.DD = 1;
  s_.TT = 0;
  PrintAt(1, 1, "　△ＡＢＣと△ＡＤＥは、大きさの決まった正三角形とする。また、点ＣとＥ，");
  PrintAt(1, 2, "ＢとＤを結び、△ＡＤＥを点Ａを中心に回転していく図形を考える時、");
  screen_.SetColor(7);
  PrintAt(1, 3, "ＢＤ＝ＣＥであることを証明しなさい。（終了＝１，助言＝３，復帰＝９）");
  PrintAt(1, 4, "＋キー　で　正三角形が正方形に変形。");
  TriangleABC();
  s_.AA = 0;
  s_.SS = 0;
  // E by the set-up form, then D.
  s_.PAI = kDegree * s_.PP;
  // This form matches the one in TriangleRedraw only while PP is 60: both then give E as (395,
  // 209.9). A different starting angle would make E jump at the first redraw.
  s_.EX = s_.AX + s_.A2 * cos(s_.PAI);
  s_.EY = s_.AY - s_.A2 * sin(s_.PAI) * kVertical;
  Line(s_.AX, s_.AY, s_.EX, s_.EY, 15);
  s_.PAI = (s_.PP - 60) * kDegree;
  s_.DX = s_.AX + s_.A2 * cos(s_.PAI);
  s_.DY = s_.AY + s_.A2 * sin(s_.PAI) * kVertical;
  Line(s_.AX, s_.AY, s_.DX, s_.DY, 15);
  Line(s_.EX, s_.EY, s_.DX, s_.DY, 15);
  if (s_.DD == 1) {
    Line(s_.CX, s_.CY, s_.EX, s_.EY, 9);
    Line(s_.BX, s_.BY, s_.DX, s_.DY, 9);
  }
  TriangleLabels(15);
  s_.PP1 = s_.PP;
  s_.PP2 = 0;
  return Routine::kTriangleLoop;
}

Routine Lesson::TriangleLoop() {
  // One key is read per pass and kept in A, so TriangleRedraw can still tell whether an up or down
  // arrow caused it.
  s_.A = screen_.PollKey();
  PrintAt(12, 23, "色変更＝４　大きく＝５　小さく＝６", Separator::kStay);
  if (s_.TT == 1) {
    PrintAt(1, 4, "↑↓キーで△ＣＡＥが回転する。");
    PrintAt(1, 5, "←→キーで△ＡＤＥが回転する。  ＋キー　－キーで　正三角形が正方形へ変形する。");
  }
  PenSteps();
  if (KeyIs('3')) {
    screen_.SetColor(15);
    PrintAt(5, 20, "合同な三角形は どの三角形 と どの三角形 ですか？");
    PrintAt(5, 21, "対応する辺や角は、どれ と どれ ですか？　", Separator::kStay);
    PrintAt(5, 22, " Ａキー　や　Ｓキー　を押すと　合同な三角形を表示します。", Separator::kStay);
  }
  if (KeyIs('a') || KeyIs('A')) {
    s_.AA = Toggled(s_.AA);
    return TriangleRedraw();
  }
  if (KeyIs('S') || KeyIs('s')) {
    s_.SS = Toggled(s_.SS);
    return TriangleRedraw();
  }
  if (KeyIs('D') || KeyIs('d')) {
    s_.DD = Toggled(s_.DD);
    return TriangleRedraw();
  }
  if (KeyIs('t') || KeyIs('T')) {
    s_.TT = Toggled(s_.TT);
    return TriangleRedraw();
  }
  if (KeyIs('+')) {
    s_.PPAI = 0;
    return Routine::kMorphToSquares;
  }
  if (KeyIs('1')) screen_.EndProgram();
  if (KeyIs('9')) return Routine::kTriangleLesson;
  // Passes without a turn skip the redraw, which would wipe the pen's dots and the advice text
  // from the figure area.
  if (!TurnByArrow()) return Routine::kTriangleLoop;
  return TriangleRedraw();
}

void Lesson::TriangleABC() {
  // C, then B.
  s_.CX = s_.AX - s_.A1;
  s_.CY = s_.AY;
  s_.PAI = kSixty;
  // B stands 60 degrees above the base at C: with C at (150, 280) and A1 at 200 it is (250,
  // 124.3).
  s_.BX = s_.CX + cos(s_.PAI) * s_.A1;
  s_.BY = s_.CY - sin(s_.PAI) * s_.A1 * kVertical;
  Line(s_.AX, s_.AY, s_.CX, s_.CY, 15);
  Line(s_.CX, s_.CY, s_.BX, s_.BY, 15);
  Line(s_.BX, s_.BY, s_.AX, s_.AY, 15);
}

Routine Lesson::TriangleRedraw() {
  ClearFigure();
  TriangleABC();
  if (KeyIsCode(kDownCode) || KeyIsCode(kUpCode)) TriangleHint();
  // Subtracting the cosine and sine of PP + 60 is the same as adding those of PP - 120, so E stays
  // 60 degrees from D at every PP and the triangle keeps its shape as it turns.
  s_.PAI = (s_.PP + 60) * kDegree;
  s_.EX = s_.AX - s_.A2 * cos(s_.PAI);
  s_.EY = s_.AY - s_.A2 * sin(s_.PAI) * kVertical;
  Line(s_.AX, s_.AY, s_.EX, s_.EY, 15);
  s_.PAI = (s_.PP - 60) * kDegree;
  s_.DX = s_.AX + s_.A2 * cos(s_.PAI);
  s_.DY = s_.AY + s_.A2 * sin(s_.PAI) * kVertical;
  Line(s_.AX, s_.AY, s_.DX, s_.DY, 15);
  Line(s_.EX, s_.EY, s_.DX, s_.DY, 15);
  if (s_.DD == 1) Line(s_.CX, s_.CY, s_.EX, s_.EY, 9);
  if (s_.DD == 1) Line(s_.BX, s_.BY, s_.DX, s_.DY, 9);
  TriangleLabels(15);
  // The outlines come last so that they lie over the sides already drawn.
  if (s_.AA == 1) Outline(s_.CX, s_.CY, s_.AX, s_.AY, s_.EX, s_.EY, 13);
  if (s_.SS == 1) Outline(s_.BX, s_.BY, s_.AX, s_.AY, s_.DX, s_.DY, 11);
  return Routine::kTriangleLoop;
}

// Both modes use this; false means that the key was no arrow and nothing changed. Left and right
// turn the figure and bring the hint back onto it, while up and down turn the hint alone. From PP
// = 60, Right gives PP = PP1 = 63 and PP2 = 0; Up then gives PP1 = 66 and PP2 = 3, so PP1 - PP2
// still equals PP.
bool Lesson::TurnByArrow() {
  if (KeyIsCode(kLeftCode)) {
    s_.PP = s_.PP - s_.IN;
    s_.PP1 = s_.PP;
    s_.PP2 = 0;
  } else if (KeyIsCode(kRightCode)) {
    s_.PP = s_.PP + s_.IN;
    s_.PP1 = s_.PP;
    s_.PP2 = 0;
  } else if (KeyIsCode(kUpCode)) {
    s_.PP1 = s_.PP1 + s_.IN;
    s_.PP2 = s_.PP2 + s_.IN;
  } else if (KeyIsCode(kDownCode)) {
    s_.PP1 = s_.PP1 - s_.IN;
    s_.PP2 = s_.PP2 - s_.IN;
  } else {
    return false;
  }
  return true;
}

// With PP2 at 0 the hint covers triangle CAE; twenty presses of Up turn it by 60 degrees onto BAD.
void Lesson::TriangleHint() { HintTriangle(s_.PP1 + 60, s_.CX1, s_.CY1); }

// Builds a copy of a triangle with corner A, its long side A1 at 180 + PP2 degrees and its short
// side A2 opposite to the given turn. The two angles must change by equal steps, as TurnByArrow
// does, or the copy loses its shape. The end of the long side is also stored through x1 and y1.
void Lesson::HintTriangle(double turn, Number& x1, Number& y1) {
  s_.PAI = turn * kDegree;
  s_.PAI5 = (180 + s_.PP2) * kDegree;
  s_.EX1 = s_.AX - s_.A2 * cos(s_.PAI);
  s_.EY1 = s_.AY - s_.A2 * sin(s_.PAI) * kVertical;
  x1 = s_.AX + s_.A1 * cos(s_.PAI5);
  y1 = s_.AY + s_.A1 * sin(s_.PAI5) * kVertical;
  Line(s_.AX, s_.AY, x1, y1, 9);
  Line(x1, y1, s_.EX1, s_.EY1, 9);
  Line(s_.EX1, s_.EY1, s_.AX, s_.AY, 9);
}

}  // namespace lesson
