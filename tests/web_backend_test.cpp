// The page's backend, natively, on a fake page (tests/support/web_page.h):
// what reaches the canvas and when, how long the lesson sleeps at each of
// the screen's waits, the keys and the pen from the page, the canvas's size,
// and the text handed to a device's reader.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <memory>
#include <string>
#include <vector>

#include "lesson/lesson.h"
#include "screen/present.h"
#include "screen/screen.h"
#include "screen/viewport.h"
#include "screen/web/web_backend.h"
#include "tests/support/support.h"
#include "tests/support/web_page.h"

namespace {

using screen::Wait;
using web_page::page;
namespace texts = testing_support::texts;

int Key(const char* key, const char* code = "") { return web_key_down(key, code, 0, 0); }

// The whole canvas as the backend must show `frame` on it: black bars and
// the picture scaled in between.
std::vector<std::uint32_t> Painted(const screen::Frame& frame, int width, int height) {
  screen::Renderer r;
  r.Configure(width, height, 0, 8, 16, 0xFF000000u);
  std::vector<std::uint32_t> out(static_cast<std::size_t>(width) * static_cast<std::size_t>(height));
  r.DrawWhole(&frame, out.data(), width * 4);
  return out;
}

// The first pixel where the canvas does not show the screen's frame, or "".
std::string CanvasDiff(const screen::Screen& s) {
  const auto want = Painted(s.frame(), page().canvas_width, page().canvas_height);
  for (std::size_t i = 0; i < want.size(); ++i) {
    if (page().canvas[i] != want[i]) {
      const auto w = static_cast<std::size_t>(page().canvas_width);
      return "canvas pixel " + std::to_string(i % w) + "," + std::to_string(i / w) + " is " +
             std::to_string(page().canvas[i]) + ", not " + std::to_string(want[i]);
    }
  }
  return "";
}

// A backend and its screen on a fresh page whose canvas is width x height.
struct OnPage {
  explicit OnPage(int width = 1280, int height = 890) {
    web_page::Reset();
    web_output_size(width, height);
    backend = std::make_unique<screen::WebBackend>("#picture");
    screen = std::make_unique<screen::Screen>(*backend);
    backend->Attach(*screen);
  }
  std::unique_ptr<screen::WebBackend> backend;
  std::unique_ptr<screen::Screen> screen;
};

// The lesson on a page, as the page's program runs it, stopped and resumed
// at chosen times.
struct PageLesson : OnPage {
  using OnPage::OnPage;
  lesson::Lesson lesson{*screen};
  bool started = false;

