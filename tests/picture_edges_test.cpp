// The picture's edges: every primitive cut at each of the four edges and the
// corners draws exactly the part of the same shape drawn inside that lies
// in the picture, and wild coordinates (huge, NaN, infinite, the ends of
// int) write nothing outside it. Run under the sanitizer build, a stray
// write of a clipped loop is reported where it happens.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <functional>
#include <limits>
#include <memory>
#include <ostream>
#include <string>
#include <vector>

#include "screen/font.h"
#include "screen/picture.h"
#include "screen/present.h"

namespace {

using screen::kColumns;
using screen::kPictureHeight;
using screen::kPictureWidth;
using screen::kRows;
using screen::Picture;

constexpr double kVertical = static_cast<double>(screen::kVertical);
// Plane y of pixel row py: PixelY of it rounds back to py.
double PlaneY(int py) { return py * kVertical; }

constexpr int kIntMin = std::numeric_limits<int>::min();
constexpr int kIntMax = std::numeric_limits<int>::max();
constexpr double kInf = std::numeric_limits<double>::infinity();
constexpr double kNan = std::numeric_limits<double>::quiet_NaN();

// Pixels of either layer that are not 0.
std::uint64_t Inked(const Picture& p) {
  std::uint64_t n = 0;
  for (int y = 0; y < kPictureHeight; ++y)
    for (int x = 0; x < kPictureWidth; ++x) n += (p.GraphicAt(x, y) != 0) + (p.TextAt(x, y) != 0);
  return n;
}

// What a picture's own bookkeeping must agree with after drawing on a blank
// one in colours other than 0: its change count is the pixels inked; the
// composed frame is the picture as shown; a fill in 0 over it all empties
// both layers (so each layer's record of where its ink may be covered all
// of it) and the next frame is black.
void ExpectBookkeepingHolds(Picture& p) {
  const std::uint64_t inked = Inked(p);
  EXPECT_EQ(p.Changes(), inked) << "the change count is not the pixels drawn";
  auto frame = std::make_unique<screen::Frame>();
  screen::Damage damage;
  p.ComposeInto(*frame, damage);
  for (int y = 0; y < kPictureHeight; ++y)
    for (int x = 0; x < kPictureWidth; ++x)
      ASSERT_EQ(frame->At(x, y), p.At(x, y)) << "frame pixel " << x << "," << y;
  p.Clear(0);
  EXPECT_EQ(Inked(p), 0u) << "a fill in 0 over everything left ink";
  EXPECT_EQ(p.Changes(), 2 * inked);
  p.ComposeInto(*frame, damage);
  for (int y = 0; y < kPictureHeight; ++y)
    for (int x = 0; x < kPictureWidth; ++x)
      ASSERT_EQ(frame->At(x, y), 0) << "frame pixel " << x << "," << y << " after the fill";
}

// A shape drawn with its reference point at pixel (x, y), in colour 9.
struct Shape {
  const char* name;
  std::function<void(Picture&, int x, int y)> draw;
};

const Shape kShapes[] = {
    {"Pixels",
     [](Picture& p, int x, int y) {
       for (int i = -3; i <= 3; ++i)
         for (int j = -3; j <= 3; ++j)
           if ((i + j) % 2 == 0) p.Set(x + i, y + j, 9);
     }},
    {"Spans",
     [](Picture& p, int x, int y) {
       for (int j = -4; j <= 4; ++j) p.Span(x - 30 + j, x + 30 - 2 * j, y + j, 9, j % 2 == 0);
       p.Span(x + 40, x + 35, y, 9);  // ends given backwards
     }},
    {"Lines",
     [](Picture& p, int x, int y) {
       // Across and down: clipping keeps each pixel exact (slanted lines
       // are the next test's).
       p.Line(x - 50, PlaneY(y), x + 50, PlaneY(y), 9);
       p.Line(x + 3, PlaneY(y - 50), x + 3, PlaneY(y + 50), 9);
       p.Line(x - 7, PlaneY(y + 60), x - 7, PlaneY(y - 60), 9);
     }},
    {"Box", [](Picture& p, int x, int y) { p.Box(x - 20, PlaneY(y - 12), x + 25, PlaneY(y + 9), 9); }},
    {"Disc", [](Picture& p, int x, int y) { p.Disc(x, PlaneY(y), 17, 9); }},
    {"Labels",
     [](Picture& p, int x, int y) {
       p.Text("Ａx形", x - 20, y - 7, 9);
       p.Glyph(U'△', x - 8, y + 8, 9);
     }},
};

void PrintTo(const Shape& shape, std::ostream* os) { *os << shape.name; }

// Where a shape is drawn: across each edge and each corner, and just
// outside each edge, so only its rim shows.
struct Place {
  const char* name;
  int x, y;
};
const Place kPlaces[] = {
    {"Left", 0, 200},
    {"Right", kPictureWidth - 1, 200},
    {"Top", 320, 0},
    {"Bottom", 320, kPictureHeight - 1},
    {"TopLeft", -2, -3},
    {"TopRight", kPictureWidth + 1, 2},
    {"BottomLeft", 4, kPictureHeight + 2},
    {"BottomRight", kPictureWidth - 4, kPictureHeight - 2},
    {"OutsideLeft", -45, 120},
    {"OutsideRight", kPictureWidth + 22, 300},
    {"OutsideTop", 100, -10},
    {"OutsideBottom", 500, kPictureHeight + 9},
};
void PrintTo(const Place& place, std::ostream* os) { *os << place.name; }

// Where the same shape lies wholly inside.
constexpr int kMiddleX = 320, kMiddleY = 222;

class EdgeClipping : public ::testing::TestWithParam<std::tuple<Shape, Place>> {};

TEST_P(EdgeClipping, DrawsThePartOfTheWholeShapeThatLiesInThePicture) {
  const Shape& shape = std::get<0>(GetParam());
  const Place& place = std::get<1>(GetParam());
  auto whole = std::make_unique<Picture>();
  shape.draw(*whole, kMiddleX, kMiddleY);
  auto cut = std::make_unique<Picture>();
  shape.draw(*cut, place.x, place.y);
  // Pixel (x, y) of the cut shape is pixel (x + dx, y + dy) of the whole.
  const int dx = kMiddleX - place.x, dy = kMiddleY - place.y;
  std::uint64_t shown = 0;
  for (int y = 0; y < kPictureHeight; ++y)
    for (int x = 0; x < kPictureWidth; ++x) {
      const int wx = x + dx, wy = y + dy;
      const bool in_whole = Picture::Inside(wx, wy);
      ASSERT_EQ(int{cut->GraphicAt(x, y)}, in_whole ? int{whole->GraphicAt(wx, wy)} : 0)
          << "pixel " << x << "," << y;
      shown += cut->GraphicAt(x, y) != 0;
    }
  // And every pixel of the whole shape that lands in the picture was drawn.
  std::uint64_t expected = 0;
  for (int y = 0; y < kPictureHeight; ++y)
    for (int x = 0; x < kPictureWidth; ++x)
      expected += whole->GraphicAt(x, y) != 0 && Picture::Inside(x - dx, y - dy);
  EXPECT_EQ(shown, expected);
  ExpectBookkeepingHolds(*cut);
}

INSTANTIATE_TEST_SUITE_P(Primitives, EdgeClipping,
                         ::testing::Combine(::testing::ValuesIn(kShapes),
                                            ::testing::ValuesIn(kPlaces)),
                         [](const auto& param_info) {
                           return std::string(std::get<0>(param_info.param).name) + "At" +
                                  std::get<1>(param_info.param).name;
                         });

// A line of any slope leaving through an edge: Liang-Barsky moves its end
// onto the edge, so its pixels may step a pixel apart from the whole line's,
// never further, and it reaches the edge.
TEST(EdgeClipping, ASlantedLineCutAtAnEdgeStaysOnItsPathAndReachesTheEdge) {
  struct Case {
    double x1, y1, x2, y2;  // pixels
  };
  const Case cases[] = {{300, 200, -100, 60},  {300, 200, 900, 310},  {300, 200, 250, -400},
                        {300, 200, 410, 1000}, {-50, -90, 700, 520},  {639.4, 3, -20, 444.4},
                        {10, 500, 30, -60},    {-1e7, 100, 1e7, 101}, {-40, 160, 40, 240},
                        {40, 160, -40, 240},   {600, -40, 680, 40},   {300, 420, 340, 460}};
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.x1) + "," + std::to_string(c.y1) + " to " + std::to_string(c.x2) +
                 "," + std::to_string(c.y2));
    auto p = std::make_unique<Picture>();
    p->Line(c.x1, c.y1 * kVertical, c.x2, c.y2 * kVertical, 9);
    const double len = std::hypot(c.x2 - c.x1, c.y2 - c.y1);
    bool on_edge = false;
    for (int y = 0; y < kPictureHeight; ++y)
      for (int x = 0; x < kPictureWidth; ++x) {
        if (p->GraphicAt(x, y) == 0) continue;
        // Distance from the true line, in pixels.
        const double d = std::abs((c.x2 - c.x1) * (c.y1 - y) - (c.x1 - x) * (c.y2 - c.y1)) / len;
        ASSERT_LE(d, 1.5) << "pixel " << x << "," << y << " is off the line";
        on_edge |= x == 0 || y == 0 || x == kPictureWidth - 1 || y == kPictureHeight - 1;
      }
    EXPECT_TRUE(on_edge);
    ExpectBookkeepingHolds(*p);
  }
}

