// The waits the screen hands the backend: how long a backend may sleep
// while the lesson polls, waits for a key or counts a pause. The screen may
// ask to sleep until an event only when nothing can change on the screen
// before one (the picture complete and shown, no key queued, no pen down),
// so that an idle lesson costs nothing and every key is answered at once.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "screen/headless.h"
#include "screen/screen.h"
#include "tests/support/support.h"

namespace {

using screen::Headless;
using screen::Screen;
using screen::Wait;

const char* Name(Wait w) {
  switch (w) {
    case Wait::kNo: return "no";
    case Wait::kBrief: return "brief";
    case Wait::kTick: return "tick";
    case Wait::kEvent: return "event";
  }
  return "?";
}

std::string Names(const std::vector<Wait>& waits) {
  std::string s;
  for (Wait w : waits) s += std::string(s.empty() ? "" : " ") + Name(w);
  return s;
}

// Records every wait, and the pictures shown (as the frame held then);
// it can refuse pictures for its first few asks, as a window does within
// a display frame of the last.
class Recorder : public Headless {
 public:
  void Pump(Screen& screen, Wait wait) override {
    waits.push_back(wait);
    shows_at_pump.push_back(shows());
    Headless::Pump(screen, wait);
  }
  bool Ready() override { return refuse <= 0 || --refuse < 0; }
  void Show(const screen::Frame& frame, std::span<const screen::Rect> changed) override {
    Headless::Show(frame, changed);
    last_shown = std::make_unique<screen::Frame>(frame);
  }
  std::vector<Wait> waits;
  std::vector<int> shows_at_pump;
  int refuse = 0;
  std::unique_ptr<screen::Frame> last_shown;
};

// WaitKey shows the picture before it waits: the morph's frame is on the
// screen while the lesson waits for the pupil's key.
TEST(Waits, WaitKeyShowsThePictureBeforeWaiting) {
  Recorder h;
  h.Idle(2).Type("x");
  Screen s(h);
  s.DrawLine(10, 100, 300, 100, 15);
  EXPECT_EQ(s.WaitKey(), "x");
  ASSERT_FALSE(h.shows_at_pump.empty());
  EXPECT_EQ(h.shows_at_pump.front(), 1);
  ASSERT_TRUE(h.last_shown);
  EXPECT_EQ(h.last_shown->At(100, testing_support::PixelY(100)), 15);
  EXPECT_EQ(Names(h.waits), "event event event");
}

// A key already queued is read at once: no pump, so no wait at all.
TEST(Waits, WaitKeyReadsAQueuedKeyWithoutWaiting) {
  Recorder h;
  h.Idle(3);
  Screen s(h);
  s.PushKey('a');
  s.PushKey('b');
  EXPECT_EQ(s.WaitKey(), "a");
  EXPECT_EQ(s.WaitKey(), "b");
  EXPECT_EQ(Names(h.waits), "");
}

// A picture the backend could not take yet: WaitKey sleeps only briefly
// until it is shown, then until an event.
TEST(Waits, WaitKeySleepsBrieflyWhileItsPictureWaitsForTheBackend) {
  Recorder h;
  h.refuse = 3;
  h.Idle(6).Type("x");
  Screen s(h);
  s.DrawLine(10, 100, 300, 100, 15);
  EXPECT_EQ(s.WaitKey(), "x");
  EXPECT_EQ(Names(h.waits), "brief brief brief event event event event");
  EXPECT_EQ(h.shows(), 1);
  EXPECT_EQ(h.shows_at_pump[3], 1) << "shown before the long sleep";
}

// Each situation a pass of the lesson can leave, and the wait PumpEvents
// hands the backend for it.
TEST(Waits, PumpEventsWaitsOnlyWhenNothingCanChange) {
  struct Case {
    const char* what;
    void (*before)(Screen&, Recorder&);
    Wait want;
  };
  const auto draw = [](Screen& s) { s.DrawLine(0, 200, 639, 200, 15); };
  const Case cases[] = {
      {"a pass drew and presented: the next pass may draw more",
       [](Screen& s, Recorder&) {
         s.DrawLine(0, 250, 639, 250, 15);
         s.Present();
       },
       Wait::kNo},
      {"nothing drawn since the last pump, picture shown", [](Screen&, Recorder&) {}, Wait::kEvent},
      {"a key queued", [](Screen& s, Recorder&) { s.PushKey('a'); }, Wait::kNo},
      {"a key queued while a picture waits for the backend",
       [](Screen& s, Recorder& h) {
         h.refuse = 100;
         s.DrawLine(0, 250, 639, 250, 15);
         s.Present();
         s.PumpEvents();
         s.PushKey('a');
       },
       Wait::kNo},
      {"the picture waits for the backend",
       [](Screen& s, Recorder& h) {
         h.refuse = 100;
         s.DrawLine(0, 250, 639, 250, 15);
         s.Present();
         s.PumpEvents();
       },
       Wait::kBrief},
      {"the left button held", [](Screen& s, Recorder&) { s.SetButton(0, true); }, Wait::kBrief},
      {"the right button held", [](Screen& s, Recorder&) { s.SetButton(1, true); }, Wait::kBrief},
      {"a quick click not looked at yet",
       [](Screen& s, Recorder&) {
         s.SetButton(0, true);
         s.SetButton(0, false);
       },
       Wait::kBrief},
      {"a quick click looked at",
       [](Screen& s, Recorder&) {
         s.SetButton(0, true);
         s.SetButton(0, false);
         s.MouseButton(0);
       },
       Wait::kEvent},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Recorder h;
    h.Idle(10);
    Screen s(h);
    draw(s);
    s.Present();
    s.PumpEvents();
    s.PumpEvents();  // settled: the picture shown, nothing new
    c.before(s, h);
    h.waits.clear();
    s.PumpEvents();
    ASSERT_EQ(h.waits.size(), 1u);
    EXPECT_STREQ(Name(h.waits[0]), Name(c.want));
  }
}

// A count of the pause shows the picture and waits a tick.
TEST(Waits, PumpEventsTickShowsThePictureAndWaitsATick) {
  Recorder h;
  h.Idle(3);
  Screen s(h);
  s.DrawLine(0, 200, 639, 200, 15);
  s.PumpEventsTick();
  EXPECT_EQ(h.shows_at_pump, std::vector<int>{1});
  s.PumpEventsTick();
  s.PumpEventsTick();
  EXPECT_EQ(Names(h.waits), "tick tick tick");
  EXPECT_EQ(h.shows(), 1);
}

// A picture composed the same as the one shown still counts as shown: the
// screen goes back to sleep instead of asking for it again and again.
TEST(Waits, APictureTheSameAsTheShownOneLetsTheScreenSleep) {
  Recorder h;
  h.Idle(10);
  Screen s(h);
  s.DrawLine(0, 200, 639, 200, 15);
  s.Present();
  s.DrawLine(0, 200, 639, 200, 0);
  s.DrawLine(0, 200, 639, 200, 15);  // changed, and back as it was
  s.Present();
  h.waits.clear();
  for (int i = 0; i < 4; ++i) s.PumpEvents();
  EXPECT_EQ(Names(h.waits), "no event event event");
}

// Records the picture at the first sleep until an event after a key was
// read: what the pupil sees while the lesson waits.
class FirstSleep : public Recorder {
 public:
  void Pump(Screen& screen, Wait wait) override {
    if (after_key && wait == Wait::kEvent && !at_sleep) {
      at_sleep = std::make_unique<screen::Picture>(screen.picture());
      shown_at_sleep = last_shown ? std::make_unique<screen::Frame>(*last_shown) : nullptr;
    }
    Recorder::Pump(screen, wait);
    if (screen.keys_waiting() > 0) after_key = true;
  }
  void Reset() {
    after_key = false;
    at_sleep.reset();
    shown_at_sleep.reset();
  }
  bool after_key = false;
  std::unique_ptr<screen::Picture> at_sleep;
  std::unique_ptr<screen::Frame> shown_at_sleep;
};

// After every kind of key the lesson reads, its first sleep until an event
// comes when the key's effect is complete and on the screen: more passes
// with nothing typed change nothing, and the picture shown is the picture.
TEST(Waits, AfterEveryKeyTheLessonSleepsOnlyOnceItsEffectIsShown) {
  struct Case {
    const char* setup;  // keys typed before, in triangle mode
    const char* key;
  };
  const Case cases[] = {
      {"", "T"},  {"", "3"},   {"", "a"},  {"", "s"},  {"", "d"},  {"", "→"},
      {"", "↑"},  {"", "4"},   {"", "5"},  {"", "9"},  {"", "x"},  {"", "+"},
      {"+", "+"}, {"++", "-"}, {"+", "↓"}, {"T", "T"}, {"3", "9"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string("after \"") + c.setup + "\", key " + c.key);
    testing_support::RigOn<FirstSleep> r;
    r.input.Idle();
    r.Run();
    r.input.Keys(c.setup);
    r.input.Idle(3);
    r.Continue();
    r.input.Reset();
    if (std::string_view(c.key) == "→") {
      r.input.Press(screen::Arrow::kRight);
    } else if (std::string_view(c.key) == "↑") {
      r.input.Press(screen::Arrow::kUp);
    } else if (std::string_view(c.key) == "↓") {
      r.input.Press(screen::Arrow::kDown);
    } else {
      r.input.Type(c.key);
    }
    r.input.Idle(40);
    r.Continue();
    ASSERT_TRUE(r.input.at_sleep) << "never slept after the key";
    std::string where;
    EXPECT_TRUE(testing_support::SamePicture(*r.input.at_sleep, r.picture(), &where))
        << "the picture changed after the sleep: " << where;
    ASSERT_TRUE(r.input.shown_at_sleep);
    int differ = 0;
    for (int y = 0; y < screen::kPictureHeight; ++y)
      for (int x = 0; x < screen::kPictureWidth; ++x)
        differ += r.input.shown_at_sleep->At(x, y) != r.input.at_sleep->At(x, y);
    EXPECT_EQ(differ, 0) << "pixels not shown while the lesson slept";
  }
}

// The square set-up's pause is all ticks: it sleeps neither for good nor
// not at all, and shows the new figure at its start.
TEST(Waits, TheSquareSetUpsPauseIsOneTickPerCount) {
  testing_support::RigOn<Recorder> r;
  r.input.Idle();
  r.Run();
  r.input.Keys(std::string(testing_support::kPlusesToSquares, '+'));
  r.input.Idle(3);
  r.input.waits.clear();
  r.Continue();
  int ticks = 0;
  std::size_t first = 0;
  for (std::size_t i = 0; i < r.input.waits.size(); ++i) {
    if (r.input.waits[i] != Wait::kTick) continue;
    if (ticks++ == 0) first = i;
  }
  EXPECT_EQ(ticks, 1500);
  // The ticks run unbroken, and the first shows the square set-up's picture.
  for (std::size_t i = first; i < first + 1500 && i < r.input.waits.size(); ++i)
    ASSERT_EQ(r.input.waits[i], Wait::kTick) << i;
  ASSERT_GT(first, 0u);
  EXPECT_EQ(r.input.shows_at_pump[first], r.input.shows_at_pump[first - 1] + 1);
  EXPECT_EQ(r.lesson.current(), lesson::Routine::kSquareLesson);
}

}  // namespace
