// The picture stays whole: printed text never damages the figure under it,
// the pen help line and what lies under it keep each other pass after pass,
// every picture shown is complete, a quick click stamps its dot, and the
// key help leaves nothing behind when it is hidden.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "tests/support/support.h"

namespace {

using screen::Arrow;
using screen::kPictureHeight;
using screen::kPictureWidth;
using testing_support::Count;
using testing_support::PixelX;
using testing_support::PixelY;
using testing_support::SamePicture;
using testing_support::ScreenText;
using testing_support::Started;
using testing_support::TextDiff;
namespace texts = testing_support::texts;

struct ModeCase {
  const char* name;
  std::function<void(Started&)> enter;
  // The base line through A, from its left end to its right end, and the
  // labels "Ａ" and "Ｄ" (plane points of their top left corners).
  double base_x1, base_x2;
  double label_a_x, label_d_x;
};

const ModeCase kModes[] = {
    {"triangle mode", [](Started&) {}, 150, 440, 350, 440},
    {"square mode", &Started::ToSquares, 150, 440, 350, 150},
};

// After "3" the questions stand below the figure: every pixel of the figure
// shows as before, none lies in the questions' rows, the base line CA-AD (DA-AE) keeps all its white pixels
// and the labels A and D are untouched.
TEST(WholePicture, HintQuestionsLeaveTheFigureIntact) {
  for (const ModeCase& m : kModes) {
    SCOPED_TRACE(m.name);
    Started r;
    m.enter(r);
    const screen::Picture before = r.picture();
    r.Keys("3");
    r.Idle();
    const auto& after = r.picture();
    ASSERT_NE(ScreenText::Of(after).Text(22), "");  // the questions are there
    int figure = 0;
    for (int y = 0; y < kPictureHeight; ++y)
      for (int x = 0; x < kPictureWidth; ++x) {
        if (before.GraphicAt(x, y) == 0) continue;
        ++figure;
        ASSERT_EQ(int{after.At(x, y)}, int{before.At(x, y)})
            << "figure pixel (" << x << ", " << y << ")";
      }
    EXPECT_GT(figure, 1000);
    // Nor does any ink of the questions fall on the figure: the text rows
    // from 19 on lie wholly below it and its labels.
    for (int y = screen::RowTop(19); y < kPictureHeight; ++y)
      for (int x = 0; x < kPictureWidth; ++x)
        ASSERT_EQ(int{after.GraphicAt(x, y)}, 0)
            << "figure under the text rows at (" << x << ", " << y << ")";
    const int base_row = PixelY(280);
    const int base_before = Count(before, 15, PixelX(m.base_x1), base_row, PixelX(m.base_x2) + 1,
                                  base_row + 1);
    EXPECT_GT(base_before, 280);
    EXPECT_EQ(Count(after, 15, PixelX(m.base_x1), base_row, PixelX(m.base_x2) + 1, base_row + 1),
              base_before);
    for (double label_x : {m.label_a_x, m.label_d_x}) {
      const int lx = PixelX(label_x), ly = PixelY(290);
      int ink = 0;
      for (int y = ly; y < ly + 14; ++y)
        for (int x = lx; x < lx + 16; ++x) {
          ink += before.At(x, y) == 15;
          ASSERT_EQ(int{after.At(x, y)}, int{before.At(x, y)})
              << "label pixel (" << x << ", " << y << ")";
        }
      EXPECT_GT(ink, 12) << "label at x " << label_x;
    }
  }
}

struct Row23Case {
  const char* name;
  // Brings something of colour `colour` under the pen help line on row 23.
  std::function<void(Started&)> draw;
  int colour;
};

// The pen help line is printed again on every pass; whatever lies under it
// stays, between its strokes, pass after pass.
TEST(WholePicture, PenDotAndSideUnderRowTwentyThreeSurviveAHundredPasses) {
  const Row23Case cases[] = {
      // A dot at pixel (200, 436), under "大きく".
      {"pen dot",
       [](Started& r) {
         r.input.Move(200, 436).Button(0, true).Idle().Button(0, false).Idle();
         r.Continue();
       },
       9},
      // Square AEFG turned by 135 degrees puts F straight below A at plane
      // y 394.4 (pixel 439): sides GF and EF cross row 23 under the line.
      {"sides GF and EF",
       [](Started& r) {
         r.ToSquares();
         r.Arrows(Arrow::kRight, 45);
         r.Idle();
       },
       15},
  };
  const int top = screen::RowTop(23), bottom = top + screen::kCellHeight;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Started r;
    c.draw(r);
    const screen::Picture drawn = r.picture();
    ASSERT_EQ(TextDiff(ScreenText::Of(drawn), {{12, 23, texts::kPenHelp, 7}}, 23, 23), "");
    // Shown between the strokes of the line.
    const int shown = Count(drawn, c.colour, 12 * 8, top, 46 * 8, bottom);
    EXPECT_GT(shown, 10);
    r.Idle(100);
    std::string where;
    EXPECT_TRUE(SamePicture(drawn, r.picture(), &where)) << where;
    for (int y = top; y < bottom; ++y)
      for (int x = 0; x < kPictureWidth; ++x) {
        ASSERT_EQ(int{r.picture().GraphicAt(x, y)}, int{drawn.GraphicAt(x, y)}) << x << "," << y;
        // And on the screen.
        ASSERT_EQ(int{r.input.shown().At(x, y)}, int{drawn.At(x, y)}) << x << "," << y;
      }
  }
}

