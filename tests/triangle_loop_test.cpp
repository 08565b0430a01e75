// Triangle mode as a pupil uses it: the keys of the loop, the redraw, the
// hint triangle, the restart and the end, and the marker pen.
#include <gtest/gtest.h>

#include <functional>

#include "tests/support/support.h"

namespace {

using screen::Arrow;
using testing_support::ColourAt;
using testing_support::Count;
using testing_support::Near;
using testing_support::SamePicture;
using testing_support::Started;
using testing_support::TextDiff;
using Why = screen::ProgramEnd::Why;

struct KeyCase {
  std::string key;
  bool redraws;
  std::function<bool(const lesson::State&)> changed;  // null: nothing changes
};

TEST(TriangleKeys, WhichKeysRedrawAndWhatTheyChange) {
  using S = lesson::State;
  const KeyCase cases[] = {
      {"a", true, [](const S& s) { return s.AA == 1; }},
      {"A", true, [](const S& s) { return s.AA == 1; }},
      {"S", true, [](const S& s) { return s.SS == 1; }},
      {"s", true, [](const S& s) { return s.SS == 1; }},
      {"D", true, [](const S& s) { return s.DD == 0; }},
      {"d", true, [](const S& s) { return s.DD == 0; }},
      {"T", true, [](const S& s) { return s.TT == 1; }},
      {"t", true, [](const S& s) { return s.TT == 1; }},
      {"→", true, [](const S& s) { return s.PP == 63 && s.PP1 == 63 && s.PP2 == 0; }},
      {"←", true, [](const S& s) { return s.PP == 57 && s.PP1 == 57 && s.PP2 == 0; }},
      {"↑", true, [](const S& s) { return s.PP == 60 && s.PP1 == 63 && s.PP2 == 3; }},
      {"↓", true, [](const S& s) { return s.PP == 60 && s.PP1 == 57 && s.PP2 == -3; }},
      {"4", false, [](const S& s) { return s.IROIRO == 5; }},
      {"5", false, [](const S& s) { return s.HANKEI == 4; }},
      {"6", false, [](const S& s) { return s.HANKEI == 2; }},
      {"3", false, nullptr},
      {"Ａ", true, [](const S& s) { return s.AA == 1; }},  // full-width form
      {"-", false, nullptr},
      {"2", false, nullptr},
      {"0", false, nullptr},
      {"x", false, nullptr},
      {"B", false, nullptr},
      {" ", false, nullptr},
      {"あ", false, nullptr},
      {"漢", false, nullptr},
      {"\xff", false, nullptr},
      {"", false, nullptr},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE("key " + c.key);
    Started r;
    const lesson::State before = r.state();
    r.MarkFigureArea();
    r.Play(c.key);
    EXPECT_EQ(r.Redrawn(), c.redraws);
    EXPECT_EQ(r.lesson.current(), lesson::Routine::kTriangleLoop);
    if (c.changed) {
      EXPECT_TRUE(c.changed(r.state()));
    } else {
      EXPECT_EQ(testing_support::Changes(before, r.state()), "");
    }
  }
}

TEST(TriangleKeys, ArrowsTurnTriangleADE) {
  Started r;
  r.Play("→");
  // Clockwise on the screen: D moves down from (440, 280).
  EXPECT_GT(r.state().DY, 280);
  EXPECT_TRUE(Near(r.picture(), r.state().DX, r.state().DY, 15));
  r.Play("←");
  r.Play("←");
  EXPECT_LT(r.state().DY, 280);
  // D and E stay on the ellipse of half-axes 90 and 80.91 around A.
  for (int i = 0; i < 40; ++i) {
    r.Play("→");
    const double dx = (r.state().DX - 350) / 90.0, dy = (r.state().DY - 280) / 80.91;
    ASSERT_NEAR(dx * dx + dy * dy, 1.0, 1e-3);
  }
}

TEST(TriangleKeys, TwentyUpPressesBringTheHintTriangleOntoABD) {
  Started r;
  for (int i = 0; i < 20; ++i) r.input.Press(Arrow::kUp);
  r.Idle();
  const auto& s = r.state();
  EXPECT_FLOAT_EQ(s.PP2, 60);
  EXPECT_NEAR(s.CX1, s.BX, 0.01);
  EXPECT_NEAR(s.CY1, s.BY, 0.01);
  EXPECT_NEAR(s.EX1, s.DX, 0.01);
  EXPECT_NEAR(s.EY1, s.DY, 0.01);
  // The hint's side A-C1 in colour 9 now lies over side AB.
  EXPECT_EQ(ColourAt(r.picture(), 300, 202.15), 9);
  // A turn of ADE drops the hint turn, and its redraw shows no hint.
  r.Play("→");
  EXPECT_FLOAT_EQ(r.state().PP2, 0);
  EXPECT_NE(ColourAt(r.picture(), 300, 202.15), 9);
}

TEST(TriangleKeys, AFullTurnGivesTheStartingPictureAgain) {
  Started start;
  Started r;
  r.input.Press(Arrow::kRight, 120).Idle();
  r.Continue();
  EXPECT_FLOAT_EQ(r.state().PP, 420);
  std::string where;
  EXPECT_TRUE(SamePicture(start.picture(), r.picture(), &where)) << where;
}

TEST(TriangleKeys, OutlinesAndJoiningSegmentsToggleIndependently) {
  Started r;
  r.Play("a");
  EXPECT_GT(Count(r.picture(), 13), 200);
  EXPECT_EQ(Count(r.picture(), 11), 0);
  r.Play("S");
  EXPECT_GT(Count(r.picture(), 13), 200);
  EXPECT_GT(Count(r.picture(), 11), 200);
  r.Play("A");
  EXPECT_EQ(Count(r.picture(), 13), 0);
  EXPECT_GT(Count(r.picture(), 11), 200);
  // Outline ABD in 11 covers BD, so the joining segments show best without it.
  r.Play("s");
  const int joining = Count(r.picture(), 9);
  EXPECT_GT(joining, 350);
  r.Play("D");
  EXPECT_EQ(Count(r.picture(), 9), 0);
  r.Play("d");
  EXPECT_EQ(Count(r.picture(), 9), joining);
}

TEST(TriangleKeys, KeyHelpLinesShowWhileTIsOn) {
  namespace texts = testing_support::texts;
  Started r;
  ASSERT_EQ(TextDiff(r.picture(), texts::TriangleStart()), "");
  // The first key help line is printed over the "+" line on row 4, whose
  // tail stays; the second stands on row 5.
  const auto row4 = texts::TriangleStart() +
                    std::vector<testing_support::Printed>{{1, 4, texts::kKeyHelp4, 7}};
  r.Play("T");
  EXPECT_EQ(TextDiff(r.picture(),
                     row4 + std::vector<testing_support::Printed>{{1, 5, texts::kKeyHelp5, 7}}),
            "");
  // The redraw removes row 5, which lies in the figure area, and the pass
  // after it prints no key help; row 4 stays as it was last printed.
  r.Play("t");
  EXPECT_EQ(TextDiff(r.picture(), row4), "");
  r.Play("x");
  EXPECT_EQ(TextDiff(r.picture(), row4), "");
}

TEST(TriangleKeys, HintKeyPrintsInWhiteAndLaterTextStaysWhite) {
  namespace texts = testing_support::texts;
  using Lines = std::vector<testing_support::Printed>;
  Started r;
  r.Play("3");
  const auto& p = r.picture();
  // The three questions at column 5 of rows 20 to 22 in white, and the pen
  // help line, printed on every pass, white too.
  EXPECT_EQ(TextDiff(p, texts::TriangleStart(7, 15) + texts::TriangleHints()), "");
  EXPECT_EQ(r.screen.text_colour(), 15);
  // "T" redraws (the questions in the figure area go) and the key help
  // comes out white.
  r.Play("T");
  EXPECT_EQ(TextDiff(p, texts::TriangleStart(7, 15) +
                            Lines{{1, 4, texts::kKeyHelp4, 15}, {1, 5, texts::kKeyHelp5, 15}}),
            "");
  // After a restart the first two problem lines follow the colour in force;
  // the rest are in 7 again.
  r.Play("9");
  EXPECT_EQ(TextDiff(p, texts::TriangleStart(15, 7)), "");
}

TEST(TriangleKeys, RestartFromAnyStateGivesTheStartingScreen) {
  Started start;
  Started r;
  r.input.Press(Arrow::kRight, 7).Press(Arrow::kUp, 4).Keys("aSDT4456");
  r.input.Move(500, 300).Button(0, true).Idle(3).Move(30, 20).Idle(2).Button(0, false);
  r.input.Keys("9").Idle();
  r.Continue();
  std::string where;
  EXPECT_TRUE(SamePicture(start.picture(), r.picture(), &where)) << where;
  const auto& s = r.state();
  EXPECT_FLOAT_EQ(s.PP, 60);
  EXPECT_FLOAT_EQ(s.PP2, 0);
  EXPECT_FLOAT_EQ(s.AA + s.SS + s.TT, 0);
  EXPECT_FLOAT_EQ(s.DD, 1);
  EXPECT_FLOAT_EQ(s.IROIRO, 4);
  EXPECT_FLOAT_EQ(s.HANKEI, 3);
}

TEST(TriangleKeys, OneEndsTheProgramAtOnce) {
  Started r;
  r.input.Keys("aT1").Idle(5);
  EXPECT_EQ(r.Continue(), Why::kEndKey);
  EXPECT_FALSE(r.input.done());  // the passes after "1" never ran
}

TEST(TriangleKeys, PlusHandsOverToTheMorphWithStepZero) {
  Started r;
  r.input.Press(Arrow::kRight, 2).Keys("+");
  r.Continue();
  EXPECT_EQ(r.lesson.current(), lesson::Routine::kMorph);
  EXPECT_FLOAT_EQ(r.state().PPAI, 0);
  EXPECT_FLOAT_EQ(r.state().PP, 66);
}

// --- The marker pen.

TEST(Pen, DotIsCentredUnderThePointer) {
  Started r;
  r.input.Move(100, 100).Button(0, true).Idle().Button(0, false).Idle();
  r.Continue();
  EXPECT_FLOAT_EQ(r.state().XICHI, 100);
  EXPECT_NEAR(r.state().YICHI, 89.9, 1e-4);
  EXPECT_FLOAT_EQ(r.state().LMOUSE, 0);
  const auto& p = r.picture();
  EXPECT_EQ(p.At(100, 100), 9);  // pixel (100, 100) is under the pointer
  EXPECT_EQ(p.At(97, 100), 9);
  EXPECT_EQ(p.At(103, 100), 9);
  EXPECT_EQ(p.At(100, 97), 9);
  EXPECT_EQ(p.At(100, 103), 9);
  EXPECT_EQ(p.At(104, 100), 0);
  EXPECT_EQ(p.At(100, 104), 0);
}

TEST(Pen, DraggingDrawsATrailAndTheRightButtonDoesNothing) {
  Started r;
  r.input.Button(1, true).Move(500, 350).Idle(3).Button(1, false);
  r.input.Move(480, 380).Button(0, true);
  for (int x = 480; x <= 600; x += 6) r.input.Move(x, 380).Idle();
  r.input.Button(0, false).Move(600, 420).Idle(3);
  r.Continue();
  const auto& p = r.picture();
  EXPECT_EQ(p.At(500, 350), 0);
  for (int x = 480; x <= 600; x += 6) EXPECT_EQ(p.At(x, 380), 9) << x;
  EXPECT_EQ(p.At(600, 420), 0);
}

TEST(Pen, ColourKeyStepsThroughSevenColours) {
  Started r;
  const int expected[] = {11, 13, 15, 3, 5, 7, 9, 11};
  int x = 20;
  for (int colour : expected) {
    SCOPED_TRACE(colour);
    r.input.Keys("4").Move(x, 420).Button(0, true).Idle().Button(0, false).Idle();
    r.Continue();
    EXPECT_GE(r.state().IROIRO, 1);
    EXPECT_LE(r.state().IROIRO, 7);
    EXPECT_EQ(r.picture().At(x, 420), colour);
    x += 30;
  }
}

TEST(Pen, RadiusStaysBetweenOneAndTen) {
  Started r;
  r.input.Keys(std::string(12, '5')).Idle();
  r.Continue();
  EXPECT_FLOAT_EQ(r.state().HANKEI, 10);
  r.input.Move(300, 400).Button(0, true).Idle().Button(0, false).Idle();
  r.Continue();
  EXPECT_EQ(r.picture().At(310, 400), 9);
  EXPECT_EQ(r.picture().At(311, 400), 0);
  r.input.Keys(std::string(15, '6')).Idle();
  r.Continue();
  EXPECT_FLOAT_EQ(r.state().HANKEI, 1);
}

TEST(Pen, DotsInTheFigureAreaVanishAtTheNextRedraw) {
  Started r;
  r.input.Move(600, 420).Button(0, true).Idle().Move(600, 30).Idle().Button(0, false);
  r.Idle();
  EXPECT_EQ(r.picture().At(600, 420), 9);
  EXPECT_EQ(r.picture().At(600, 30), 9);
  r.Play("4");  // no redraw
  EXPECT_EQ(r.picture().At(600, 420), 9);
  r.Play("a");
  EXPECT_EQ(r.picture().At(600, 420), 0);
  EXPECT_EQ(r.picture().At(600, 30), 9);  // above the figure area
  // A dot stamped on the pass of a redraw key goes with that redraw.
  r.input.Move(620, 420).Button(0, true).Keys("A").Button(0, false).Idle();
  r.Continue();
  EXPECT_EQ(r.picture().At(620, 420), 0);
}

TEST(Pen, PointerFarOutsideThePlaneWritesNothingOutside) {
  Started r;
  const long far[][2] = {{-32768, -32768}, {32767, 32767}, {-1, 444},
                         {639, 445},       {1L << 40, 5},  {5, -(1L << 40)}};
  r.input.Keys(std::string(7, '5')).Button(0, true);
  for (const auto& f : far) r.input.Move(f[0], f[1]).Idle();
  r.input.Button(0, false).Idle();
  r.Continue();
  // Only the dots at the edges reach the picture.
  EXPECT_EQ(r.picture().At(0, 444), 9);
  EXPECT_EQ(r.picture().At(639, 444), 9);
}

}  // namespace