  // Runs the lesson until the page's clock reaches `until` (an event then
  // stops it, in the sleep it is in).
  void RunTo(double until) {
    page().At(until, [] { throw screen::ProgramEnd(screen::ProgramEnd::Why::kScriptDone); });
    try {
      if (started) {
        lesson.Run(lesson.current());
      } else {
        started = true;
        lesson.Run();
      }
    } catch (const screen::ProgramEnd&) {
    }
  }
  // Puts on the canvas from time `from` on.
  std::vector<web_page::Put> PutsSince(double from) const {
    std::vector<web_page::Put> puts;
    for (const auto& p : page().puts)
      if (p.at >= from) puts.push_back(p);
    return puts;
  }
};

TEST(WebPage, FirstPictureGoesOnTheCanvasWholeThenOnlyWhatChanged) {
  // Zoom 2 with bars of 5 pixels on every side.
  PageLesson l(1290, 900);
  l.RunTo(500);
  ASSERT_FALSE(page().puts.empty());
  const web_page::Put first = page().puts.front();
  EXPECT_TRUE(first.first);
  EXPECT_LE(first.at, 1) << "the first picture goes up as soon as it is drawn";
  EXPECT_EQ(page().first_pictures, 1);
  EXPECT_EQ(first.x, 0);
  EXPECT_EQ(first.y, 0);
  EXPECT_EQ(first.w, 1290);
  EXPECT_EQ(first.h, 900);
  EXPECT_EQ(CanvasDiff(*l.screen), "");
  EXPECT_EQ(web_canvas_puts(), static_cast<int>(page().puts.size()));
  EXPECT_EQ(web_shown_picture(), l.screen->frame().Data());
  // A turn: a few rectangles around what moved, and the canvas shows it.
  page().At(600, [] { Key("ArrowRight", "ArrowRight"); });
  l.RunTo(1000);
  EXPECT_FLOAT_EQ(l.lesson.state().PP, 63);
  const auto puts = l.PutsSince(600);
  ASSERT_FALSE(puts.empty());
  long long area = 0;
  for (const auto& p : puts) {
    EXPECT_FALSE(p.first);
    area += 1LL * p.w * p.h;
  }
  EXPECT_LT(area, 1290LL * 900 / 4);
  EXPECT_EQ(CanvasDiff(*l.screen), "");
  EXPECT_EQ(page().first_pictures, 1);
}

// A key wakes the sleeping lesson: its picture is on the canvas at once,
// and a picture held back because the last one is too recent follows within
// a display frame. The pictures come at most one per frame.
TEST(WebPage, KeysAreAnsweredAtOnceAndAPictureWaitsAtMostAFrame) {
  PageLesson l;
  page().At(1010, [] { Key("ArrowRight", "ArrowRight"); });
  page().At(1015, [] { Key("ArrowRight", "ArrowRight"); });
  l.RunTo(1400);
  EXPECT_FLOAT_EQ(l.lesson.state().PP, 66);
  const auto puts = l.PutsSince(1010);
  ASSERT_FALSE(puts.empty());
  EXPECT_LE(puts.front().at, 1011) << "the first key's picture";
  // The second key's picture: after the frame of the first, well before
  // the lesson's idle look at the screen.
  double second = -1;
  for (const auto& p : puts)
    if (p.at > puts.front().at) second = p.at;
  ASSERT_GT(second, 0) << "the second key's picture never came";
  EXPECT_GE(second, puts.front().at + 15);
  EXPECT_LE(second, 1010 + 15 + 2 * page().least_timeout_ms);
  EXPECT_EQ(CanvasDiff(*l.screen), "");
}

// Thirty keys in one task (a stuck key, a script): all are read without
// the lesson handing the thread back between them, and they make few
// pictures, not thirty.
TEST(WebPage, ABurstOfKeysIsReadWithoutSleeping) {
  PageLesson l;
  page().At(1010, [] {
    for (int i = 0; i < 30; ++i) Key("ArrowRight", "ArrowRight");
  });
  double read_all_by = -1;
  page().At(1040, [&] { read_all_by = l.lesson.state().PP; });
  l.RunTo(1400);
  EXPECT_FLOAT_EQ(read_all_by, 60 + 30 * 3);
  EXPECT_LE(l.PutsSince(1010).size(), 12u);
  EXPECT_EQ(CanvasDiff(*l.screen), "");
}

// Keys typed quickly in the morph, which waits for each: every one is read
// as soon as it is there, the morph's steps keep up with them.
TEST(WebPage, TheMorphReadsKeysTypedQuicklyAtOnce) {
  PageLesson l;
  page().At(1010, [] { Key("+", "Equal"); });
  page().At(1100, [] {
    for (int i = 0; i < 5; ++i) Key("+", "Equal");
  });
  double step_at_1120 = -1;
  page().At(1120, [&] { step_at_1120 = l.lesson.state().PPAI; });
  l.RunTo(1500);
  EXPECT_EQ(l.lesson.current(), lesson::Routine::kMorph);
  EXPECT_FLOAT_EQ(step_at_1120, 15);
  EXPECT_EQ(CanvasDiff(*l.screen), "");
}

// Idle, the lesson sleeps until input comes, waking only for a look now and
// then; it puts nothing. "9" draws the same picture again: nothing is put,
// and it goes back to sleep.
TEST(WebPage, TheIdleLessonSleepsUntilInput) {
  PageLesson l;
  page().At(1010, [] { Key("9", "Digit9"); });
  l.RunTo(10000);
  const std::size_t puts = page().puts.size();
  int awake = 0, asleep = 0;
  for (const auto& s : page().sleeps) {
    if (s.at < 1100) continue;
    (s.for_input ? asleep : awake) += 1;
  }
  EXPECT_EQ(awake, 0);
  EXPECT_GE(asleep, 30);
  EXPECT_LE(asleep, 40);  // one look at the screen every 250 ms
  EXPECT_EQ(l.PutsSince(1010).size(), 0u);
  EXPECT_GE(puts, 1u);
}

// A tap (down and up in one task) stamps its dot at once.
TEST(WebPage, APenTapLeavesItsDotAtOnce) {
  PageLesson l;
  page().At(1010, [] {
    web_pointer_at(600.5, 600.5);  // picture pixel (300, 300) at zoom 2
    web_button(1);
    web_button(0);
  });
  int at_1030 = -1;
  page().At(1030, [&] { at_1030 = l.screen->frame().At(300, 300); });
  l.RunTo(1400);
  const int pen = static_cast<int>(l.lesson.state().IROIRO) * 2 + 1;
  EXPECT_EQ(at_1030, pen);
  EXPECT_EQ(web_queued_events(), 0);
  EXPECT_EQ(CanvasDiff(*l.screen), "");
}

// How long the backend hands the thread to the browser at each wait: until
// input (or a look every 250 ms) when nothing can change, a millisecond
// for a brief one, nothing when the lesson has work.
TEST(WebPage, EachWaitSleepsAsLongAsItMay) {
  OnPage p;
  p.screen->Present();  // the first picture: from now on a busy pump may yield
  struct Case {
    Wait wait;
    bool sleeps, for_input;
    int ms;
  } cases[] = {
      {Wait::kNo, false, false, 0},
      {Wait::kBrief, true, false, 1},
      {Wait::kEvent, true, true, 250},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(static_cast<int>(c.wait));
    page().sleeps.clear();
    p.backend->Pump(*p.screen, c.wait);
    ASSERT_EQ(page().sleeps.size(), c.sleeps ? 1u : 0u);
    if (c.sleeps) {
      EXPECT_EQ(page().sleeps[0].for_input, c.for_input);
      EXPECT_EQ(page().sleeps[0].ms, c.ms);
    }
  }
  // A key that comes while the lesson sleeps ends the sleep there.
  page().sleeps.clear();
  const double at = page().now;
  page().At(at + 30, [] { Key("a", "KeyA"); });
  p.backend->Pump(*p.screen, Wait::kEvent);
  ASSERT_EQ(page().sleeps.size(), 1u);
  EXPECT_DOUBLE_EQ(page().sleeps[0].ended, at + 30);
  EXPECT_EQ(p.screen->PollKey(), "a");
}

// The square set-up's pause: 1500 ticks last about 1.5 s although the
// browser runs no timer sooner than 4 ms; a run of ticks after a long gap
// lasts as long as its count again.
TEST(WebPage, TicksLastAMillisecondEachThoughTimersAreSlower) {
  OnPage p;
  p.screen->Present();
  const auto ticks = [&](int n) {
    const double from = page().now;
    for (int i = 0; i < n; ++i) p.screen->PumpEventsTick();
    return page().now - from;
  };
  const double pause = ticks(1500);
  EXPECT_GE(pause, 1500);
  EXPECT_LE(pause, 1500 + 2 * page().least_timeout_ms);
  p.backend->Pump(*p.screen, Wait::kEvent);  // a quarter of a second idle
  const double later = ticks(100);
  EXPECT_GE(later, 100);
  EXPECT_LE(later, 100 + 2 * page().least_timeout_ms);
}

// Pen input held back by one pump goes in at the next without waiting: a
// press and its release reach the lesson in pumps one after another.
TEST(WebPage, HeldBackPenInputDoesNotWait) {
  for (const Wait wait : {Wait::kEvent, Wait::kBrief}) {
    SCOPED_TRACE(static_cast<int>(wait));
    OnPage p;
    p.screen->Present();
    p.backend->PointerAt(20, 20);
    p.backend->Button(true);
    p.backend->Button(false);
    const double at = page().now;
    std::vector<int> looks;
    for (int i = 0; i < 3; ++i) {
      p.backend->Pump(*p.screen, wait);
      looks.push_back(p.screen->MouseButton(0));
    }
    EXPECT_EQ(looks, (std::vector<int>{0, -1, 0}));
    EXPECT_EQ(p.backend->queued(), 0u);
    EXPECT_EQ(page().now, at) << "slept with pen input waiting";
  }
}

// The pointer on the canvas maps onto the picture as it is drawn there:
// window pixels by their centres, the bars and beyond outside the picture,
// fractions of a pixel left of the canvas too. Positions no pointer has
// are ignored.
TEST(WebPage, PointerMapsOntoThePictureAsDrawn) {
  struct Case {
    int width, height;
    double x, y;
    int px, py;
  } cases[] = {
      {1280, 890, 0, 0, 0, 0},
      {1280, 890, 1.99, 1.99, 0, 0},
      {1280, 890, 2, 3, 1, 1},
      {1280, 890, 1279.9, 889.9, 639, 444},
      {1280, 890, 1280, 890, 640, 445},
      {1280, 890, -0.5, -0.25, -1, -1},
      {1290, 900, 5, 5, 0, 0},
      {1290, 900, 4.5, 5, -1, 0},
      {640, 445, 100.5, 200.75, 100, 200},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.width << "x" << c.height << " at " << c.x << "," << c.y);
    OnPage p(c.width, c.height);
    web_pointer_at(c.x, c.y);
    p.backend->Pump(*p.screen, Wait::kNo);
    EXPECT_EQ(p.screen->MousePosition(0), c.px);
    EXPECT_EQ(p.screen->MousePosition(1), c.py);
    // Nothing a pointer reports: the pointer stays, nothing is queued.
    constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
    constexpr double kInf = std::numeric_limits<double>::infinity();
    for (const auto& [x, y] :
         {std::pair{kNaN, 10.0}, {10.0, kNaN}, {kInf, 10.0}, {10.0, -kInf}, {1e300, 1e300}, {-2e9, 10.0}}) {
      web_pointer_at(x, y);
      EXPECT_EQ(web_queued_events(), 0) << x << "," << y;
      p.backend->Pump(*p.screen, Wait::kNo);
      EXPECT_EQ(p.screen->MousePosition(0), c.px);
      EXPECT_EQ(p.screen->MousePosition(1), c.py);
    }
  }
}

