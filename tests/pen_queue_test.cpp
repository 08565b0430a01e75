// The page's pen between two pumps: every press and release reaches the
// lesson, each in a pump of its own with the place just before it, and a
// flood of events in one task is held in bounded memory.
#include <gtest/gtest.h>

#include <utility>
#include <vector>

#include "screen/headless.h"
#include "screen/screen.h"
#include "screen/web/pen_queue.h"

namespace {

using screen::PenQueue;

struct Look {
  int x, y;
  int button;  // as MouseButton reports it
  bool operator==(const Look&) const = default;
};

// What the lesson sees on each pass: one pump, then one look.
std::vector<Look> Passes(PenQueue& pen, screen::Screen& s, int passes) {
  std::vector<Look> seen;
  for (int i = 0; i < passes; ++i) {
    pen.Deliver(s);
    seen.push_back({s.MousePosition(0), s.MousePosition(1), s.MouseButton(0)});
  }
  return seen;
}

TEST(PenQueue, EachButtonChangeTakesAPumpWithThePlaceBeforeIt) {
  screen::Headless h;
  screen::Screen s(h);
  PenQueue pen;
  // A tap at one place, a stroke to another, and a tap at a third, all
  // before the lesson looks once.
  pen.Move(10, 20);
  pen.Button(true);
  pen.Button(true);  // no change: nothing queued
  pen.Move(11, 21);
  pen.Move(12, 22);  // merged into the last move
  pen.Button(false);
  pen.Move(30, 40);
  pen.Button(true);
  pen.Button(false);
  EXPECT_EQ(pen.size(), 7u);
  const std::vector<Look> want = {
      {10, 20, 0},                 // the move alone: the press starts the next pump
      {10, 20, -1},                // pressed where the pointer was
      {12, 22, -1},                // the stroke's end, still down: the release waits
      {12, 22, 0},                 // released there
      {30, 40, 0},  {30, 40, -1},  // the quick tap is down for one pass
      {30, 40, 0},
  };
  EXPECT_EQ(Passes(pen, s, 7), want);
  EXPECT_TRUE(pen.empty());
}

TEST(PenQueue, AFloodIsBoundedAndEndsInItsLastState) {
  for (const bool end_down : {false, true}) {
    screen::Headless h;
    screen::Screen s(h);
    PenQueue pen;
    const int changes = 100001 - (end_down ? 0 : 1);  // odd: ends down
    for (int i = 0; i < changes; ++i) {
      pen.Move(i % 640, i % 445);
      pen.Button(i % 2 == 0);
      ASSERT_LE(pen.size(), 2u * PenQueue::kMaxButtons + 1) << i;
    }
    // Every change the queue kept reaches the lesson, one a pump, and the
    // button ends as the last event left it.
    int downs = 0;
    for (int i = 0; i < 4 * PenQueue::kMaxButtons && !pen.empty(); ++i) {
      pen.Deliver(s);
      downs += s.MouseButton(0) != 0;
    }
    EXPECT_TRUE(pen.empty());
    EXPECT_GT(downs, PenQueue::kMaxButtons / 4);
    EXPECT_EQ(s.MouseButton(0) != 0, end_down);
    // The pointer ends where the page last put it.
    EXPECT_EQ(s.MousePosition(0), (changes - 1) % 640);
    EXPECT_EQ(s.MousePosition(1), (changes - 1) % 445);
  }
}

}  // namespace

namespace {

// A long lesson: hundreds of taps, each delivered before the next, all
// reach the lesson. The bound is on changes waiting, not on changes ever.
TEST(PenQueue, EveryTapOfALongLessonReachesTheLesson) {
  screen::Headless h;
  screen::Screen s(h);
  PenQueue pen;
  int downs = 0;
  for (int tap = 0; tap < 5 * PenQueue::kMaxButtons; ++tap) {
    pen.Move(tap % 640, 100);
    pen.Button(true);
    pen.Button(false);
    for (int pump = 0; pump < 4 && !pen.empty(); ++pump) {
      pen.Deliver(s);
      downs += s.MouseButton(0) != 0;
    }
    ASSERT_TRUE(pen.empty()) << "tap " << tap;
  }
  EXPECT_EQ(downs, 5 * PenQueue::kMaxButtons);
}

// A full queue still follows the pen: whatever comes after it filled, the
// button ends as the page last said, and a press and release after the
// flood are seen as such.
TEST(PenQueue, AFullQueueEndsInThePensLastState) {
  for (int changes = PenQueue::kMaxButtons - 2; changes <= PenQueue::kMaxButtons + 3; ++changes) {
    for (const bool last : {false, true}) {
      SCOPED_TRACE(testing::Message()
                   << changes << " changes, then the button " << (last ? "down" : "up"));
      screen::Headless h;
      screen::Screen s(h);
      PenQueue pen;
      for (int i = 0; i < changes; ++i) pen.Button(i % 2 == 0);
      pen.Button(true);
      pen.Button(false);
      pen.Button(last);
      bool down = false;
      for (int i = 0; i < 4 * PenQueue::kMaxButtons && !pen.empty(); ++i) {
        pen.Deliver(s);
        down = s.MouseButton(0) != 0;
      }
      EXPECT_TRUE(pen.empty());
      // The last look before the queue ran dry, and one more: a held pen
      // is down on every look, a released one is up once its press was seen.
      EXPECT_EQ(s.MouseButton(0) != 0, last);
      if (last) {
        EXPECT_TRUE(down);
      }
    }
  }
}

}  // namespace
