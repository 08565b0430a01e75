// Presenting: what a backend is sent after a key, that an idle lesson sends
// nothing and sleeps until an event, and how changes become rectangles.
#include <gtest/gtest.h>

#include <map>
#include <random>
#include <string>
#include <vector>

#include "screen/present.h"
#include "tests/support/support.h"

namespace {

using screen::Frame;
using screen::kPictureHeight;
using screen::kPictureWidth;
using screen::Rect;
using screen::Wait;

// Composition records what it changed in the frame; taken as rectangles,
// each covers just its change.
TEST(Damage, ComposingRecordsWhatChangedAsRectangles) {
  screen::Picture picture;
  Frame frame;
  screen::Damage damage;
  std::vector<Rect> rects;
  picture.ComposeInto(frame, damage);  // all rows at first, all black
  damage.Take(rects);
  EXPECT_TRUE(rects.empty()) << "a black picture over a black frame changed nothing";
  // A short line near the top and a dot near the bottom: two rectangles,
  // each just around its change.
  picture.Span(100, 139, 10, 15);
  picture.Set(7, 400, 9);
  picture.ComposeInto(frame, damage);
  damage.Take(rects);
  ASSERT_EQ(rects.size(), 2u);
  EXPECT_EQ(rects[0].x0, 100);
  EXPECT_EQ(rects[0].x1, 140);
  EXPECT_EQ(rects[0].y0, 10);
  EXPECT_EQ(rects[0].y1, 11);
  EXPECT_EQ(rects[1].x0, 7);
  EXPECT_EQ(rects[1].Width(), 1);
  EXPECT_EQ(rects[1].y0, 400);
  damage.Take(rects);
  EXPECT_TRUE(rects.empty()) << "taken once";
  // Written again with what it holds: the row is composed, nothing changed.
  picture.Span(100, 139, 10, 0);
  picture.Span(100, 139, 10, 15);
  picture.ComposeInto(frame, damage);
  damage.Take(rects);
  EXPECT_TRUE(rects.empty());
  // A diagonal becomes one rectangle, not one per row.
  for (int i = 0; i < 100; ++i) picture.Set(200 + i, 200 + i, 13);
  picture.ComposeInto(frame, damage);
  damage.Take(rects);
  ASSERT_EQ(rects.size(), 1u);
  EXPECT_EQ(rects[0].Height(), 100);
  // Two compositions before a look add up: both changes are covered.
  picture.Set(3, 50, 2);
  picture.ComposeInto(frame, damage);
  picture.Set(600, 50, 2);
  picture.ComposeInto(frame, damage);
  damage.Take(rects);
  ASSERT_EQ(rects.size(), 1u);
  EXPECT_EQ(rects[0].x0, 3);
  EXPECT_EQ(rects[0].x1, 601);
  for (int y = 0; y < kPictureHeight; ++y)
    for (int x = 0; x < kPictureWidth; ++x)
      ASSERT_EQ(frame.At(x, y), picture.At(x, y)) << x << "," << y;
}

// The first column and the last of a change are found inside the eight
// pixels composed together, at every place in them.
TEST(Damage, ChangeBoundsAreExactWithinAWord) {
  for (int from = 0; from < 16; ++from) {
    for (int to = from; to < 16; ++to) {
      screen::Picture picture;
      Frame frame;
      screen::Damage damage;
      std::vector<Rect> rects;
      picture.ComposeInto(frame, damage);
      damage.Take(rects);
      picture.Span(from + 320, to + 320, 5, 4);
      picture.ComposeInto(frame, damage);
      damage.Take(rects);
      ASSERT_EQ(rects.size(), 1u);
      EXPECT_EQ(rects[0].x0, from + 320);
      EXPECT_EQ(rects[0].x1, to + 321);
    }
  }
}

// A whole repaint writes every pixel of the output exactly as black bars and
// the scaled picture over them would, into an output that held anything
// before (a new window surface's contents are undefined), and nothing past
// its width in a longer pitch. Sizes: whole zooms, fractional zooms up and
// down, bars on either axis or none, below the minimum, and degenerate ones.
TEST(Renderer, DrawingWholeWritesEveryPixelOnce) {
  Frame frame;
  std::mt19937 rng(3);
  for (auto& p : frame.pixels) p = static_cast<std::uint8_t>(1 + rng() % 15);  // never black
  constexpr std::uint32_t kStale = 0x5A5A5A5Au;
  constexpr std::uint32_t kOpaque = 0xFF000000u;
  constexpr int kPadding = 3;  // pixels of pitch past each row
  for (const auto& [w, h] : {std::pair{640, 445},
                             {1280, 890},
                             {1286, 894},
                             {1920, 890},
                             {1280, 2000},
                             {1366, 768},
                             {700, 500},
                             {500, 300},
                             {320, 2000},
                             {3000, 100},
                             {1, 1},
                             {1, 445},
                             {0, 500},
                             {500, 0}}) {
    SCOPED_TRACE(std::to_string(w) + "x" + std::to_string(h));
    for (const bool with_frame : {true, false}) {
      screen::Renderer renderer;
      renderer.Configure(w, h, 16, 8, 0, kOpaque);
      const int pitch = w + kPadding;
      std::vector<std::uint32_t> out(static_cast<std::size_t>(pitch) * std::max(h, 1), kStale);
      const Rect all = renderer.DrawWhole(with_frame ? &frame : nullptr, out.data(), pitch * 4);
      EXPECT_EQ(all.Width(), w);
      EXPECT_EQ(all.Height(), h);
      // What it must show: black everywhere, the picture rendered over it.
      std::vector<std::uint32_t> want(out.size(), kOpaque);
      if (with_frame) {
        screen::Scaler scaler;
        scaler.Configure(w, h, 16, 8, 0, kOpaque);
        scaler.Render(frame.Data(), Rect{0, 0, kPictureWidth, kPictureHeight}, want.data(),
                      pitch * 4);
      }
      for (int y = 0; y < h; ++y) {
        for (int x = 0; x < pitch; ++x) {
          const std::size_t i = static_cast<std::size_t>(y) * pitch + x;
          ASSERT_EQ(out[i], x < w ? want[i] : kStale)
              << x << "," << y << (with_frame ? "" : " without a picture");
        }
      }
    }
  }
}

// Drawing changed rectangles reports the output rectangles of this draw
// alone (a backend copies just those to its window), each where the
// picture rectangle shows, and writes nothing outside them.
TEST(Renderer, DrawWritesAndReportsOnlyTheChangedRectangles) {
  Frame frame;
  for (auto& p : frame.pixels) p = 9;
  for (const auto& [w, h] : {std::pair{1290, 900}, {1000, 700}}) {
    SCOPED_TRACE(testing::Message() << w << "x" << h);
    screen::Renderer renderer;
    renderer.Configure(w, h, 16, 8, 0, 0xFF000000u);
    constexpr std::uint32_t kUntouched = 0x12345678u;
    std::vector<std::uint32_t> out(static_cast<std::size_t>(w) * h, kUntouched);
    std::vector<Rect> written;
    const std::vector<Rect> first = {{0, 0, 10, 1}, {630, 440, 640, 445}};
    renderer.Draw(frame, first, out.data(), w * 4, written);
    ASSERT_EQ(written.size(), 2u);
    const std::vector<Rect> second = {{100, 100, 101, 101}};
    renderer.Draw(frame, second, out.data(), w * 4, written);
    ASSERT_EQ(written.size(), 1u);
    const Rect o = renderer.OutputOf(second[0]);
    EXPECT_EQ(written[0].x0, o.x0);
    EXPECT_EQ(written[0].y0, o.y0);
    EXPECT_EQ(written[0].x1, o.x1);
    EXPECT_EQ(written[0].y1, o.y1);
    // The picture pixel's own place lies inside what was written.
    const screen::Viewport& v = renderer.viewport();
    EXPECT_LE(o.x0, v.left + static_cast<int>(100 * v.ScaleX()));
    EXPECT_GE(o.x1, v.left + static_cast<int>(101 * v.ScaleX()));
    std::vector<Rect> all = {renderer.OutputOf(first[0]), renderer.OutputOf(first[1]), o};
    for (int y = 0; y < h; ++y) {
      for (int x = 0; x < w; ++x) {
        bool in = false;
        for (const Rect& r : all) in = in || (x >= r.x0 && x < r.x1 && y >= r.y0 && y < r.y1);
        const std::uint32_t p = out[static_cast<std::size_t>(y) * w + static_cast<std::size_t>(x)];
        if (in) {
          ASSERT_NE(p, kUntouched) << x << "," << y;
        } else {
          ASSERT_EQ(p, kUntouched) << x << "," << y;
        }
      }
    }
  }
}

// Records how long the screen let the backend wait at each pump.
class Recording : public screen::Headless {
 public:
  void Pump(screen::Screen& screen, Wait wait) override {
    ++waits[wait];
    Headless::Pump(screen, wait);
  }
  std::map<Wait, int> waits;
};

using RecordedRig = testing_support::RigOn<Recording>;

int ChangedRows(const Frame& a, const Frame& b) {
  int rows = 0;
  for (int y = 0; y < kPictureHeight; ++y) {
    for (int x = 0; x < kPictureWidth; ++x) {
      if (a.At(x, y) != b.At(x, y)) {
        ++rows;
        break;
      }
    }
  }
  return rows;
}

TEST(Presenting, OneArrowSendsOnlyWhatChangedAndIdleSendsNothing) {
  RecordedRig r;
  r.input.Idle(3);
  r.Continue();
  const Frame start = r.input.shown();
  const auto pixels0 = r.input.pixels_sent();
  const int shows0 = r.input.shows();
  r.input.Press(screen::Arrow::kRight).Idle(3);
  r.Continue();
  const Frame turned = r.input.shown();
  const int rows = ChangedRows(start, turned);
  ASSERT_GT(rows, 0);
  const auto sent = r.input.pixels_sent() - pixels0;
  // The turn moves triangle ADE and the joining segments: a few rectangles
  // around them, a small part of the picture, no more rows than changed
  // (with the few rows between runs that are joined).
  EXPECT_LT(sent, static_cast<std::uint64_t>(kPictureWidth) * kPictureHeight / 4);
  EXPECT_LE(sent, static_cast<std::uint64_t>(kPictureWidth) * static_cast<std::uint64_t>(rows + 8));
  EXPECT_EQ(r.input.shows() - shows0, 1);  // one complete picture per key
  // Thousands of idle passes: nothing more is sent, and the lesson asks to
  // sleep until an event instead of looking again.
  const auto before_idle = r.input.pixels_sent();
  const int shows_before = r.input.shows();
  r.input.waits.clear();
  r.input.Idle(5000);
  r.Continue();
  EXPECT_EQ(r.input.pixels_sent(), before_idle);
  EXPECT_EQ(r.input.shows(), shows_before);
  EXPECT_GE(r.input.waits[Wait::kEvent], 4990);
  EXPECT_EQ(r.input.waits[Wait::kBrief], 0);
}

TEST(Presenting, AHeldButtonDoesNotSleep) {
  RecordedRig r;
  r.input.Idle(3);
  r.Continue();
  // Held still over the figure: the pen stamps on every pass, so the
  // lesson may not sleep for good, only briefly (the first pump is the one
  // the press arrives in).
  r.input.Move(300, 300).Button(0, true).Idle(50);
  r.input.waits.clear();
  r.Continue();
  EXPECT_LE(r.input.waits[Wait::kEvent], 1);
  EXPECT_GT(r.input.waits[Wait::kBrief], 40);
  // Let go: after a pass or two with nothing new it sleeps again.
  r.input.Button(0, false).Idle(20);
  r.input.waits.clear();
  r.Continue();
  EXPECT_GE(r.input.waits[Wait::kEvent], 17);
}

}  // namespace