// Printed text: a cell half off the left or right edge shows the half that
// is in the picture; rows outside the grid and columns far off print
// nothing and keep no character.
TEST(EdgeClipping, PrintedCellsAtTheSidesShowTheirHalfInThePicture) {
  struct Case {
    const char* name;
    int column, row;
  };
  const Case cases[] = {{"LeftHalfOff", -1, 0},
                        {"RightHalfOff", kColumns - 1, kRows - 1},
                        {"LastRow", 30, kRows - 1}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto whole = std::make_unique<Picture>();
    whole->PrintGlyph(U'■', 10, c.row, 12);
    auto cut = std::make_unique<Picture>();
    EXPECT_EQ(cut->PrintGlyph(U'■', c.column, c.row, 12), 2);
    const int dx = (10 - c.column) * screen::kCellWidth;
    for (int y = 0; y < kPictureHeight; ++y)
      for (int x = 0; x < kPictureWidth; ++x) {
        const int wx = x + dx;
        ASSERT_EQ(int{cut->TextAt(x, y)}, Picture::Inside(wx, y) ? int{whole->TextAt(wx, y)} : 0)
            << "pixel " << x << "," << y;
      }
    EXPECT_GT(Inked(*cut), 0u);
    // The character is kept where its first column is in the grid.
    for (int column = 0; column < kColumns; ++column) {
      const char32_t expected = column == c.column                        ? U'■'
                                : column == c.column + 1 && c.column >= 0 ? Picture::kWideRest
                                                                          : 0;
      ASSERT_EQ(cut->CellAt(column, c.row), expected) << column;
    }
    ExpectBookkeepingHolds(*cut);
  }
}

