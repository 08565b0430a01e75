// The starting figure: the set-up's vertices, labels, colours and texts,
// and the precision rules of the lesson numbers.
#include <gtest/gtest.h>

#include <cmath>

#include "tests/support/support.h"

namespace {

using testing_support::ColourAt;
using testing_support::Count;
using testing_support::Near;
using testing_support::Rig;
using testing_support::TextDiff;
namespace texts = testing_support::texts;

TEST(LessonNumber, ComputesInDoubleAndStoresSingle) {
  // 180 degrees by the lesson's factor is 3.1415926 before it is stored,
  // 3.1415925 after: not pi, which would store as 3.1415927.
  const lesson::Number half_turn = 180 * lesson::kDegree;
  EXPECT_EQ(half_turn.value(), 3.1415925f);
  // A sum of two single-precision values is rounded once, on storing.
  const lesson::Number big = 16777216;  // 2^24
  const lesson::Number one = 1;
  const lesson::Number sum = big + one + one;  // 16777218 in double
  EXPECT_EQ(sum.value(), 16777218.0f);
  EXPECT_EQ(lesson::Toggled(0).value(), 1.0f);
  EXPECT_EQ(lesson::Toggled(1).value(), 0.0f);
}

// The vertices the set-up computes: the sides from A, then C, B, D and E by
// their formulas. (What the set-up merely assigns is checked where it
// resets a changed state, in state_changes_test.cpp.)
TEST(Start, VerticesOfTheStartingFigure) {
  Rig r;
  r.Run();
  const auto& s = r.state();
  EXPECT_EQ(r.lesson.current(), lesson::Routine::kTriangleLoop);
  EXPECT_FLOAT_EQ(s.A1, 200);
  EXPECT_FLOAT_EQ(s.A2, 90);
  for (const testing_support::Vertex& v : testing_support::figures::kStartingFigure) {
    if (std::string_view(v.name) != "A") testing_support::ExpectAt(s, v, 0.005);
  }
}

TEST(Start, PictureShowsTheFigureInItsColours) {
  Rig r;
  r.input.Idle();  // one pass of the loop prints the pen help line
  r.Run();
  const auto& p = r.picture();
  // Sides in colour 15: along AC, CB, BA, AE, AD, ED.
  const struct {
    double x1, y1, x2, y2;
  } sides[] = {{350, 280, 150, 280},    {150, 280, 250, 124.29}, {250, 124.29, 350, 280},
               {350, 280, 395, 209.93}, {350, 280, 440, 280},    {395, 209.93, 440, 280}};
  for (const auto& side : sides) {
    for (double t : {0.2, 0.5, 0.8}) {
      const double x = side.x1 + (side.x2 - side.x1) * t;
      const double y = side.y1 + (side.y2 - side.y1) * t;
      EXPECT_TRUE(Near(p, x, y, 15)) << "side at (" << x << ", " << y << ")";
    }
  }
  // The joining segments CE and BD in colour 9, away from where they cross.
  for (double t : {0.1, 0.3, 0.7}) {
    EXPECT_TRUE(Near(p, 150 + 245 * t, 280 - 70.07 * t, 9)) << "CE at " << t;
    EXPECT_TRUE(Near(p, 250 + 190 * t, 124.29 + 155.71 * t, 9)) << "BD at " << t;
  }
  // Nothing else in colour 9: the two segments are about 253 + 245 pixels.
  EXPECT_GT(Count(p, 9), 350);
  EXPECT_LT(Count(p, 9), 560);
  // Five labels in colour 15 beside their vertices.
  const struct {
    double x, y;
  } labels[] = {{350, 290}, {260, 104.29}, {150, 260}, {440, 290}, {405, 189.93}};
  for (const auto& l : labels) {
    const int lx = testing_support::PixelX(l.x), ly = testing_support::PixelY(l.y);
    EXPECT_GT(Count(p, 15, lx, ly, lx + 16, ly + 14), 12)
        << "label at (" << l.x << ", " << l.y << ")";
  }
  // The four problem lines at column 1 of rows 1 to 4 and the pen help
  // line at column 12 of row 23, all in colour 7; no other text.
  EXPECT_EQ(TextDiff(p, texts::TriangleStart()), "");
  // Nothing but 0, 7, 9 and 15.
  EXPECT_EQ(Count(p, 0) + Count(p, 7) + Count(p, 9) + Count(p, 15),
            screen::kPictureWidth * screen::kPictureHeight);
}

TEST(Start, TriangleIsEquilateralOnTheScreen) {
  Rig r;
  r.Run();
  const auto& s = r.state();
  const auto px = [](double x) { return x; };
  const auto py = [](double y) { return screen::PixelY(y); };
  const double ac = std::hypot(px(s.AX) - px(s.CX), py(s.AY) - py(s.CY));
  const double cb = std::hypot(px(s.CX) - px(s.BX), py(s.CY) - py(s.BY));
  const double ba = std::hypot(px(s.BX) - px(s.AX), py(s.BY) - py(s.AY));
  EXPECT_NEAR(cb, ac, 0.5);
  EXPECT_NEAR(ba, ac, 0.5);
  // The sides meet at the apex, 173 pixels above the base (BD starts there
  // too, in colour 9).
  EXPECT_TRUE(Near(r.picture(), s.BX, s.BY, 15));
  EXPECT_EQ(ColourAt(r.picture(), s.BX, s.BY), 9);
  EXPECT_NEAR(py(s.CY) - py(s.BY), 173.2, 0.5);
}

TEST(Start, ClearFigureLeavesTheProblemAndEmptiesTheFigureArea) {
  Rig r;
  r.input.Keys("3");
  r.Run();  // the hint questions now stand on rows 20 to 22
  const screen::Picture before = r.picture();
  // The pass that read "3" printed the pen help line before it.
  ASSERT_EQ(TextDiff(before, texts::TriangleStart() + texts::TriangleHints()), "");
  r.lesson.ClearFigure();
  const auto& p = r.picture();
  // The problem stays; the hint questions and the pen help line go.
  auto problem = texts::TriangleStart();
  problem.pop_back();
  EXPECT_EQ(TextDiff(p, problem), "");
  for (int y = 0; y < 5 * screen::kCellHeight; ++y)
    for (int x = 0; x < screen::kPictureWidth; ++x)
      ASSERT_EQ(p.At(x, y), before.At(x, y)) << "text row pixel (" << x << ", " << y << ")";
  EXPECT_EQ(Count(p, 0, 0, testing_support::PixelY(70), 640, screen::kPictureHeight),
            640 * (screen::kPictureHeight - testing_support::PixelY(70)));
}

}  // namespace
