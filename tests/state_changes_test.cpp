// What every key of every mode, and every hand-over between the modes, does
// to the lesson state: each case runs one routine of the lesson (one pass of
// a loop with its redraw, or one set-up) and compares every lesson number
// before and after it. The numbers a case names must come out as it says;
// every other number must keep its value to the bit.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <functional>
#include <string>
#include <type_traits>
#include <vector>

#include "tests/support/support.h"

namespace {

using lesson::kDegree;
using lesson::Routine;
using lesson::State;
using screen::Arrow;
using testing_support::NumberField;
using testing_support::NumberFields;
using testing_support::Started;

// What one routine does to one lesson number.
struct Effect {
  enum Kind { kIs, kNear, kCopy } kind;
  const char* name;
  double value = 0;            // kIs: the value as stored; kNear: within 0.01
  const char* from = nullptr;  // kCopy: the number it takes, as it was before
};
Effect Is(const char* name, double value) { return {Effect::kIs, name, value}; }
Effect Near(const char* name, double value) { return {Effect::kNear, name, value}; }
Effect Copy(const char* name, const char* from) { return {Effect::kCopy, name, 0, from}; }
using Effects = std::vector<Effect>;
Effects operator+(Effects a, const Effects& b) {
  a.insert(a.end(), b.begin(), b.end());
  return a;
}

// The angle in radians as the lesson stores it.
double Radians(double degrees) { return static_cast<float>(degrees * kDegree); }

// A point at distance r and angle theta (degrees, clockwise on the screen)
// from A = (350, 280): the placement rule every figure follows.
Effects Placed(const char* x, const char* y, double r, double theta) {
  const double phi = Radians(theta);
  return {Near(x, 350 + r * std::cos(phi)), Near(y, 280 + r * std::sin(phi) * 0.899)};
}

// Triangles ABC and ADE with ADE at turn pp, as a redraw leaves them.
Effects TriangleFigure(double pp) {
  return Placed("BX", "BY", 200, 240) + Placed("CX", "CY", 200, 180) +
         Placed("DX", "DY", 90, pp - 60) + Placed("EX", "EY", 90, pp + 240) +
         Effects{Is("PAI", Radians(pp - 60))};
}

// Squares ABCD and AEFG with AEFG at turn pp, as a redraw leaves them.
Effects SquareFigure(double pp) {
  return Placed("BX", "BY", 200, 270) + Effects{Near("CX", 150), Near("CY", 100.2)} +
         Placed("EX", "EY", 90, pp) + Placed("GX", "GY", 90, pp - 90) +
         Placed("FX", "FY", 90 * std::sqrt(2.0), pp - 45) + Effects{Is("PAI", Radians(pp - 45))};
}

bool SameBits(float a, float b) { return std::memcmp(&a, &b, sizeof a) == 0; }

const NumberField* FieldNamed(const std::string& name) {
  for (const NumberField& f : NumberFields())
    if (name == f.name) return &f;
  return nullptr;
}

// Every lesson number of `after` against `before` and the effects.
void ExpectEffects(const State& before, const State& after, const Effects& effects) {
  for (const Effect& e : effects) {
    EXPECT_NE(FieldNamed(e.name), nullptr) << "no lesson number " << e.name;
    if (e.kind == Effect::kCopy) {
      EXPECT_NE(FieldNamed(e.from), nullptr) << "no lesson number " << e.from;
    }
  }
  for (const NumberField& f : NumberFields()) {
    const float was = (before.*f.field).value(), is = (after.*f.field).value();
    const Effect* effect = nullptr;
    for (const Effect& e : effects)
      if (std::string(e.name) == f.name) effect = &e;
    if (effect == nullptr) {
      EXPECT_TRUE(SameBits(was, is)) << f.name << " changed from " << was << " to " << is;
      continue;
    }
    switch (effect->kind) {
      case Effect::kIs:
        EXPECT_TRUE(SameBits(is, static_cast<float>(effect->value)))
            << f.name << " is " << is << ", not " << static_cast<float>(effect->value);
        break;
      case Effect::kNear: EXPECT_NEAR(is, effect->value, 0.01) << f.name; break;
      case Effect::kCopy: {
        const NumberField* from = FieldNamed(effect->from);
        if (from == nullptr) break;
        EXPECT_TRUE(SameBits(is, (before.*from->field).value()))
            << f.name << " is " << is << ", not " << effect->from << " = "
            << (before.*from->field).value();
        break;
      }
    }
  }
}

// Runs one routine of the lesson from where it stands, and the last stage
// of the square redraw with it; the routine that comes next.
Routine StepOnce(Started& r, Routine routine) {
  Routine next = routine;
  try {
    next = r.lesson.Step(routine);
    if (next == Routine::kSquareLabels) next = r.lesson.Step(next);
  } catch (const screen::ProgramEnd&) {
    ADD_FAILURE() << "the program ended";
  }
  return next;
}

// Input for one pass: a typed character, an arrow written "→", "←", "↑" or
// "↓", or "click" for the left button pressed at (100, 100) and released.
void Input(Started& r, const std::string& key) {
  if (key == "click") {
    r.input.Move(100, 100).Button(0, true).Idle().Button(0, false);
  } else if (key == "→") {
    r.input.Press(Arrow::kRight);
  } else if (key == "←") {
    r.input.Press(Arrow::kLeft);
  } else if (key == "↑") {
    r.input.Press(Arrow::kUp);
  } else if (key == "↓") {
    r.input.Press(Arrow::kDown);
  } else {
    r.input.Type(key);
  }
}

struct KeyCase {
  const char* name;
  std::vector<std::string> before;  // keys that bring the lesson to the state
  std::string key;
  Effects effects;
  bool redraws = false;
};

// Plays `before` in the mode, then one pass with the key, and checks it.
void ExpectKeyCases(Routine mode, const std::function<void(Started&)>& enter,
                    const std::vector<KeyCase>& cases) {
  for (const KeyCase& c : cases) {
    SCOPED_TRACE(c.name);
    Started r;
    enter(r);
    for (const std::string& k : c.before) {
      Input(r, k);
      if (mode != Routine::kMorph) r.input.Idle();
      r.Continue();
    }
    ASSERT_EQ(r.lesson.current(), mode);
    r.MarkFigureArea();
    const State before = r.state();
    Input(r, c.key);
    EXPECT_EQ(StepOnce(r, mode), mode);
    ExpectEffects(before, r.state(), c.effects);
    if (mode != Routine::kMorph) {
      EXPECT_EQ(r.Redrawn(), c.redraws);
    }
  }
}

// --- Triangle mode: each key of the loop, from the starting figure.

TEST(StateChanges, EveryKeyOfTriangleMode) {
  const Effects figure = TriangleFigure(60);
  const Effects hint_up = {Is("PP1", 63), Is("PP2", 3), Is("PAI5", Radians(183))};
  const std::vector<KeyCase> cases = {
      // The switches, on from the set-up's values and off again by the
      // other case of the letter.
      {"a", {}, "a", figure + Effects{Is("AA", 1)}, true},
      {"A after a", {"a"}, "A", figure + Effects{Is("AA", 0)}, true},
      {"S", {}, "S", figure + Effects{Is("SS", 1)}, true},
      {"s after S", {"S"}, "s", figure + Effects{Is("SS", 0)}, true},
      {"d", {}, "d", figure + Effects{Is("DD", 0)}, true},
      {"D after d", {"d"}, "D", figure + Effects{Is("DD", 1)}, true},
      {"T", {}, "T", figure + Effects{Is("TT", 1)}, true},
      {"t after T", {"T"}, "t", figure + Effects{Is("TT", 0)}, true},
      // Left and right turn ADE and drop the hint turn.
      {"→ after ↑",
       {"↑"},
       "→",
       TriangleFigure(63) + Effects{Is("PP", 63), Is("PP1", 63), Is("PP2", 0)},
       true},
      {"← after ↑",
       {"↑"},
       "←",
       TriangleFigure(57) + Effects{Is("PP", 57), Is("PP1", 57), Is("PP2", 0)},
       true},
      // Up and down turn only the hint triangle ACE: C1 and E1 are C and E
      // turned by PP2.
      {"↑",
       {},
       "↑",
       figure + hint_up + Placed("CX1", "CY1", 200, 183) + Placed("EX1", "EY1", 90, 303),
       true},
      {"↓ after ↑",
       {"↑"},
       "↓",
       figure + Effects{Is("PP1", 60), Is("PP2", 0), Is("PAI5", Radians(180))} +
           Placed("CX1", "CY1", 200, 180) + Placed("EX1", "EY1", 90, 300),
       true},
      // Keys that change no number.
      {"3", {}, "3", {}},
      {"x", {}, "x", {}},
      {"-", {}, "-", {}},
      {"2", {}, "2", {}},
  };
  ExpectKeyCases(
      Routine::kTriangleLoop, [](Started&) {}, cases);
}

// The pen, the same in both lessons: the colour steps 4 -> 5, and 7 -> 8 -> 1
// within one pass; the radius stays within 1 to 10; a pass with the left
// button down stamps a dot under the pointer (and clears the button sample
// again). No pen key redraws.
TEST(StateChanges, EveryPenKeyInBothLessons) {
  const std::vector<KeyCase> cases = {
      {"4", {}, "4", {Is("IROIRO", 5)}},
      {"4 at colour step 7", {"4", "4", "4"}, "4", {Is("IROIRO", 1)}},
      {"5", {}, "5", {Is("HANKEI", 4)}},
      {"5 at radius 10", std::vector<std::string>(7, "5"), "5", {}},
      {"6", {}, "6", {Is("HANKEI", 2)}},
      {"6 at radius 1", {"6", "6"}, "6", {}},
      {"click",
       {},
       "click",
       {Is("XICHI", 100), Is("YICHI", 100 * static_cast<double>(lesson::kVertical))}},
  };
  {
    SCOPED_TRACE("triangle mode");
    ExpectKeyCases(
        Routine::kTriangleLoop, [](Started&) {}, cases);
  }
  {
    SCOPED_TRACE("square mode");
    ExpectKeyCases(Routine::kSquareLesson, &Started::ToSquares, cases);
  }
}

// "+" sets the morph step to 0, wherever the last morph left it, and hands
// over without changing anything else: the hint turn and the switches stay
// for MorphToSquares.
TEST(StateChanges, PlusInTriangleModeStartsTheMorphAtStepZero) {
  Started r;
  r.Keys("+-");  // into the morph and straight back: PPAI is -3 now
  r.Idle();
  ASSERT_EQ(r.lesson.current(), Routine::kTriangleLoop);
  ASSERT_FLOAT_EQ(r.state().PPAI, -3);
  r.Play("a");
  r.Play("↑");
  const State before = r.state();
  r.input.Type("+");
  EXPECT_EQ(StepOnce(r, Routine::kTriangleLoop), Routine::kMorphToSquares);
  ExpectEffects(before, r.state(), {Is("PPAI", 0)});
}

// --- The morph: each key at step 15, where every step and turn is free.

TEST(StateChanges, EveryKeyOfTheMorph) {
  // At step 15 with PP = 60, G lies at PP + 240 - PPAI = 285 degrees. The
  // hint triangle is ADG turned by PP2: D1 at 180 + PP2, E1 at 285 + PP2.
  const auto hint_turned = [](double pp2) {
    return Effects{Is("PP2", pp2), Is("PAI5", Radians(180 + pp2)), Is("PAI", Radians(105 + pp2))} +
           Placed("DX1", "DY1", 200, 180 + pp2) + Placed("EX1", "EY1", 90, 285 + pp2);
  };
  const std::vector<KeyCase> cases = {
      // "+" and "-" step by IN and drop the hint turn; right and left act
      // as they do.
      {"+ after ↑", {"↑"}, "+", {Is("PPAI", 18), Is("PP2", 0)}},
      {"→ after ↑", {"↑"}, "→", {Is("PPAI", 18), Is("PP2", 0)}},
      {"- after ↑", {"↑"}, "-", {Is("PPAI", 12), Is("PP2", 0)}},
      {"← after ↑", {"↑"}, "←", {Is("PPAI", 12), Is("PP2", 0)}},
      // The outline switches, on and off by either case of the letter.
      {"a", {}, "a", {Is("AA", 1)}},
      {"A after a", {"a"}, "A", {Is("AA", 0)}},
      {"A", {}, "A", {Is("AA", 1)}},
      {"s", {}, "s", {Is("SS", 1)}},
      {"S after s", {"s"}, "S", {Is("SS", 0)}},
      // Up and down turn the hint triangle ADG (PP1 is not the morph's).
      {"↑", {}, "↑", hint_turned(3)},
      {"↓", {}, "↓", hint_turned(-3)},
      {"↑ after ↑", {"↑"}, "↑", hint_turned(6)},
      // Keys without a meaning here change nothing.
      {"1", {}, "1", {}},
      {"9", {}, "9", {}},
      {"3", {}, "3", {}},
      {"D", {}, "D", {}},
      {"T", {}, "T", {}},
      {"4", {}, "4", {}},
      {"5", {}, "5", {}},
  };
  ExpectKeyCases(
      Routine::kMorph, [](Started& r) { r.Keys("++++++"); }, cases);
}

// The morph compares keys after turning right and left into "+" and "-".
TEST(StateChanges, MorphReadsRightAndLeftAsPlusAndMinus) {
  const struct {
    Arrow arrow;
    const char* as;
  } cases[] = {{Arrow::kRight, "+"}, {Arrow::kLeft, "-"}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.as);
    Started r;
    r.Keys("+++");
    r.input.Press(c.arrow);
    StepOnce(r, Routine::kMorph);
    EXPECT_EQ(r.state().A, c.as);
  }
}