struct ArrowsCase {
  const char* name;
  std::function<void(Started&)> enter;
  std::function<void(Started&)> arrows;  // ten presses
};

// A redraw empties the figure area, row 23 with it; the picture goes to the
// screen only once the next pass has printed the pen help line again.
TEST(WholePicture, EveryPictureShownDuringArrowPressesHasThePenHelpLine) {
  const ArrowsCase cases[] = {
      {"triangle mode", [](Started&) {},
       [](Started& r) {
         r.input.Press(Arrow::kRight, 4).Press(Arrow::kUp, 3).Press(Arrow::kLeft, 2).Press(Arrow::kDown);
       }},
      {"square mode", &Started::ToSquares,
       [](Started& r) {
         r.input.Press(Arrow::kLeft, 4).Press(Arrow::kDown, 3).Press(Arrow::kRight, 2).Press(Arrow::kUp);
       }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Started r;
    c.enter(r);
    std::vector<std::string> wrong;
    int shows = 0;
    r.input.on_show = [&](const screen::Frame& f) {
      ++shows;
      // No figure reaches row 23 in these turns: what is not black there is
      // the text.
      const auto diff = TextDiff(ScreenText::OfShown(f), {{12, 23, texts::kPenHelp, 7}}, 23, 23);
      if (!diff.empty()) wrong.push_back("picture " + std::to_string(shows) + ": " + diff);
    };
    c.arrows(r);
    r.Idle();
    EXPECT_GE(shows, 10);  // each press redraws, and each redraw is shown
    EXPECT_TRUE(wrong.empty()) << wrong.size() << " of " << shows << " pictures lack the line; "
                               << wrong.front();
  }
}

// A press and release that arrive between two passes (a quick click, a
// touchpad tap) stamp one dot, as holding the button for one pass does.
TEST(WholePicture, QuickClickBetweenTwoPassesStampsOneDot) {
  const lesson::Number y = 380 * lesson::kVertical;
  Started one_dot;
  one_dot.screen.DrawDot(300, y.value(), 3, 9);

  Started quick;
  quick.input.Move(300, 380).Button(0, true).Button(0, false).Idle(3);
  quick.Continue();
  Started held;
  held.input.Move(300, 380).Button(0, true).Idle().Button(0, false).Idle(3);
  held.Continue();

  std::string where;
  EXPECT_TRUE(SamePicture(one_dot.picture(), quick.picture(), &where)) << where;
  EXPECT_TRUE(SamePicture(one_dot.picture(), held.picture(), &where)) << where;
  EXPECT_EQ(quick.picture().At(300, 380), 9);
  EXPECT_FLOAT_EQ(quick.state().XICHI, 300);
  EXPECT_FLOAT_EQ(quick.state().YICHI, y.value());
}

// "t" twice: the redraw takes row 5 away whole and leaves nothing above the
// figure area that the key help had not already put there.
TEST(WholePicture, KeyHelpShownAndHiddenLeavesNothingOfRowFive) {
  Started start;
  Started r;
  r.Keys("t");
  r.Idle();
  const screen::Picture shown = r.picture();
  ASSERT_EQ(TextDiff(ScreenText::Of(shown), {{1, 5, texts::kKeyHelp5, 7}}, 5, 5), "");
  r.Keys("t");
  r.Idle();
  const auto& p = r.picture();
  for (int y = 0; y < kPictureHeight; ++y)
    for (int x = 0; x < kPictureWidth; ++x) {
      if (y < screen::RowTop(5)) {
        ASSERT_EQ(int{p.At(x, y)}, int{shown.At(x, y)})
            << "above the figure area (" << x << ", " << y << ")";
      } else if (y < screen::RowTop(23)) {
        ASSERT_EQ(int{p.TextAt(x, y)}, 0) << "text left at (" << x << ", " << y << ")";
        ASSERT_EQ(int{p.At(x, y)}, int{start.picture().At(x, y)})
            << "figure area (" << x << ", " << y << ")";
      }
    }
  EXPECT_EQ(ScreenText::Of(p).Text(5), "");
}

}  // namespace