// The page keeps from the browser only the keys the lesson reads; the rest
// (F5, Shift, Enter, Tab) stay the browser's. Keys before a screen is
// attached are dropped.
TEST(WebPage, OnlyTheLessonsKeysAreKeptFromTheBrowser) {
  OnPage p;
  struct Case {
    const char* key;
    const char* code;
    int shift;
    unsigned long key_code;
    int kept;
  } cases[] = {
      {"a", "KeyA", 0, 65, 1},
      {"F5", "F5", 0, 116, 0},
      {"Shift", "ShiftLeft", 1, 16, 0},
      {"Enter", "Enter", 0, 13, 0},
      {"Tab", "Tab", 0, 9, 0},
      {"Process", "KeyS", 1, 229, 1},
      {"ArrowLeft", "ArrowLeft", 0, 37, 1},
  };
  std::string queued;
  for (const Case& c : cases) {
    EXPECT_EQ(web_key_down(c.key, c.code, c.shift, c.key_code), c.kept) << c.key;
  }
  EXPECT_EQ(web_queued_events(), 3);
  for (std::string k; !(k = p.screen->PollKey()).empty();) queued += k;
  EXPECT_EQ(queued, std::string("aS") + screen::kLeftCode);
  // A backend with no screen yet drops what comes.
  web_page::Reset();
  screen::WebBackend alone("#picture");
  Key("a", "KeyA");
  EXPECT_EQ(web_queued_events(), 0);
  EXPECT_EQ(web_shown_picture(), nullptr);
}