// Where a key leaves the morph step decides where the morph goes.
TEST(StateChanges, MorphStepDecidesTheNextRoutine) {
  const struct {
    const char* name;
    std::string keys;  // from triangle mode, the last one stepped alone
    Routine next;
  } cases[] = {
      {"- at step 0", "+-", Routine::kTriangleLesson},
      {"- at step 3", "++-", Routine::kMorph},
      {"+ at step 24", std::string(10, '+'), Routine::kMorph},
      {"+ at step 27", testing_support::kToSquares, Routine::kSquareSetUp},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Started r;
    r.Keys(c.keys.substr(0, c.keys.size() - 1));
    ASSERT_EQ(r.lesson.current(), Routine::kMorph);
    r.input.Type(c.keys.substr(c.keys.size() - 1));
    EXPECT_EQ(StepOnce(r, Routine::kMorph), c.next);
  }
}

// --- Square mode: each key of the loop, from the squares at PP = 0.

TEST(StateChanges, EveryKeyOfSquareMode) {
  const Effects figure = SquareFigure(0);
  const std::vector<KeyCase> cases = {
      {"a", {}, "a", figure + Effects{Is("AA", 1)}, true},
      {"A after a", {"a"}, "A", figure + Effects{Is("AA", 0)}, true},
      {"A", {}, "A", figure + Effects{Is("AA", 1)}, true},
      {"S", {}, "S", figure + Effects{Is("SS", 1)}, true},
      {"s after S", {"S"}, "s", figure + Effects{Is("SS", 0)}, true},
      {"s", {}, "s", figure + Effects{Is("SS", 1)}, true},
      // Right and left turn AEFG and drop the hint turn.
      {"→ after ↑", {"↑"}, "→", SquareFigure(3) + Effects{Is("PP", 3), Is("PP1", 3), Is("PP2", 0)}, true},
      {"← after ↑",
       {"↑"},
       "←",
       SquareFigure(-3) + Effects{Is("PP", -3), Is("PP1", -3), Is("PP2", 0)},
       true},
      // Up and down turn only the hint triangle DAG: C1 is D and E1 is G
      // turned by PP2.
      {"↑",
       {},
       "↑",
       figure + Effects{Is("PP1", 3), Is("PP2", 3), Is("PAI5", Radians(183))} +
           Placed("CX1", "CY1", 200, 183) + Placed("EX1", "EY1", 90, 273),
       true},
      {"↓",
       {},
       "↓",
       figure + Effects{Is("PP1", -3), Is("PP2", -3), Is("PAI5", Radians(177))} +
           Placed("CX1", "CY1", 200, 177) + Placed("EX1", "EY1", 90, 267),
       true},
      // Keys that change no number, "+", "D" and "T" among them.
      {"3", {}, "3", {}},
      {"+", {}, "+", {}},
      {"D", {}, "D", {}},
      {"T", {}, "T", {}},
      {"x", {}, "x", {}},
  };
  ExpectKeyCases(Routine::kSquareLesson, &Started::ToSquares, cases);
}

