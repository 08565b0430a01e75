// Square mode: the set-up at the end of the morph, the polling loop, its
// redraw with SquareLabels, and the hint triangle.
#include <cmath>

#include "lesson/lesson.h"
#include "screen/keys.h"

namespace lesson {

using screen::Separator;
using screen::kDownCode;
using screen::kUpCode;
using std::cos;
using std::sin;
using std::sqrt;

namespace {
constexpr int kPauseCounts = 1500;
}

// B and C of the fixed square, and its four sides.
void Lesson::SquareABCD() {
  // Needs A, D and A1 set first. y grows downwards, so B and C are reached by subtracting the
  // scaled side: with A at (350, 280) and A1 at 200, B is (350, 100.2) and C is (150, 100.2).
  s_.BX = s_.AX;
  s_.BY = s_.AY - s_.A1 * kVertical;
  s_.CX = s_.DX;
  s_.CY = s_.BY;
  Line(s_.AX, s_.AY, s_.DX, s_.DY, 15);
  Line(s_.DX, s_.DY, s_.CX, s_.CY, 15);
  Line(s_.CX, s_.CY, s_.BX, s_.BY, 15);
  Line(s_.BX, s_.BY, s_.AX, s_.AY, 15);
}

// E, G and F of the turning square at turn PP, its sides, and D-G.
void Lesson::SquareAEFG() {
  // Angles run clockwise on the screen, because the sine is added to y. G trails E by 90 degrees
  // and F by 45, with F at sqrt(2) times the side as the far end of the diagonal from A. With A2
  // at 90 and PP at 0, E is (440, 280), G (350, 199.1) and F (440, 199.1).
  s_.PAI = s_.PP * kDegree;
  s_.EX = s_.AX + s_.A2 * cos(s_.PAI);
  s_.EY = s_.AY + s_.A2 * sin(s_.PAI) * kVertical;
  Line(s_.AX, s_.AY, s_.EX, s_.EY, 15);
  s_.PAI = (s_.PP - 90) * kDegree;
  s_.GX = s_.AX + s_.A2 * cos(s_.PAI);
  s_.GY = s_.AY + s_.A2 * sin(s_.PAI) * kVertical;
  Line(s_.AX, s_.AY, s_.GX, s_.GY, 15);
  s_.PAI = (s_.PP - 45) * kDegree;
  s_.FX = s_.AX + s_.A2 * cos(s_.PAI) * sqrt(2.0);
  s_.FY = s_.AY + s_.A2 * sin(s_.PAI) * kVertical * sqrt(2.0);
  Line(s_.GX, s_.GY, s_.FX, s_.FY, 15);
  Line(s_.EX, s_.EY, s_.FX, s_.FY, 15);
  Line(s_.DX, s_.DY, s_.GX, s_.GY, 9);
}

void Lesson::SquareVertexLabels() {
  Label(s_.AX, s_.AY + 10, "Ａ");
  Label(s_.BX + 10, s_.BY - 20, "Ｂ");
  Label(s_.CX, s_.CY - 20, "Ｃ");
  Label(s_.DX, s_.DY + 10, "Ｄ");
  Label(s_.EX + 10, s_.EY - 20, "Ｅ");
  Label(s_.FX, s_.FY - 20, "Ｆ");
  Label(s_.GX, s_.GY + 10, "Ｇ");
}

Routine Lesson::SquareSetUp() {
  screen_.ClearScreen();
  ClearFigure();
  // These copies must be taken before the assignments and drawing calls below overwrite A, B and
  // F; the minus key in SquareLesson puts them back before it returns to the morph.
  s_.PPAIBAK = s_.PPAI;
  s_.AXB = s_.AX;
  s_.AYB = s_.AY;
  s_.BXB = s_.BX;
  s_.BYB = s_.BY;
  s_.FXB = s_.FX;
  s_.FYB = s_.FY;
  s_.IN = 3;
  s_.AX = 350;
  s_.AY = 280;
  s_.DX = 150;
  s_.DY = 280;
  s_.A1 = s_.AX - s_.DX;
  s_.HABA = 0.45;
  s_.A2 = s_.A1 * s_.HABA;
  s_.IROIRO = 4;
  s_.HANKEI = 3;
  s_.HAN = 10;
  // Square mode counts PP from a different zero: a PP of 60 becomes 0 here, and the minus key adds
  // the 60 back.
  s_.PP = s_.PP - 60;
  s_.AA = 0;
  s_.SS = 0;
  SquareABCD();
  SquareAEFG();
  Line(s_.BX, s_.BY, s_.EX, s_.EY, 9);
  SquareVertexLabels();
  PrintAt(1, 0, "　四角形ＡＢＣＤと四角形ＡＥＦＧは、大きさの決まった正方形とする。");
  PrintAt(1, 1, "また、点ＤとＧ，ＢとＥを結び、四角形ＡＥＦＧを点Ａを中心に回転していく");
  screen_.SetColor(7);
  PrintAt(1, 2, "図形を考える時、ＤＧ＝ＢＥであることを証明しなさい。");
  PrintAt(1, 3, "                                    （終了＝１，助言＝３，復帰＝９）");
  screen_.SetColor(7);
  s_.I = 1;
  do {
    screen_.PumpEventsTick();
    s_.I = s_.I + 1;
  } while (s_.I <= kPauseCounts);
  s_.PP1 = s_.PP;
  s_.PP2 = 0;
  return Routine::kSquareLesson;
}

Routine Lesson::SquareLesson() {
  s_.A = screen_.PollKey();
  PrintAt(12, 23, "色変更＝４　大きく＝５　小さく＝６", Separator::kStay);
  PrintAt(1, 2, "図形を考える時、ＤＧ＝ＢＥであることを証明しなさい。");
  PrintAt(1, 3, "↑↓キーで△ＣＡＥが回転する。");
  PrintAt(1, 4, "←→キーで△ＤＡＧが回転する。  －キー　＋キーで　正方形が正三角形へ変形する。");
  PenSteps();
  if (KeyIs('3')) {
    screen_.SetColor(15);
    PrintAt(5, 19, "合同な三角形は どの三角形 と どの三角形 ですか？");
    PrintAt(5, 20, "対応する辺や角は、どれ と どれ ですか？　", Separator::kStay);
    PrintAt(5, 21, " Ａキー　や　Ｓキー　を押すと　合同な三角形を表示します。", Separator::kStay);
    PrintAt(5, 22, " ↑↓キー　で　△ＤＡＧが回転します。", Separator::kStay);
  }
  if (KeyIs('a') || KeyIs('A')) {
    s_.AA = Toggled(s_.AA);
    return SquareRedraw();
  }
  if (KeyIs('S') || KeyIs('s')) {
    s_.SS = Toggled(s_.SS);
    return SquareRedraw();
  }
  if (KeyIs('-')) {
    s_.PPAI = s_.PPAIBAK;
    s_.AX = s_.AXB;
    s_.AY = s_.AYB;
    s_.BX = s_.BXB;
    s_.BY = s_.BYB;
    s_.CX = s_.CCX;
    s_.CY = s_.CCY;
    s_.FX = s_.FXB;
    s_.FY = s_.FYB;
    s_.PP = s_.PP + 60;
    return Routine::kMorph;
  }
  if (KeyIs('1')) screen_.EndProgram();
  if (KeyIs('9')) return Routine::kTriangleLesson;
  // Without an arrow key there is no redraw, so the pen's dots in the figure area stay until the
  // next ClearFigure.
  if (!TurnByArrow()) return Routine::kSquareLesson;
  return SquareRedraw();
}

// The hint is drawn before the turning square, whose sides then lie over it, and only when this
// pass's key is up or down; a redraw for another key wipes it.
Routine Lesson::SquareRedraw() {
  ClearFigure();
  SquareABCD();
  if (KeyIsCode(kDownCode) || KeyIsCode(kUpCode)) SquareHint();
  SquareAEFG();
  return Routine::kSquareLabels;
}

Routine Lesson::SquareLabels() {
  Line(s_.BX, s_.BY, s_.EX, s_.EY, 9);
  SquareVertexLabels();
  if (s_.AA == 1) Outline(s_.DX, s_.DY, s_.AX, s_.AY, s_.GX, s_.GY, 13);
  if (s_.SS == 1) Outline(s_.BX, s_.BY, s_.AX, s_.AY, s_.EX, s_.EY, 11);
  return Routine::kSquareLesson;
}

// With PP2 at 0 this lies on triangle DAG: D is at 180 degrees, and the added 90 lands on G.
// Thirty presses of Up turn it by 90 degrees onto BAE.
void Lesson::SquareHint() { HintTriangle(s_.PP1 + 90, s_.CX1, s_.CY1); }

}  // namespace lesson