// The canvas takes the size the page gives, within bounds (a page not laid
// out yet gives 0: the picture at zoom 1), and a new size while the lesson
// runs is painted whole at once.
TEST(WebPage, TheCanvasTakesItsSizeAndIsPaintedWholeAfterAChange) {
  struct Case {
    int width, height, want_width, want_height;
  } cases[] = {
      {1000, 700, 1000, 700}, {0, 0, 640, 445},     {-5, 300, 640, 445},
      {5, 100000, 16, 8192},  {9000, 20, 8192, 20}, {640, 0, 640, 445},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.width << "x" << c.height);
    web_page::Reset();
    web_output_size(c.width, c.height);
    screen::WebBackend b("#picture");
    EXPECT_EQ(page().canvas_width, c.want_width);
    EXPECT_EQ(page().canvas_height, c.want_height);
  }
  PageLesson l;
  l.RunTo(500);
  std::string at_705;
  page().At(700, [] { web_output_size(800, 600); });
  page().At(705, [&] {
    at_705 = page().canvas_width == 800 && page().canvas_height == 600 ? CanvasDiff(*l.screen)
                                                                       : "not resized";
  });
  l.RunTo(1000);
  EXPECT_EQ(at_705, "");
  EXPECT_EQ(page().first_pictures, 1) << "a new size is no first picture";
  // The page asks where the picture will sit in a canvas of a size: as the
  // lesson places it there, width first.
  for (const auto& [w, h] : {std::pair{800, 600}, {1920, 1080}, {300, 900}}) {
    const screen::Viewport v = screen::Viewport::Fit(w, h);
    EXPECT_EQ(web_fit(w, h), v.width * 65536.0 + v.height) << w << "x" << h;
  }
}