// --- The hand-overs, each from a state in which every number holds a
// value no routine gives it: what a routine does not assign keeps it.

State Scrambled() {
  State s;
  double v = 1000.25;
  for (const NumberField& f : NumberFields()) {
    s.*f.field = v;
    v += 17.5;
  }
  s.PP = 75;  // a turn whose figure is known
  return s;
}

// Runs `routine` on the scrambled state, with `key` to read.
State AfterScrambled(Routine routine, const std::string& key, Routine next) {
  Started r;
  r.state() = Scrambled();
  if (!key.empty()) r.input.Type(key);
  EXPECT_EQ(StepOnce(r, routine), next);
  return r.state();
}

TEST(StateChanges, TriangleSetUpGivesEveryStartingValue) {
  // The set-up of triangle mode, however it is entered ("9" in either
  // lesson, "-" past the morph's start, the program's start).
  const State after = AfterScrambled(Routine::kTriangleLesson, "", Routine::kTriangleLoop);
  ExpectEffects(Scrambled(), after,
                TriangleFigure(60) + Effects{Is("IN", 3), Is("AX", 350), Is("AY", 280),
                                             Is("A1", 200), Is("HABA", 0.45), Is("A2", 90),
                                             Is("IROIRO", 4), Is("HANKEI", 3), Is("HAN", 10),
                                             Is("PP", 60), Is("PP1", 60), Is("PP2", 0), Is("DD", 1),
                                             Is("TT", 0), Is("AA", 0), Is("SS", 0)});
}

