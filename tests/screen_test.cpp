// The screen runtime between the lesson and a backend: text position and
// print separators, the key mapping and queue, the pointer, showing the
// picture only when it changed, and the ways the program ends.
#include <gtest/gtest.h>

#include <deque>
#include <limits>
#include <string>
#include <vector>

#include "screen/headless.h"
#include "screen/keys.h"
#include "screen/screen.h"
#include "screen/viewport.h"
#include "tests/support/support.h"

namespace {

using screen::Headless;
using screen::ProgramEnd;
using screen::Screen;
using screen::Separator;

struct KeyCase {
  const char* typed;
  int key;  // -1: gives nothing
};

TEST(Keys, TypedTextGivesTheLessonsKeys) {
  const KeyCase cases[] = {
      {"a", 'a'},  {"A", 'A'},   {"+", '+'},  {"-", '-'},   {"9", '9'},  {" ", ' '},
      {"~", '~'},  {"Ａ", 'A'},  {"ｓ", 's'}, {"＋", '+'},  {"－", '-'}, {"３", '3'},
      {"　", ' '}, {"～", '~'},  {"！", '!'}, {"あ", -1},   {"漢", -1},  {"", -1},
      {"ab", -1},  {"\x7f", -1}, {"\n", -1},  {"\xff", -1}, {"é", -1},   {"\xe3\x81", -1},
  };
  for (const auto& c : cases) {
    const auto key = screen::KeyOfText(c.typed);
    if (c.key < 0) {
      EXPECT_FALSE(key.has_value()) << c.typed;
    } else {
      ASSERT_TRUE(key.has_value()) << c.typed;
      EXPECT_EQ(*key, c.key) << c.typed;
    }
  }
  EXPECT_EQ(screen::ArrowCode(screen::Arrow::kRight), 28);
  EXPECT_EQ(screen::ArrowCode(screen::Arrow::kLeft), 29);
  EXPECT_EQ(screen::ArrowCode(screen::Arrow::kUp), 30);
  EXPECT_EQ(screen::ArrowCode(screen::Arrow::kDown), 31);
  EXPECT_EQ(Screen::CharOf(30), std::string(1, '\x1e'));
}

TEST(Keys, QueueKeepsOrderAndIsBounded) {
  Headless h;
  Screen s(h);
  EXPECT_EQ(s.PollKey(), "");
  for (int i = 0; i < Screen::kKeyQueue + 10; ++i) s.PushKey(static_cast<char>('A' + i % 26));
  EXPECT_EQ(s.keys_waiting(), Screen::kKeyQueue);
  for (int i = 0; i < Screen::kKeyQueue; ++i) {
    ASSERT_EQ(s.PollKey(), std::string(1, static_cast<char>('A' + i % 26)));
  }
  EXPECT_EQ(s.PollKey(), "");
}

// A flood beyond the queue is cut at its end: the oldest keys stay, in
// order, the newest go; once the lesson has read some there is room again,
// and the ring keeps its order as it wraps round, time and again.
TEST(Keys, AFloodIsCutAtItsEnd) {
  Headless h;
  Screen s(h);
  std::deque<char> kept;  // what the queue must hold, oldest first
  int typed = 0;
  for (int round = 0; round < 5; ++round) {
    SCOPED_TRACE("round " + std::to_string(round));
    // A flood twice the queue's size on top of what still waits.
    for (int i = 0; i < 2 * Screen::kKeyQueue; ++i, ++typed) {
      const char key = static_cast<char>(32 + typed % 95);
      s.PushKey(key);
      if (kept.size() < static_cast<std::size_t>(Screen::kKeyQueue)) kept.push_back(key);
    }
    ASSERT_EQ(s.keys_waiting(), Screen::kKeyQueue);
    // Some read, a different number each round, so the ring wraps anywhere.
    const int read = Screen::kKeyQueue - 1000 * round - 7;
    for (int i = 0; i < read; ++i) {
      ASSERT_EQ(s.PollKey(), std::string(1, kept.front())) << "key " << i;
      kept.pop_front();
    }
    ASSERT_EQ(s.keys_waiting(), static_cast<int>(kept.size()));
  }
  while (!kept.empty()) {
    ASSERT_EQ(s.PollKey(), std::string(1, kept.front()));
    kept.pop_front();
  }
  EXPECT_EQ(s.PollKey(), "");
}

// Keys typed by a keyboard repeating as fast as X allows, a key a
// millisecond, all through the square set-up's pause, and the pause taking
// twice its 1.5 s (a tick sleeps out its millisecond, and a loaded machine
// wakes it late): two keys a tick. Square mode turns the square once for
// every one of them, as for the same presses typed later.
class RepeatingInThePause : public Headless {
 public:
  void Pump(Screen& screen, screen::Wait wait) override {
    if (wait == screen::Wait::kTick) {
      for (int i = 0; i < 2; ++i, ++typed) screen.PushKey(screen::kRightCode);
    }
    Headless::Pump(screen, wait);
  }
  int typed = 0;
};

TEST(Keys, EveryKeyTypedDuringThePauseActs) {
  testing_support::RigOn<RepeatingInThePause> held;
  held.input.Idle();
  held.Run();
  held.input.Keys(testing_support::kToSquares).Idle();
  held.Continue();
  ASSERT_EQ(held.lesson.current(), lesson::Routine::kSquareLesson);
  // The pause ticks 1500 times; square mode's passes tick no more.
  EXPECT_EQ(held.input.typed, 3000);
  EXPECT_EQ(held.screen.keys_waiting(), 0);

  testing_support::Started typed_later;
  typed_later.ToSquares();
  typed_later.Arrows(screen::Arrow::kRight, 3000);
  typed_later.Idle();
  EXPECT_FLOAT_EQ(held.state().PP, 9000);
  EXPECT_EQ(testing_support::Changes(typed_later.state(), held.state()), "");
  std::string where;
  EXPECT_TRUE(testing_support::SamePicture(typed_later.picture(), held.picture(), &where)) << where;
}

TEST(Text, SeparatorsMoveTheTextPosition) {
  Headless h;
  Screen s(h);
  s.SetTextPos(12, 23);
  s.Print("色変更＝４", Separator::kStay);
  EXPECT_EQ(s.column(), 22);  // five full-width characters, ten bytes
  EXPECT_EQ(s.row(), 23);
  s.Print("ab", Separator::kNewline);
  EXPECT_EQ(s.column(), 0);
  EXPECT_EQ(s.row(), 24);
  // Text wraps at the right edge and never leaves the grid.
  s.SetTextPos(78, 3);
  s.Print("ＡＢ", Separator::kStay);
  EXPECT_EQ(s.row(), 4);
  EXPECT_EQ(s.column(), 2);
  s.SetTextPos(1000, 1000);
  s.Print(std::string(400, 'x'), Separator::kNewline);
  EXPECT_LE(s.row(), screen::kRows);
}

// The row below the grid takes the text position but shows nothing, and a
// clear screen puts the text position back at the top left.
TEST(Text, BelowTheGridNothingShowsAndAClearScreenGoesHome) {
  Headless h;
  Screen s(h);
  s.SetTextPos(5, screen::kRows);
  const auto changes = s.picture().Changes();
  s.Print("ab", Separator::kStay);
  EXPECT_EQ(s.row(), screen::kRows);
  EXPECT_EQ(s.picture().Changes(), changes);
  EXPECT_EQ(testing_support::TextDiff(s.picture(), {}), "");
  s.SetTextPos(5, -3);
  EXPECT_EQ(s.row(), 0);
  // Past the right edge: the last column, on the row asked for.
  s.SetTextPos(1000, 7);
  EXPECT_EQ(s.column(), screen::kColumns - 1);
  s.Print("z", Separator::kStay);
  EXPECT_EQ(s.row(), 7);
  EXPECT_EQ(testing_support::TextDiff(s.picture(), {{screen::kColumns - 1, 7, "z", 7}}), "");
  s.SetTextPos(-4, 7);
  EXPECT_EQ(s.column(), 0);
  s.SetTextPos(30, 12);
  s.ClearScreen();
  EXPECT_EQ(s.column(), 0);
  EXPECT_EQ(s.row(), 0);
  s.Print("ＡＢ", Separator::kStay);
  EXPECT_EQ(testing_support::TextDiff(s.picture(), {{0, 0, "ＡＢ", 7}}), "");
}

// A line that wraps onto the next row, printed again as it stands, leaves
// the text position where the first printing did, and both rows whole.
TEST(Text, AWrappedLinePrintedAgainEndsWhereItDid) {
  Headless h;
  Screen s(h);
  const std::string line = "ＡＢＣＤＥＦＧ";  // 14 columns from column 70: wraps
  for (int pass = 0; pass < 3; ++pass) {
    SCOPED_TRACE(pass);
    s.SetTextPos(70, 3);
    s.Print(line, Separator::kStay);
    EXPECT_EQ(s.row(), 4);
    EXPECT_EQ(s.column(), 4);
    s.Print("x", Separator::kNewline);
    EXPECT_EQ(s.row(), 5);
    EXPECT_EQ(s.column(), 0);
  }
  EXPECT_EQ(testing_support::TextDiff(s.picture(), {{70, 3, "ＡＢＣＤＥ", 7}, {0, 4, "ＦＧx", 7}}),
            "");
}

TEST(Text, PrintsInTheTextColourAndRowsZeroToFourStayAboveTheFigureArea) {
  Headless h;
  Screen s(h);
  s.SetColor(15);
  s.SetTextPos(0, 4);
  s.Print(std::string(80, '#'), Separator::kNewline);
  const std::vector<testing_support::Printed> row4 = {{0, 4, std::string(80, '#'), 15}};
  EXPECT_EQ(testing_support::TextDiff(s.picture(), row4), "");
  s.FillBox(0, 70, 639, 399, 0);  // the figure area's clear
  EXPECT_EQ(testing_support::TextDiff(s.picture(), row4), "");
}

// A standing line is printed on every pass over whatever the pupil drew:
// the line and the drawing keep each other.
TEST(Text, StandingLineAndPenDotKeepEachOther) {
  Headless h;
  Screen fresh(h);
  fresh.SetTextPos(12, 23);
  fresh.Print("色変更＝４", Separator::kStay);
  Headless h2;
  Screen s(h2);
  const auto print = [&](int colour) {
    s.SetColor(colour);
    s.SetTextPos(12, 23);
    s.Print("色変更＝４", Separator::kStay);
    EXPECT_EQ(s.column(), 22);
  };
  const auto same_text = [&](const Screen& a, const Screen& b) {
    for (int y = 0; y < screen::kPictureHeight; ++y)
      for (int x = 0; x < screen::kPictureWidth; ++x)
        if (a.picture().TextAt(x, y) != b.picture().TextAt(x, y)) return false;
    return true;
  };
  print(7);
  print(7);
  std::string where;
  EXPECT_TRUE(testing_support::SamePicture(fresh.picture(), s.picture(), &where)) << where;
  // A pen dot across the line, then the line again: both are whole.
  const int row_y = screen::RowTop(23) + 7;
  s.DrawDot(110, row_y * 0.899f, 6, 13);
  const screen::Picture with_dot = s.picture();
  print(7);
  EXPECT_TRUE(same_text(fresh, s));
  for (int y = 0; y < screen::kPictureHeight; ++y)
    for (int x = 0; x < screen::kPictureWidth; ++x)
      ASSERT_EQ(s.picture().GraphicAt(x, y), with_dot.GraphicAt(x, y)) << x << "," << y;
  EXPECT_GT(testing_support::Count(s.picture(), 13), 100);  // shown between the strokes
  // The same text in another colour is printed anew.
  print(15);
  EXPECT_EQ(testing_support::Count(s.picture(), 7), 0);
  print(7);
  EXPECT_TRUE(same_text(fresh, s));
  // Other text over part of it, then the line again.
  s.SetTextPos(14, 23);
  s.Print("ab", Separator::kStay);
  EXPECT_FALSE(same_text(fresh, s));
  print(7);
  EXPECT_TRUE(same_text(fresh, s));
}

TEST(Text, LabelDrawnAgainInBlackErasesIt) {
  Headless h;
  Screen s(h);
  s.DrawLine(0, 280, 639, 280, 15);
  const screen::Picture before = s.picture();
  s.DrawLabel(350, 270, "Ａ", 15);
  EXPECT_FALSE(testing_support::SamePicture(before, s.picture()));
  s.DrawLabel(350, 270, "Ａ", 0);
  // The line under the label lost the dots the label covered; elsewhere the
  // picture is as before.
  int differ = 0;
  for (int y = 0; y < screen::kPictureHeight; ++y)
    for (int x = 0; x < screen::kPictureWidth; ++x)
      if (before.At(x, y) != s.picture().At(x, y)) {
        ++differ;
        EXPECT_EQ(before.At(x, y), 15);
      }
  EXPECT_LT(differ, 16);
  // Labels far off the plane write nothing.
  const screen::Picture erased = s.picture();
  const auto changes = erased.Changes();
  s.DrawLabel(std::numeric_limits<float>::max(), -1e30f, "Ａ", 15);
  s.DrawLabel(-1e9f, 1e9f, "Ａ", 15);
  s.DrawLabel(std::numeric_limits<float>::quiet_NaN(), 100, "Ａ", 15);
  std::string where;
  EXPECT_TRUE(testing_support::SamePicture(erased, s.picture(), &where)) << where;
  EXPECT_EQ(s.picture().Changes(), changes);
}

TEST(Mouse, PointerIsSixteenBitAndButtonsAreMinusOneWhileDown) {
  Headless h;
  Screen s(h);
  s.SetPointer(100, 100);
  EXPECT_EQ(s.MousePosition(0), 100);
  EXPECT_EQ(s.MousePosition(1), 100);
  s.SetPointer(1L << 40, -(1L << 40));
  EXPECT_EQ(s.MousePosition(0), 32767);
  EXPECT_EQ(s.MousePosition(1), -32768);
  EXPECT_EQ(s.MouseButton(0), 0);
  s.SetButton(0, true);
  EXPECT_EQ(s.MouseButton(0), -1);
  EXPECT_EQ(s.MouseButton(1), 0);
  s.SetButton(1, true);
  s.SetButton(0, false);
  EXPECT_EQ(s.MouseButton(0), 0);
  EXPECT_EQ(s.MouseButton(1), -1);
  EXPECT_EQ(s.MouseButton(7), 0);
}

// The backend sees a picture only when the lesson calls it complete, and
// only when it changed since the last one.
TEST(Pump, ShowsOnlyCompletePicturesThatChanged) {
  Headless h;
  h.Idle(5);
  Screen s(h);
  s.SetTextPos(1, 1);
  s.Print("途中", Separator::kNewline);
  s.PumpEvents();
  EXPECT_EQ(h.shows(), 0);  // half drawn: not shown
  s.Present();
  EXPECT_EQ(h.shows(), 1);
  EXPECT_EQ(h.shown().At(0, 0), s.picture().At(0, 0));
  s.SetTextPos(1, 1);
  s.Print("同じ", Separator::kNewline);
  s.PumpEvents();
  EXPECT_EQ(h.shows(), 1);
  s.Present();
  EXPECT_EQ(h.shows(), 2);
  for (int i = 0; i < 3; ++i) {
    s.SetTextPos(1, 1);
    s.Print("同じ", Separator::kNewline);  // the same text again
    s.Present();
    s.PumpEvents();
  }
  EXPECT_EQ(h.shows(), 2);
  for (int y = 0; y < screen::kPictureHeight; ++y)
    for (int x = 0; x < screen::kPictureWidth; ++x)
      ASSERT_EQ(h.shown().At(x, y), s.picture().At(x, y)) << x << "," << y;
}

// A press and release between two looks still count as one press.
TEST(Mouse, QuickClickCountsForOneLook) {
  Headless h;
  Screen s(h);
  s.SetButton(0, true);
  s.SetButton(0, false);
  EXPECT_EQ(s.MouseButton(0), -1);
  EXPECT_EQ(s.MouseButton(0), 0);
  s.SetButton(1, true);
  EXPECT_EQ(s.MouseButton(1), -1);
  EXPECT_EQ(s.MouseButton(1), -1);  // held: down on every look
}

}  // namespace