// Calls far outside the picture, with numbers at the ends of their types:
// none writes outside it (the sanitizer build reports one that does), none
// overflows, and each draws what its part in the picture is.
TEST(EdgeClipping, WildCoordinatesDrawOnlyWhatLiesInThePicture) {
  constexpr double kHuge = 3.0e38, kVast = 1.0e300;
  constexpr std::uint64_t kAll = std::uint64_t{kPictureWidth} * kPictureHeight;
  struct Case {
    const char* name;
    std::function<void(Picture&)> draw;
    std::uint64_t inked;  // pixels of either layer the call leaves inked
  };
  const std::string long_label(400, 'A');
  const Case cases[] = {
      {"SetAtIntEnds",
       [](Picture& p) {
         for (const int a : {kIntMin, -1, kPictureWidth, kIntMax})
           for (const int b : {kIntMin, -1, kPictureHeight, kIntMax}) {
             p.Set(a, 5, 9);
             p.Set(5, b, 9);
             p.Set(a, b, 9);
           }
       },
       0},
      {"SpanAcrossIntEnds", [](Picture& p) { p.Span(kIntMin, kIntMax, 0, 9); }, kPictureWidth},
      {"SpanBackwardsAcrossIntEnds",
       [](Picture& p) { p.Span(kIntMax, kIntMin, kPictureHeight - 1, 9, true); }, kPictureWidth},
      {"SpanOffEachSide",
       [](Picture& p) {
         p.Span(kIntMin, -1, 5, 9);
         p.Span(kPictureWidth, kIntMax, 5, 9);
         p.Span(0, kPictureWidth - 1, kIntMin, 9);
         p.Span(0, kPictureWidth - 1, kIntMax, 9, true);
         p.Span(0, kPictureWidth - 1, -1, 9);
         p.Span(0, kPictureWidth - 1, kPictureHeight, 9);
       },
       0},
      {"LinesOfNotANumberAndInfinity",
       [](Picture& p) {
         p.Line(kNan, 10, 100, 10, 9);
         p.Line(10, 10, 100, kNan, 9);
         p.Line(-kInf, 100, kInf, 100, 9);
         p.Line(10, kInf, 10, 20, 9);
       },
       0},
      {"LineFromVastToVast", [](Picture& p) { p.Line(-kVast, PlaneY(7), kVast, PlaneY(7), 9); },
       kPictureWidth},
      {"LineDownFromVastToVast", [](Picture& p) { p.Line(3, -kVast, 3, kVast, 9); }, kPictureHeight},
      {"BoxOfNotANumberOrInfinity",
       [](Picture& p) {
         p.Box(kNan, 0, 639, 399, 9);
         p.Box(0, 0, 639, kNan, 9);
         p.Box(-kInf, -kInf, kInf, kInf, 9);
       },
       0},
      {"BoxOverEverything", [](Picture& p) { p.Box(-kVast, -kHuge, kHuge, kVast, 9); }, kAll},
      {"BoxesOffEachSide",
       [](Picture& p) {
         p.Box(-kVast, 0, -0.6, 399, 9);
         p.Box(639.6, 0, kVast, 399, 9);
         p.Box(0, -kVast, 639, -0.5, 9);
         p.Box(0, 444.6 * kVertical, 639, kVast, 9);
       },
       0},
      {"DiscsOfNotANumberInfinityOrNegativeRadius",
       [](Picture& p) {
         p.Disc(kNan, 100, 10, 9);
         p.Disc(100, kNan, 10, 9);
         p.Disc(100, 100, kNan, 9);
         p.Disc(100, 100, kInf, 9);
         p.Disc(kInf, 100, 10, 9);
         p.Disc(100, 100, -1, 9);
       },
       0},
      {"DiscsFarOff",
       [](Picture& p) {
         p.Disc(kVast, 100, 10, 9);
         p.Disc(-kHuge, -kHuge, 1000, 9);
       },
       0},
      {"DiscOfVastRadius", [](Picture& p) { p.Disc(320, 200, kVast, 9); }, kAll},
      {"LabelsAtIntEnds",
       [&long_label](Picture& p) {
         for (const int x : {kIntMin, kIntMin + 7, -16, kPictureWidth, kIntMax - 7, kIntMax}) {
           p.Text(x == -16 ? "Ａ" : long_label, x, 100, 9);
           p.Glyph(U'形', x, 100, 9);
         }
         for (const int y : {kIntMin, -screen::kGlyphRows, kPictureHeight, kIntMax}) {
           p.Text(long_label, 100, y, 9);
           p.Glyph(U'形', 100, y, 9);
         }
       },
       0},
      {"PrintedOutsideTheGrid",
       [](Picture& p) {
         for (const int column : {kIntMin, -3, -2, kColumns, kColumns + 1, kIntMax})
           for (const int row : {0, 11, kRows - 1}) p.PrintGlyph(U'■', column, row, 12);
         for (const int row : {kIntMin, -1, kRows, kIntMax}) p.PrintGlyph(U'■', 4, row, 12);
       },
       0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto p = std::make_unique<Picture>();
    c.draw(*p);
    EXPECT_EQ(Inked(*p), c.inked);
    for (int row = 0; row < kRows; ++row)
      for (int column = 0; column < kColumns; ++column)
        ASSERT_EQ(p->CellAt(column, row), 0u) << column << "," << row;
    ExpectBookkeepingHolds(*p);
  }
}

// A covering fill cut at an edge takes the text under the part of it in the
// picture, pixel for pixel, and the characters whose glyph dots it covers
// (a full-width one cut in half goes whole); the rest of the text stays.
TEST(EdgeClipping, ACoveringFillAtAnEdgeTakesTheTextUnderItsPartInThePicture) {
  struct Case {
    const char* name;
    int l, t, r, b;  // the box's corner pixels, inclusive
  };
  const Case cases[] = {
      {"Left", -30, 100, 12, 140},         {"Right", 620, 200, 900, 230},
      {"Top", 200, -40, 260, 3},           {"Bottom", 90, 430, 130, 600},
      {"TopLeft", -9, -9, 0, 0},           {"BottomRight", 639, 444, 700, 500},
      {"WholeWidth", -1000, 14, 2000, 14}, {"OneColumnAtTheRight", 639, 0, 639, 444},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto p = std::make_unique<Picture>();
    for (int row = 0; row < kRows; ++row)
      for (int column = 0; column < kColumns; column += 2) p->PrintGlyph(U'■', column, row, 12);
    const auto before = std::make_unique<Picture>(*p);
    if (c.t == c.b) {
      p->Span(c.l, c.r, c.t, 5, true);
    } else {
      p->Box(c.l, PlaneY(c.t), c.r, PlaneY(c.b), 5);
    }
    const auto covered = [&](int x, int y) { return x >= c.l && x <= c.r && y >= c.t && y <= c.b; };
    for (int y = 0; y < kPictureHeight; ++y)
      for (int x = 0; x < kPictureWidth; ++x) {
        ASSERT_EQ(int{p->GraphicAt(x, y)}, covered(x, y) ? 5 : 0) << x << "," << y;
        ASSERT_EQ(int{p->TextAt(x, y)}, covered(x, y) ? 0 : int{before->TextAt(x, y)})
            << x << "," << y;
      }
    for (int row = 0; row < kRows; ++row) {
      const int top = screen::RowTop(row), bottom = top + screen::kGlyphRows - 1;
      for (int column = 0; column < kColumns; column += 2) {
        // The character's two columns, pixels 8 * column to 8 * column + 15.
        const int x0 = column * screen::kCellWidth, x1 = x0 + 2 * screen::kCellWidth - 1;
        const bool taken = c.l <= x1 && c.r >= x0 && c.t <= bottom && c.b >= top;
        ASSERT_EQ(p->CellAt(column, row), taken ? 0 : U'■') << column << "," << row;
        ASSERT_EQ(p->CellAt(column + 1, row), taken ? 0 : Picture::kWideRest) << column << "," << row;
      }
    }
  }
}

}  // namespace