TEST(StateChanges, MorphToSquaresGivesTheVerticesTheirSquareRoles) {
  const State after = AfterScrambled(Routine::kMorphToSquares, "", Routine::kMorph);
  ExpectEffects(Scrambled(), after,
                {Copy("EX", "DX"), Copy("EY", "DY"), Copy("CCX", "CX"), Copy("CCY", "CY"),
                 Copy("DX", "CX"), Copy("DY", "CY"), Is("AA", 0), Is("SS", 0)});
}

TEST(StateChanges, SquareSetUpSavesTheLastFrameAndGivesEveryStartingValue) {
  const State after = AfterScrambled(Routine::kSquareSetUp, "", Routine::kSquareLesson);
  // PP 75 of the morph is 15 in square mode.
  ExpectEffects(Scrambled(), after,
                SquareFigure(15) + Effects{Copy("PPAIBAK", "PPAI"),
                                           Copy("AXB", "AX"),
                                           Copy("AYB", "AY"),
                                           Copy("BXB", "BX"),
                                           Copy("BYB", "BY"),
                                           Copy("FXB", "FX"),
                                           Copy("FYB", "FY"),
                                           Is("IN", 3),
                                           Is("AX", 350),
                                           Is("AY", 280),
                                           Is("DX", 150),
                                           Is("DY", 280),
                                           Is("A1", 200),
                                           Is("HABA", 0.45),
                                           Is("A2", 90),
                                           Is("IROIRO", 4),
                                           Is("HANKEI", 3),
                                           Is("HAN", 10),
                                           Is("PP", 15),
                                           Is("AA", 0),
                                           Is("SS", 0),
                                           Is("I", 1501),
                                           Is("PP1", 15),
                                           Is("PP2", 0)});
  testing_support::ExpectFigure(after, testing_support::figures::kSquaresAtFifteen);
}