// The reader gets the text only when a step is complete (a pump that may
// wait), never the half-printed text of a pump with work to do.
TEST(WebPage, TheReaderGetsOnlyCompleteSteps) {
  OnPage p;
  p.screen->SetTextPos(1, 3);
  p.screen->Print("途中", screen::Separator::kNewline);
  p.backend->Pump(*p.screen, Wait::kNo);
  p.backend->Pump(*p.screen, Wait::kTick);
  EXPECT_TRUE(page().reader_rows.empty());
  p.backend->Pump(*p.screen, Wait::kBrief);
  EXPECT_EQ(page().reader[3], "途中");
  p.screen->SetTextPos(1, 3);
  p.screen->Print("完了", screen::Separator::kNewline);
  p.backend->Pump(*p.screen, Wait::kEvent);
  EXPECT_EQ(page().reader[3], "完了");
}

// The lesson's texts as the reader reads them: the problem, the hint
// questions the hint key prints, and none of them once a redraw took them.
TEST(WebPage, TheReaderReadsTheLessonsTexts) {
  PageLesson l;
  l.RunTo(500);
  const auto trimmed = [](std::string s) {
    while (s.starts_with("\u3000")) s.erase(0, 3);
    return s;
  };
  EXPECT_EQ(page().reader[1], trimmed(texts::kTriangle1));
  EXPECT_EQ(page().reader[3], texts::kTriangle3);
  EXPECT_EQ(page().reader[23], texts::kPenHelp);
  EXPECT_EQ(page().reader[20], "");
  page().At(600, [] { Key("3", "Digit3"); });
  l.RunTo(1000);
  EXPECT_EQ(page().reader[20], texts::kHint1);
  EXPECT_EQ(page().reader[22], texts::kHint3.substr(1));
  page().At(1100, [] { Key("ArrowRight", "ArrowRight"); });
  l.RunTo(1500);
  for (int row : {20, 21, 22}) EXPECT_EQ(page().reader[row], "") << row;
  EXPECT_EQ(page().reader[3], texts::kTriangle3);
}

}  // namespace
