// The morph between the figures and square mode: the example frames, the
// squares, the way back, the hint triangles, and the chain of routines
// staying flat over thousands of round trips.
#include <gtest/gtest.h>

#include <cmath>

#include "tests/support/support.h"

namespace {

using screen::Arrow;
using testing_support::ExpectAt;
using testing_support::ExpectFigure;
using testing_support::Figure;
using testing_support::kToSquares;
using testing_support::figures::kSquaresAtFifteen;
using testing_support::figures::kSquaresAtZero;
using testing_support::Count;
using testing_support::Near;
using testing_support::PixelX;
using testing_support::PixelY;
using testing_support::SamePicture;
using testing_support::Started;
using testing_support::TextDiff;
using lesson::Routine;
using Lines = std::vector<testing_support::Printed>;
namespace texts = testing_support::texts;
using Why = screen::ProgramEnd::Why;

// What the square set-up prints: the problem at column 1 of rows 0 to 3,
// the first two lines in `first_colour`.
Lines SquareProblem(int first_colour = 7) {
  return {{1, 0, texts::kSquare0, first_colour},
          {1, 1, texts::kSquare1, first_colour},
          {1, 2, texts::kSquare2, 7},
          {1, 3, texts::kSquare3, 7}};
}

bool LabelAt(const screen::Picture& p, double x, double y) {
  const int lx = PixelX(x), ly = PixelY(y);
  return Count(p, 15, lx, ly, lx + 16, ly + 14) > 12;
}

struct FrameCase {
  int plus_after_first;
  Figure frame;
};

TEST(Morph, ExampleFramesOfStepsZeroAndFifteen) {
  const FrameCase cases[] = {
      {0, {{"B", 250, 124.29}, {"C", 150, 280}, {"G", 395, 209.93}, {"F", 440, 280}}},
      {5, {{"B", 298.24, 106.33}, {"C", 150, 190.1}, {"G", 373.29, 201.85}, {"F", 451.24, 242.3}}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.plus_after_first);
    Started r;
    r.Keys(std::string(1 + c.plus_after_first, '+'));
    const auto& s = r.state();
    EXPECT_EQ(r.lesson.current(), Routine::kMorph);
    EXPECT_FLOAT_EQ(s.PPAI, 3 * c.plus_after_first);
    // D stays on the triangle's C and E on its D.
    ExpectFigure(s, c.frame + Figure{{"D", 150, 280}, {"E", 440, 280}});
    const auto& p = r.picture();
    // Seven labels at the morph's own places.
    EXPECT_TRUE(LabelAt(p, s.AX, s.AY + 10));
    EXPECT_TRUE(LabelAt(p, s.BX + 10, s.BY - 20));
    EXPECT_TRUE(LabelAt(p, s.CX, s.CY - 20));
    EXPECT_TRUE(LabelAt(p, s.DX, s.DY + 10));
    EXPECT_TRUE(LabelAt(p, s.FX, s.FY + 10));
    EXPECT_TRUE(LabelAt(p, s.GX + 10, s.GY - 20));
    EXPECT_TRUE(LabelAt(p, s.EX + 10, s.EY - 20));
    // D-G and B-E in colour 9.
    for (double t : {0.25, 0.75}) {
      EXPECT_TRUE(Near(p, s.DX + (s.GX - s.DX) * t, s.DY + (s.GY - s.DY) * t, 9));
      EXPECT_TRUE(Near(p, s.BX + (s.EX - s.BX) * t, s.BY + (s.EY - s.BY) * t, 9));
    }
  }
}

TEST(Morph, StepZeroShowsTheTriangleFigureWithSevenLabels) {
  Started r;
  const screen::Picture triangle = r.picture();
  r.Keys("+");
  const auto& p = r.picture();
  // Every line of the triangle figure is still there, in the same colour.
  int lines = 0, kept = 0;
  for (int y = PixelY(100); y < PixelY(285); ++y)
    for (int x = 0; x < 640; ++x)
      if (triangle.At(x, y) == 15 || triangle.At(x, y) == 9) {
        ++lines;
        kept += p.At(x, y) == triangle.At(x, y) ||
                (p.At(x - 1, y) == triangle.At(x, y) || p.At(x + 1, y) == triangle.At(x, y));
      }
  EXPECT_GT(kept, lines * 95 / 100);
}

TEST(Morph, TenthPlusReachesTheSquares) {
  Started r;
  r.Keys(kToSquares);
  const auto& s = r.state();
  EXPECT_EQ(r.lesson.current(), Routine::kSquareLesson);
  ExpectFigure(s, kSquaresAtZero);
  EXPECT_FLOAT_EQ(s.PP, 0);
  EXPECT_FLOAT_EQ(s.PP1, 0);
  EXPECT_FLOAT_EQ(s.PP2, 0);
  EXPECT_FLOAT_EQ(s.AA + s.SS, 0);
  EXPECT_FLOAT_EQ(s.PPAIBAK, 30);
  EXPECT_FLOAT_EQ(s.I, 1501);
  EXPECT_GE(r.input.pumps(), 1500u);
  // The square problem on rows 0 to 3 in colour 7; the old text is gone.
  const auto& p = r.picture();
  EXPECT_EQ(TextDiff(p, SquareProblem()), "");
  // Both squares are square on the screen.
  const double ab = screen::PixelY(s.AY) - screen::PixelY(s.BY);
  const double ad = s.AX - s.DX;
  EXPECT_NEAR(ab, ad, 1.0);
  const double ae = std::hypot(s.EX - s.AX, screen::PixelY(s.EY) - screen::PixelY(s.AY));
  const double ag = std::hypot(s.GX - s.AX, screen::PixelY(s.GY) - screen::PixelY(s.AY));
  EXPECT_NEAR(ae, ag, 1.0);
  EXPECT_NEAR(ae, 90, 1.0);
  // Labels F and G sit where square mode puts them.
  EXPECT_TRUE(LabelAt(p, s.FX, s.FY - 20));
  EXPECT_TRUE(LabelAt(p, s.GX, s.GY + 10));
}

TEST(Morph, TurnMadeInTriangleModeCarriesThrough) {
  Started r;
  r.Arrows(Arrow::kRight, 5);
  EXPECT_FLOAT_EQ(r.state().PP, 75);
  for (int step = 0; step < 11; ++step) {
    r.Keys("+");
    ExpectAt(r.state(), {"E", 436.93, 300.94});
  }
  const auto& s = r.state();
  EXPECT_EQ(r.lesson.current(), Routine::kSquareLesson);
  EXPECT_FLOAT_EQ(s.PP, 15);
  ExpectFigure(s, kSquaresAtFifteen);
}

TEST(Morph, RightAndLeftArrowsActAsPlusAndMinus) {
  Started a, b;
  a.Keys("+++-++-");
  b.Keys("+");
  b.input.Press(Arrow::kRight, 2).Press(Arrow::kLeft).Press(Arrow::kRight, 2).Press(Arrow::kLeft);
  b.Continue();
  EXPECT_FLOAT_EQ(a.state().PPAI, 6);
  EXPECT_FLOAT_EQ(b.state().PPAI, 6);
  std::string where;
  EXPECT_TRUE(SamePicture(a.picture(), b.picture(), &where)) << where;
}

TEST(Morph, MinusAtStepZeroRestartsTriangleMode) {
  Started start;
  Started r;
  r.Arrows(Arrow::kRight, 4);
  r.Keys("a+++--");
  EXPECT_EQ(r.lesson.current(), Routine::kMorph);
  r.input.Type("-");
  r.Idle();
  EXPECT_EQ(r.lesson.current(), Routine::kTriangleLoop);
  EXPECT_FLOAT_EQ(r.state().PP, 60);
  std::string where;
  EXPECT_TRUE(SamePicture(start.picture(), r.picture(), &where)) << where;
}

TEST(Morph, KeysWithoutMeaningDrawTheSameFrameAgain) {
  Started r;
  r.Keys("+++++");
  const screen::Picture frame = r.picture();
  const lesson::State before = r.state();
  r.Keys("1");  // the program cannot be ended from the morph
  r.Keys("93DT4x5");
  r.input.Type("あ");
  r.Continue();
  EXPECT_EQ(r.lesson.current(), Routine::kMorph);
  EXPECT_EQ(testing_support::Changes(before, r.state()), "");
  std::string where;
  EXPECT_TRUE(SamePicture(frame, r.picture(), &where)) << where;
  // Closing the window still ends it.
  r.input.Close();
  EXPECT_EQ(r.Continue(), Why::kClosed);
}

TEST(Morph, HintTriangleAtStepFifteen) {
  Started r;
  r.Keys("++++++");
  r.input.Press(Arrow::kUp);
  r.Continue();
  const auto& s = r.state();
  EXPECT_FLOAT_EQ(s.PP2, 3);
  EXPECT_NEAR(s.DX1, 150.27, 0.01);
  EXPECT_NEAR(s.DY1, 270.59, 0.01);
  EXPECT_NEAR(s.EX1, 377.81, 0.01);
  EXPECT_NEAR(s.EY1, 203.05, 0.01);
  // Drawn in colour 9 under the next frame.
  const auto& p = r.picture();
  EXPECT_TRUE(Near(p, (s.DX1 + s.EX1) / 2, (s.DY1 + s.EY1) / 2, 9));
  EXPECT_TRUE(Near(p, (350 + s.DX1) / 2, (280 + s.DY1) / 2, 9));
  EXPECT_TRUE(LabelAt(p, s.BX + 10, s.BY - 20));  // the frame is there too
  r.Keys("+");
  EXPECT_FLOAT_EQ(r.state().PP2, 0);
  EXPECT_FALSE(Near(r.picture(), (s.DX1 + s.EX1) / 2, (s.DY1 + s.EY1) / 2, 9, 0));
}

TEST(Morph, OutlineKeysShowOnEveryFrameUntilTheSquares) {
  Started r;
  r.Keys("+a++");
  EXPECT_FLOAT_EQ(r.state().AA, 1);
  EXPECT_GT(Count(r.picture(), 13), 150);
  r.Keys("s");
  EXPECT_GT(Count(r.picture(), 11), 150);
  r.Keys("S");
  EXPECT_EQ(Count(r.picture(), 11), 0);
  r.Keys("++++++++");
  EXPECT_EQ(r.lesson.current(), Routine::kSquareLesson);
  EXPECT_FLOAT_EQ(r.state().AA, 0);
  EXPECT_EQ(Count(r.picture(), 13), 0);
}

TEST(Morph, BackFromSquaresAndPastTheLastStep) {
  Started r;
  r.Keys(kToSquares + "-");
  EXPECT_EQ(r.lesson.current(), Routine::kMorph);
  const auto& s = r.state();
  EXPECT_FLOAT_EQ(s.PPAI, 30);
  EXPECT_FLOAT_EQ(s.PP, 60);
  // The squares, now as a morph frame.
  ExpectFigure(s, kSquaresAtZero);
  const auto& p = r.picture();
  EXPECT_TRUE(LabelAt(p, s.FX, s.FY + 10));
  EXPECT_TRUE(LabelAt(p, s.GX + 10, s.GY - 20));
  // The square mode texts above the figure area stay; the pen help line
  // went with the figure area, and the morph prints nothing.
  Lines above = texts::SquareStart();
  above.pop_back();
  EXPECT_EQ(TextDiff(p, above), "");
  // "+" here raises the step to 33 before the squares come back.
  r.Keys("+");
  EXPECT_EQ(r.lesson.current(), Routine::kSquareLesson);
  EXPECT_FLOAT_EQ(r.state().PPAIBAK, 33);
  ExpectAt(s, {"B", 350, 100.2});
  r.Keys("-");
  EXPECT_FLOAT_EQ(s.PPAI, 33);
  ExpectFigure(s, {{"B", 360.47, 100.45}, {"C", 150, 82.22}});
  r.Keys("-");
  EXPECT_EQ(r.lesson.current(), Routine::kSquareLesson);
  EXPECT_FLOAT_EQ(r.state().PPAIBAK, 30);
  // From the step-30 frame, "-" goes on to step 27.
  r.Keys("--");
  EXPECT_EQ(r.lesson.current(), Routine::kMorph);
  EXPECT_FLOAT_EQ(s.PPAI, 27);
}

TEST(Morph, OtherKeysAtTheStepThirtyFrameRunTheSquareSetUpAgain) {
  Started r;
  r.Keys(kToSquares + "-");
  r.input.Press(Arrow::kUp);
  r.Continue();
  EXPECT_EQ(r.lesson.current(), Routine::kSquareLesson);
  EXPECT_FLOAT_EQ(r.state().PP2, 0);
  EXPECT_FLOAT_EQ(r.state().PPAIBAK, 30);
  EXPECT_FLOAT_EQ(r.state().PP, 0);
}

TEST(Square, HintKeyBeforePlusColoursTheFirstTwoProblemLines) {
  Started r;
  r.Keys("3" + kToSquares);
  EXPECT_EQ(TextDiff(r.picture(), SquareProblem(15)), "");
  EXPECT_EQ(r.screen.text_colour(), 7);
}

// A lesson in square mode, after one pass of its loop.
struct InSquares : Started {
  InSquares() { ToSquares(); }
};

TEST(Square, StandingLinesEveryPassAndTheHintQuestions) {
  InSquares r;
  const auto& p = r.picture();
  // The first pass prints the standing lines over rows 2 to 4 (row 3's
  // over the blank start of the set-up's line) and the pen help line.
  EXPECT_EQ(TextDiff(p, texts::SquareStart()), "");
  r.Keys("3");
  r.Idle();
  // The four questions at column 5 of rows 19 to 22 in white, and later
  // passes print the standing lines and the pen help line in white: row 3
  // where its text stands (columns 1 to 30), the set-up's part in 7.
  EXPECT_EQ(TextDiff(p, texts::SquareStart(7, 15) + texts::SquareHints()), "");
  // The next redraw removes the questions with the figure area.
  r.Keys("aA");
  r.Idle();
  EXPECT_EQ(TextDiff(p, texts::SquareStart(7, 15)), "");
}

TEST(Square, KeysWithoutMeaningChangeNothing) {
  for (const std::string key : {"+", "D", "d", "T", "t", "2", "0", "x", "あ"}) {
    SCOPED_TRACE(key);
    InSquares r;
    r.MarkFigureArea();
    const lesson::State before = r.state();
    r.input.Type(key);
    r.Idle();
    EXPECT_FALSE(r.Redrawn());
    EXPECT_EQ(r.lesson.current(), Routine::kSquareLesson);
    EXPECT_EQ(testing_support::Changes(before, r.state()), "");
  }
}

TEST(Square, ArrowsTurnAEFGAndTheHintTriangle) {
  InSquares r;
  r.Arrows(Arrow::kRight, 1);
  EXPECT_FLOAT_EQ(r.state().PP, 3);
  EXPECT_GT(r.state().EY, 280);  // clockwise on the screen
  r.Arrows(Arrow::kLeft, 2);
  EXPECT_LT(r.state().EY, 280);
  r.Arrows(Arrow::kRight, 1);
  r.Arrows(Arrow::kUp, 30);
  const auto& s = r.state();
  EXPECT_FLOAT_EQ(s.PP2, 90);
  EXPECT_FLOAT_EQ(s.PP1, 90);
  // C1 on B and E1 on E.
  EXPECT_NEAR(s.CX1, s.BX, 0.01);
  EXPECT_NEAR(s.CY1, s.BY, 0.01);
  EXPECT_NEAR(s.EX1, s.EX, 0.01);
  EXPECT_NEAR(s.EY1, s.EY, 0.01);
  // "a" redraws without the hint but keeps its turn.
  EXPECT_TRUE(Near(r.picture(), 350, 190.1, 9, 0));  // the hint's A-C1 over AB
  r.Keys("a");
  EXPECT_FALSE(Near(r.picture(), 350, 190.1, 9, 0));
  EXPECT_FLOAT_EQ(s.PP2, 90);
  r.Arrows(Arrow::kUp, 1);
  EXPECT_FLOAT_EQ(s.PP2, 93);
  // A turn of AEFG drops the hint turn.
  r.Arrows(Arrow::kRight, 1);
  EXPECT_FLOAT_EQ(s.PP2, 0);
  EXPECT_FLOAT_EQ(s.PP1, s.PP);
}

TEST(Square, OutlinesToggle) {
  InSquares r;
  r.Keys("a");
  EXPECT_GT(Count(r.picture(), 13), 150);
  r.Keys("S");
  EXPECT_GT(Count(r.picture(), 11), 150);
  r.Keys("As");
  EXPECT_EQ(Count(r.picture(), 13) + Count(r.picture(), 11), 0);
}

TEST(Square, MinusResumesTheMorphWithTheCurrentTurn) {
  InSquares r;
  r.Arrows(Arrow::kRight, 4);
  r.Keys("-");
  const auto& s = r.state();
  EXPECT_EQ(r.lesson.current(), Routine::kMorph);
  EXPECT_FLOAT_EQ(s.PPAI, 30);
  EXPECT_FLOAT_EQ(s.PP, 72);
  // The frame's E is the square's E at the same turn.
  const double e_angle = 12 * lesson::kDegree;
  ExpectAt(s, {"E", 350 + 90 * std::cos(e_angle), 280 + 90 * std::sin(e_angle) * 0.899});
}

TEST(Square, RestartAndEnd) {
  Started start;
  InSquares r;
  r.Arrows(Arrow::kRight, 4);
  r.Keys("a45");
  r.input.Keys("9").Idle();
  r.Continue();
  EXPECT_EQ(r.lesson.current(), Routine::kTriangleLoop);
  std::string where;
  EXPECT_TRUE(SamePicture(start.picture(), r.picture(), &where)) << where;
  InSquares q;
  q.input.Keys("1").Idle();
  EXPECT_EQ(q.Continue(), Why::kEndKey);
}

TEST(Square, PenWorksAndComesBackAtColourNineRadiusThree) {
  Started r;
  r.Keys("4455");
  r.Keys(kToSquares);
  EXPECT_FLOAT_EQ(r.state().IROIRO, 4);
  EXPECT_FLOAT_EQ(r.state().HANKEI, 3);
  r.input.Move(600, 400).Button(0, true).Idle().Button(0, false).Idle();
  r.Continue();
  EXPECT_EQ(r.picture().At(600, 400), 9);
  EXPECT_EQ(r.picture().At(603, 400), 9);
  EXPECT_EQ(r.picture().At(604, 400), 0);
}

TEST(Chain, ThousandsOfRoundTripsKeepTheStackFlat) {
  Started r;
  const auto round_trip = [&] {
    // From square mode: "-" back into the morph at step 30, ten back to step
    // 0, one past it into triangle mode.
    r.input.Keys(kToSquares).Keys(std::string(kToSquares.size() + 1, '-')).Idle();
    r.Continue();
    ASSERT_EQ(r.lesson.current(), Routine::kTriangleLoop);
    ASSERT_FLOAT_EQ(r.state().PP, 60);
  };
  for (int i = 0; i < 10; ++i) round_trip();
  const auto deepest_after_ten = r.input.deepest_frame();
  for (int i = 0; i < 500; ++i) round_trip();
  EXPECT_EQ(r.input.deepest_frame(), deepest_after_ten);
  Started start;
  std::string where;
  EXPECT_TRUE(SamePicture(start.picture(), r.picture(), &where)) << where;
}

}  // namespace