// A pass of the morph draws its frame from the step, the turn, A, the sides,
// D, E and the C it began from; whatever B, C, F, G and the work angles
// held before does not matter. A key without a meaning here only draws the
// frame again.
TEST(StateChanges, MorphFrameComesFromTheStepAlone) {
  Started r;
  State s = Scrambled();
  s.PPAI = 15, s.PP = 60, s.IN = 3, s.AX = 350, s.AY = 280, s.A1 = 200, s.A2 = 90;
  s.CCX = 150, s.CCY = 280, s.DX = 150, s.DY = 280, s.EX = 440, s.EY = 280;
  s.A = "x";  // the last key, neither up nor down: the pass clears first
  r.state() = s;
  r.input.Type("x");
  EXPECT_EQ(StepOnce(r, Routine::kMorph), Routine::kMorph);
  // The example frame of step 15.
  ExpectEffects(s, r.state(),
                {Near("BX", 298.24), Near("BY", 106.33), Near("CX", 150), Near("CY", 190.1),
                 Near("GX", 373.29), Near("GY", 201.85), Near("FX", 451.24), Near("FY", 242.3),
                 Is("GPAI", 105), Is("PAI", Radians(30))});
}

TEST(StateChanges, MinusInSquareModeRestoresWhatTheMorphNeeds) {
  const State after = AfterScrambled(Routine::kSquareLesson, "-", Routine::kMorph);
  const double pp = Scrambled().PP;
  ExpectEffects(Scrambled(), after,
                {Copy("PPAI", "PPAIBAK"), Copy("AX", "AXB"), Copy("AY", "AYB"), Copy("BX", "BXB"),
                 Copy("BY", "BYB"), Copy("CX", "CCX"), Copy("CY", "CCY"), Copy("FX", "FXB"),
                 Copy("FY", "FYB"), Is("PP", pp + 60),
                 // The pass's pen steps: the button sample, released.
                 Is("LMOUSE", 0)});
}

