// Inputs at the far edges of their types: faults the fuzz target found, kept
// fixed here.
#include <gtest/gtest.h>

#include <climits>

#include "screen/headless.h"
#include "screen/viewport.h"

namespace {

using screen::Viewport;

// A window reports no negative size; given one, Fit must treat it as empty
// and not overflow working out the bars.
TEST(ViewportEdges, AnySizeGivesAZoomAndBarsThatFit) {
  const struct {
    int width, height;
  } cases[] = {
      {0, 0},          {-1, -1},           {-640, -445},   {INT_MIN, INT_MIN}, {INT_MIN, 890},
      {1280, INT_MIN}, {INT_MAX, INT_MAX}, {INT_MAX, 445}, {639, INT_MAX},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << c.width << " x " << c.height);
    const Viewport v = Viewport::Fit(c.width, c.height);
    ASSERT_GE(v.width, 1);
    ASSERT_GE(v.height, 1);
    EXPECT_GE(v.left, 0);
    EXPECT_GE(v.top, 0);
    // A window with room for pixels holds the whole picture, centred.
    if (c.width > 0 && c.height > 0) {
      EXPECT_LE(1LL * v.left + v.width, c.width);
      EXPECT_LE(1LL * v.top + v.height, c.height);
      EXPECT_LE(c.width - v.width - 2LL * v.left, 1);
      EXPECT_LE(c.height - v.height - 2LL * v.top, 1);
    }
    // The pointer mapping keeps its order wherever the pointer is: it
    // saturates rather than wrapping round.
    EXPECT_LE(v.PictureX(INT_MIN), v.PictureX(0));
    EXPECT_LE(v.PictureX(0), v.PictureX(INT_MAX));
    EXPECT_LE(v.PictureY(INT_MIN), v.PictureY(0));
    EXPECT_LE(v.PictureY(0), v.PictureY(INT_MAX));
  }
}

// Positions far outside the window stay on their side of the picture; with
// a small zoom the pointer saturates at the edge of its 16-bit range.
TEST(ViewportEdges, FarWindowPositionsKeepTheirSide) {
  const struct {
    int width, height;
    bool saturates;
  } windows[] = {{1920, 1080, true}, {640, 445, true}, {300, 200, true}, {INT_MAX, INT_MAX, false}};
  for (const auto& w : windows) {
    SCOPED_TRACE(testing::Message() << w.width << " x " << w.height);
    const Viewport v = Viewport::Fit(w.width, w.height);
    EXPECT_LE(v.PictureX(INT_MIN), v.PictureX(INT_MIN + 1));
    EXPECT_GE(v.PictureX(INT_MAX), v.PictureX(INT_MAX - 1));
    EXPECT_LE(v.PictureX(-1), -1);  // the bar or outside, never the picture
    screen::Headless h;
    h.Resize(w.width, w.height).MoveInWindow(INT_MIN, INT_MIN).Idle();
    h.MoveInWindow(INT_MAX, INT_MAX).Idle();
    screen::Screen s(h);
    s.PumpEvents();
    EXPECT_LT(s.MousePosition(0), 0);
    EXPECT_LT(s.MousePosition(1), 0);
    if (w.saturates) {
      EXPECT_EQ(s.MousePosition(0), -32768);
      EXPECT_EQ(s.MousePosition(1), -32768);
    }
    s.PumpEvents();
    EXPECT_GE(s.MousePosition(0), screen::kPictureWidth);
    EXPECT_GE(s.MousePosition(1), screen::kPictureHeight);
    if (w.saturates) {
      EXPECT_EQ(s.MousePosition(0), 32767);
      EXPECT_EQ(s.MousePosition(1), 32767);
    }
  }
}

}  // namespace
