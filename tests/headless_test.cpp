// The headless runtime the tests and benchmarks drive the lesson through,
// and the screen's input side it feeds: typed text to keys, the pointer in
// a resized window, what the screen sent, and the ways a run ends.
#include <gtest/gtest.h>

#include <string>

#include "screen/headless.h"
#include "screen/screen.h"

namespace {

using screen::Headless;
using screen::ProgramEnd;
using screen::Screen;

ProgramEnd::Why EndOf(void (*run)(Screen&), Headless& h) {
  Screen s(h);
  try {
    run(s);
  } catch (const ProgramEnd& e) {
    return e.why();
  }
  ADD_FAILURE() << "the run did not end";
  return ProgramEnd::Why::kEndKey;
}

// Typed text reaches the lesson as the key mapping reads it; text that
// maps to nothing queues nothing.
TEST(Headless, TypedTextQueuesTheKeyItMapsTo) {
  Headless h;
  Screen s(h);
  for (const char* text : {"a", " ", "Ｓ", "＋", "　", "あ", "ab", "\n", "9"}) s.PushText(text);
  std::string keys;
  for (std::string k; !(k = s.PollKey()).empty();) keys += k;
  EXPECT_EQ(keys, "a S+ 9");
}

// The pointer given in window pixels lands on the picture pixel under it,
// for the window's size at the time.
TEST(Headless, WindowPointerFollowsTheWindowsSize) {
  Headless h;
  h.MoveInWindow(401, 201).Idle();
  h.Resize(1290, 900).MoveInWindow(5 + 401, 5 + 201).Idle();  // zoom 2, bars of 5
  h.Resize(640, 445).MoveInWindow(-1, 444).Idle();
  Screen s(h);
  s.PumpEvents();
  EXPECT_EQ(s.MousePosition(0), 401);
  EXPECT_EQ(s.MousePosition(1), 201);
  s.PumpEvents();
  EXPECT_EQ(s.MousePosition(0), 200);
  EXPECT_EQ(s.MousePosition(1), 100);
  EXPECT_EQ(h.viewport().zoom, 2);
  s.PumpEvents();
  EXPECT_EQ(s.MousePosition(0), -1);
  EXPECT_EQ(s.MousePosition(1), 444);
}

// What the screen sent: the first picture whole, then only the changes.
TEST(Headless, CountsTheRectanglesAndPixelsSent) {
  Headless h;
  Screen s(h);
  s.DrawLine(100, 20, 139, 20, 15);
  s.Present();
  EXPECT_EQ(h.shows(), 1);
  EXPECT_EQ(h.rects_sent(), 1u);
  EXPECT_EQ(h.pixels_sent(), 1ull * screen::kPictureWidth * screen::kPictureHeight);
  s.FillBox(10, 100, 19, 100 + 4 * 0.899f, 4);  // 10 x 5 pixels
  s.Present();
  EXPECT_EQ(h.shows(), 2);
  EXPECT_EQ(h.rects_sent(), 2u);
  EXPECT_EQ(h.pixels_sent(), 1ull * screen::kPictureWidth * screen::kPictureHeight + 50);
}

// A closed window ends the program at the next pump, before the first
// picture as after it and in a wait for a key; a script that ran out ends
// it when the lesson asks for a key it cannot have.
TEST(Headless, RunsEndAsTheWindowOrTheScriptSays) {
  {
    Headless h;
    h.Close();
    EXPECT_EQ(EndOf([](Screen& s) { s.PumpEvents(); }, h), ProgramEnd::Why::kClosed);
  }
  {
    Headless h;
    h.Idle(2).Close();
    EXPECT_EQ(EndOf(
                  [](Screen& s) {
                    s.DrawLine(0, 100, 639, 100, 15);
                    s.WaitKey();
                  },
                  h),
              ProgramEnd::Why::kClosed);
  }
  {
    Headless h;
    h.Keys("ab");
    EXPECT_EQ(EndOf(
                  [](Screen& s) {
                    for (;;) {
                      s.PumpEvents();
                      s.PollKey();
                    }
                  },
                  h),
              ProgramEnd::Why::kScriptDone);
    EXPECT_TRUE(h.done());
  }
  {
    Headless h;
    EXPECT_EQ(EndOf([](Screen& s) { s.EndProgram(); }, h), ProgramEnd::Why::kEndKey);
  }
}

}  // namespace