// --- Lesson numbers are single-precision floats.

TEST(LessonNumber, EveryStateNumberIsStoredAsASingleFloat) {
  static_assert(sizeof(lesson::Number) == sizeof(float));
  static_assert(std::is_same_v<decltype(lesson::Number{}.value()), float>);
  // The table of numbers (each entry a Number of the state, or it would not
  // compile) names every field but the key string, each once.
  const auto& fields = NumberFields();
  const std::size_t numbers = sizeof(State) - sizeof(std::string);
  EXPECT_GE(numbers, fields.size() * sizeof(float));
  EXPECT_LT(numbers, fields.size() * sizeof(float) + alignof(std::string));
  for (std::size_t i = 0; i < fields.size(); ++i)
    for (std::size_t j = i + 1; j < fields.size(); ++j)
      EXPECT_TRUE(fields[i].field != fields[j].field) << fields[i].name << " " << fields[j].name;

  // Values the lesson computes come out as their single-precision rounding,
  // not as the double result of the same expression.
  Started r;
  const State& s = r.state();
  // HABA = 0.45 stores 0.449999988; A2 = A1 x HABA = 89.9999976 in double
  // and 90 once stored.
  EXPECT_EQ(static_cast<double>(s.HABA), static_cast<double>(0.45f));
  EXPECT_NE(static_cast<double>(s.HABA), 0.45);
  const double a2 = 200 * static_cast<double>(0.45f);
  EXPECT_NE(a2, 90.0);
  EXPECT_EQ(static_cast<double>(s.A2), static_cast<double>(static_cast<float>(a2)));
  // B's y from stored factors: 280 - sin(60 degrees stored) x 200 x 0.899 stored.
  const double by = 280 -
                    std::sin(static_cast<double>(1.0471976f)) * 200 * static_cast<double>(0.899f);
  EXPECT_NE(static_cast<double>(s.BY), by);
  EXPECT_EQ(s.BY.value(), static_cast<float>(by));
  // The pointer's y scaled by the stored factor.
  r.input.Move(100, 100).Button(0, true).Idle().Button(0, false).Idle();
  r.Continue();
  const double y = 100 * static_cast<double>(0.899f);
  EXPECT_NE(static_cast<double>(s.YICHI), y);
  EXPECT_EQ(s.YICHI.value(), static_cast<float>(y));
  // The turn's angle in radians: (63 - 60) x 0.017453292222222222, stored.
  Started turned;
  turned.Arrows(Arrow::kRight, 1);
  EXPECT_EQ(turned.state().PAI.value(), static_cast<float>(3 * kDegree));
  EXPECT_NE(static_cast<double>(turned.state().PAI), 3 * kDegree);
}

}  // namespace
