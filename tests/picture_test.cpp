// The picture and its rasteriser: what each primitive writes, and that no
// coordinate, however far off the plane, writes outside the picture.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "font_data.h"
#include "screen/font.h"
#include "screen/picture.h"
#include "screen/present.h"
#include "tests/support/support.h"

namespace {

using screen::kCellHeight;
using screen::kPictureHeight;
using screen::kPictureWidth;
using screen::Picture;
using testing_support::Count;
using testing_support::PixelY;

TEST(Picture, PlaneMapsToPixelsOfTrueProportions) {
  // The vertical factor shrinks plane units: 89.9 plane units up is 100
  // pixels up, so a figure built with the factor looks true on the screen.
  EXPECT_EQ(PixelY(0), 0);
  EXPECT_EQ(PixelY(89.9), 100);
  EXPECT_EQ(PixelY(399), kPictureHeight - 1);
}

TEST(Picture, LineWritesBothEndsAndOnlyItsColour) {
  Picture p;
  p.Line(10, 89.9, 110, 89.9, 15);  // pixel row 100
  EXPECT_EQ(p.At(10, 100), 15);
  EXPECT_EQ(p.At(110, 100), 15);
  EXPECT_EQ(p.At(9, 100), 0);
  EXPECT_EQ(p.At(111, 100), 0);
  EXPECT_EQ(Count(p, 15), 101);
  Picture q;
  q.Line(0, 0, 639, 399, 9);  // corner to corner, one pixel per column
  EXPECT_EQ(q.At(0, 0), 9);
  EXPECT_EQ(q.At(639, kPictureHeight - 1), 9);
  EXPECT_EQ(Count(q, 9), kPictureWidth);
}

struct OffPlaneLine {
  const char* name;
  double x1, y1, x2, y2;
  bool draws;  // whether any part lies on the plane
};

class LineClipping : public ::testing::TestWithParam<OffPlaneLine> {};

TEST_P(LineClipping, StaysInsideThePicture) {
  const auto& c = GetParam();
  Picture p;
  p.Line(c.x1, c.y1, c.x2, c.y2, 13);
  const int drawn = Count(p, 13);
  if (c.draws) {
    EXPECT_GT(drawn, 0);
  } else {
    EXPECT_EQ(drawn, 0);
  }
  // Every pixel written is a real pixel of the picture, and no more than a
  // segment across the whole picture can have.
  EXPECT_LE(drawn, kPictureWidth + kPictureHeight);
}

constexpr double kHuge = 3.0e38;
constexpr double kInf = std::numeric_limits<double>::infinity();
constexpr double kNan = std::numeric_limits<double>::quiet_NaN();

INSTANTIATE_TEST_SUITE_P(
    Lines, LineClipping,
    ::testing::Values(OffPlaneLine{"InsideToFarRight", 320, 200, 1.0e7, 200, true},
                      OffPlaneLine{"AcrossFromFarToFar", -kHuge, 200, kHuge, 200, true},
                      OffPlaneLine{"DiagonalFarAcross", -kHuge, -kHuge, kHuge, kHuge, true},
                      OffPlaneLine{"WhollyLeft", -50, 10, -1, 300, false},
                      OffPlaneLine{"WhollyBelow", 0, 400.5, 639, 30000, false},
                      OffPlaneLine{"SixteenBitCorners", -32768, -32768, 32767, 32767, true},
                      OffPlaneLine{"PassesOutsideACorner", -10, 5, 5, -10, false},
                      OffPlaneLine{"Infinite", 0, 0, kInf, 0, false},
                      OffPlaneLine{"NotANumber", kNan, 10, 100, 10, false},
                      OffPlaneLine{"OnTheLastRow", -5, 399, 700, 399, true}),
    [](const auto& param_info) { return std::string(param_info.param.name); });

TEST(Picture, LineAlongTheEdgesTouchesTheEdgePixels) {
  Picture p;
  p.Line(-100, 399, 1000, 399, 15);
  EXPECT_EQ(p.At(0, kPictureHeight - 1), 15);
  EXPECT_EQ(p.At(kPictureWidth - 1, kPictureHeight - 1), 15);
  EXPECT_EQ(Count(p, 15), kPictureWidth);
}

TEST(Picture, BoxFillsInclusiveCornersAndClips) {
  Picture p;
  p.Box(0, 70, 639, 399, 9);
  // The figure area starts at pixel row round(70 / 0.899) = 78.
  EXPECT_EQ(p.At(0, 77), 0);
  EXPECT_EQ(p.At(0, 78), 9);
  EXPECT_EQ(Count(p, 9), kPictureWidth * (kPictureHeight - 78));
  Picture q;
  q.Box(-kHuge, -kHuge, kHuge, kHuge, 5);
  EXPECT_EQ(Count(q, 5), kPictureWidth * kPictureHeight);
  Picture r;
  r.Box(700, 10, 900, 20, 5);
  EXPECT_EQ(Count(r, 5), 0);
}

TEST(Picture, DiscIsRoundOnTheScreenAndCentred) {
  Picture p;
  p.Disc(100, 89.9, 3, 11);  // centre pixel (100, 100)
  EXPECT_EQ(p.At(100, 100), 11);
  for (int d : {-3, 3}) {
    EXPECT_EQ(p.At(100 + d, 100), 11);
    EXPECT_EQ(p.At(100, 100 + d), 11);
  }
  EXPECT_EQ(p.At(104, 100), 0);
  EXPECT_EQ(p.At(100, 104), 0);
  EXPECT_EQ(p.At(103, 103), 0);  // a disc, not a square
  // As wide as high, and symmetric.
  EXPECT_EQ(Count(p, 11, 0, 100, kPictureWidth, 101), Count(p, 11, 100, 0, 101, kPictureHeight));
  Picture q;
  q.Disc(0, 0, 10, 7);  // a quarter of it is on the picture
  EXPECT_EQ(q.At(0, 0), 7);
  EXPECT_GT(Count(q, 7), 50);
  Picture r;
  r.Disc(-32768, 32767 * 0.899, 10, 7);
  EXPECT_EQ(Count(r, 7), 0);
}

TEST(Picture, CountsOnlyChangingWrites) {
  Picture p;
  p.Line(0, 100, 50, 100, 15);
  const auto after_first = p.Changes();
  EXPECT_GT(after_first, 0u);
  p.Line(0, 100, 50, 100, 15);
  p.Text("ＡＢ", 10, 10, 0);  // drawing black on black
  EXPECT_EQ(p.Changes(), after_first);
  // A box counts exactly the pixels it changed, wherever they lie in a row.
  Picture q;
  q.Line(3, 89.9, 103, 89.9, 15);
  q.Set(639, 0, 15);
  const auto before_box = q.Changes();
  EXPECT_EQ(before_box, 102u);
  q.Box(0, 0, 639, 399, 15);
  EXPECT_EQ(q.Changes() - before_box,
            static_cast<std::uint64_t>(kPictureWidth * kPictureHeight - 102));
  q.Box(5, 5, 17, 5, 15);
  EXPECT_EQ(q.Changes() - before_box,
            static_cast<std::uint64_t>(kPictureWidth * kPictureHeight - 102));
}

TEST(Picture, GlyphsComeFromTheCompiledFonts) {
  Picture p;
  EXPECT_EQ(p.Text("Ａ", 0, 0, 15), 2);
  const int full = Count(p, 15, 0, 0, 16, 15);
  EXPECT_GT(full, 10);
  EXPECT_EQ(Count(p, 15, 16, 0, kPictureWidth, kPictureHeight), 0);
  Picture q;
  EXPECT_EQ(q.Text("A", 0, 0, 15), 1);
  EXPECT_GT(Count(q, 15, 0, 0, 8, 15), 5);
  EXPECT_EQ(Count(q, 15, 8, 0, kPictureWidth, kPictureHeight), 0);
  // Every character of the lesson's texts has a glyph, "－" and "〜" included.
  for (const char* text :
       {"－", "～", "△", "↑", "↓", "←", "→", "＝", "？", "，", "　", "鋭", "形", "転"}) {
    std::string_view v = text;
    const char32_t cp = screen::NextChar(v);
    EXPECT_NE(screen::FindGlyph(cp), nullptr) << text;
  }
}

// Printed text lies on its own layer: it shows over the graphics, replaces
// the text of its cells, and never touches the graphics under it.
// Every code point finds the glyph the tables hold for it, and only those
// with one find any.
TEST(Picture, EveryCodePointFindsItsOwnGlyph) {
  const std::uint32_t* codes = screen::font_data::kCodes;
  std::size_t next = 0;  // the first table entry not below cp
  for (char32_t cp = 0; cp <= 0x2FFFF; ++cp) {
    while (next < screen::font_data::kCount && codes[next] < cp) ++next;
    const bool has = next < screen::font_data::kCount && codes[next] == cp;
    const screen::GlyphBits* g = screen::FindGlyph(cp);
    ASSERT_EQ(g, has ? &screen::font_data::kGlyphs[next] : nullptr)
        << std::hex << "U+" << static_cast<std::uint32_t>(cp);
  }
}

TEST(TextLayer, PrintingNeverTouchesTheGraphics) {
  Picture p;
  p.Box(0, 0, 639, 399, 9);
  p.Line(0, 7 * 0.899, 639, 7 * 0.899, 15);  // a line through row 0
  Picture graphics = p;
  p.PrintGlyph(U'Ａ', 0, 0, 7);
  int ink = 0;
  for (int y = 0; y < kPictureHeight; ++y)
    for (int x = 0; x < kPictureWidth; ++x) {
      ASSERT_EQ(p.GraphicAt(x, y), graphics.GraphicAt(x, y)) << x << "," << y;
      const bool inked = p.TextAt(x, y) != 0;
      ink += inked;
      // Shown: the ink where the glyph has a dot, the graphics elsewhere.
      ASSERT_EQ(p.At(x, y), inked ? 7 : graphics.At(x, y)) << x << "," << y;
    }
  EXPECT_GT(ink, 10);
  // A full-width space in the same cell takes the glyph away and the
  // graphics show again, line included.
  p.PrintGlyph(U'　', 0, 0, 7);
  std::string where;
  EXPECT_TRUE(testing_support::SamePicture(p, graphics, &where)) << where;
  EXPECT_EQ(Count(p, 15, 0, 0, kPictureWidth, kCellHeight), kPictureWidth);
}

// Every row lies whole inside the picture and clear of the others, so a
// line printed on each row reads back whole; the figure area's fill takes
// rows 5 to 23 away whole and leaves rows 0 to 4 whole.
TEST(TextLayer, EveryRowIsWholeAndTheFigureAreaFillTakesRowsFiveOn) {
  using testing_support::Printed;
  using testing_support::TextDiff;
  Picture p;
  std::vector<Printed> rows;
  for (int row = 0; row < screen::kRows; ++row) {
    // Glyphs that ink all their rows, a different one on each row and a
    // colour of its own: a row clipped at the bottom edge, or printed over
    // by the next, no longer reads back.
    const char32_t cp = U"│┃┼╋"[row % 4];
    const int colour = 1 + row % 15;
    std::string line;
    for (int column = 0; column < screen::kColumns; column += 2) {
      p.PrintGlyph(cp, column, row, colour);
      testing_support::AppendUtf8(line, cp);
    }
    rows.push_back({0, row, line, colour});
  }
  ASSERT_EQ(TextDiff(p, rows), "");
  const std::vector<Printed> top(rows.begin(), rows.begin() + 5);
  p.Box(0, 70, 639, 399, 0);  // the figure area
  EXPECT_EQ(TextDiff(p, top), "");
  for (int y = screen::RowTop(5); y < kPictureHeight; ++y)
    for (int x = 0; x < kPictureWidth; ++x) ASSERT_EQ(int{p.TextAt(x, y)}, 0) << x << "," << y;
}

// A copy is the same picture, layers, printed characters and change counts
// alike, and stays apart from the original.
TEST(TextLayer, ACopyIsTheSamePictureAndStaysApart) {
  Picture p;
  p.Disc(100, 100, 10, 13);
  p.PrintGlyph(U'形', 12, 6, 15);
  p.PrintGlyph(U'x', 14, 6, 7);
  const Picture copy = p;
  Picture assigned;
  assigned = p;
  for (const Picture* c : {&copy, static_cast<const Picture*>(&assigned)}) {
    EXPECT_EQ(c->Changes(), p.Changes());
    EXPECT_EQ(c->RowChanges(6), p.RowChanges(6));
    for (int column = 11; column < 16; ++column)
      EXPECT_EQ(c->CellAt(column, 6), p.CellAt(column, 6)) << column;
    for (int y = 0; y < kPictureHeight; ++y)
      for (int x = 0; x < kPictureWidth; ++x) {
        ASSERT_EQ(c->GraphicAt(x, y), p.GraphicAt(x, y)) << x << "," << y;
        ASSERT_EQ(c->TextAt(x, y), p.TextAt(x, y)) << x << "," << y;
      }
  }
  EXPECT_EQ(copy.CellAt(12, 6), U'形');
  p.Box(0, 0, 639, 399, 0);
  EXPECT_NE(copy.GraphicAt(100, static_cast<int>(100 / 0.899)), 0);
  EXPECT_EQ(copy.CellAt(14, 6), U'x');
}

TEST(TextLayer, ComposedFrameIsTextInkOverGraphics) {
  Picture p;
  screen::Frame f;
  screen::Damage damage;
  p.ComposeInto(f, damage);
  p.Disc(100, 100, 10, 13);
  p.PrintGlyph(U'形', 12, 6, 15);
  p.PrintGlyph(U'x', 13, 23, 7);
  p.ComposeInto(f, damage);
  // Only changed rows are composed again; the rest must still be right.
  p.Line(0, 0, 639, 0, 11);
  p.ComposeInto(f, damage);
  for (int y = 0; y < kPictureHeight; ++y)
    for (int x = 0; x < kPictureWidth; ++x) ASSERT_EQ(f.At(x, y), p.At(x, y)) << x << "," << y;
}

// Fills skip what they know holds 0 already, and composing looks only at
// the columns changed since: after any mix of drawing, a span must still
// come out exactly, the change count must be the number of pixels that
// changed, and the composed frame must be the layers, with every pixel it
// changed inside the damage.
TEST(Picture, AnyMixOfDrawingKeepsFillsCountsAndFramesExact) {
  constexpr std::size_t kPixels = std::size_t{kPictureWidth} * kPictureHeight;
  struct Layers {
    std::vector<std::uint8_t> graphics, text;
  };
  const auto snapshot = [](const Picture& p) {
    Layers l{std::vector<std::uint8_t>(kPixels), std::vector<std::uint8_t>(kPixels)};
    std::memcpy(l.graphics.data(), p.GraphicsRow(0), kPixels);
    std::memcpy(l.text.data(), p.TextRow(0), kPixels);
    return l;
  };
  const auto differing = [](const Layers& a, const Layers& b) {
    std::uint64_t n = 0;
    for (std::size_t row = 0; row < kPixels; row += kPictureWidth) {
      for (const auto layers : {&Layers::graphics, &Layers::text}) {
        const std::uint8_t* x = (a.*layers).data() + row;
        const std::uint8_t* y = (b.*layers).data() + row;
        if (std::memcmp(x, y, kPictureWidth) == 0) continue;
        for (int i = 0; i < kPictureWidth; ++i) n += x[i] != y[i];
      }
    }
    return n;
  };
  std::mt19937 rng(20261222);
  const auto pick = [&rng](int lo, int hi) {
    return std::uniform_int_distribution<int>(lo, hi)(rng);
  };
  const char32_t kChars[] = {U'A', U'x', U'形', U'。', U' ', U'Ｂ'};

  auto owner = std::make_unique<Picture>();
  Picture* p = owner.get();
  Layers last = snapshot(*p);
  auto frame = std::make_unique<screen::Frame>();
  auto before = std::make_unique<screen::Frame>();
  screen::Damage damage;
  std::vector<screen::Rect> rects;
  for (int step = 0; step < 700; ++step) {
    SCOPED_TRACE("step " + std::to_string(step));
    const std::uint64_t changes = p->Changes();
    // What a span, a pixel or a label must leave; other draws are not
    // modelled.
    Layers expected = last;
    bool modelled = false;
    // Mostly near the same few rows and columns, so that draws overlap.
    const int y = pick(0, 5) == 0 ? pick(-3, kPictureHeight + 2) : pick(60, 100);
    const int x1 = pick(-20, kPictureWidth + 20), x2 = pick(-20, kPictureWidth + 20);
    const int colour = pick(0, 2) == 0 ? pick(1, 15) : 0;
    switch (pick(0, 8)) {
      case 0:
      case 1: {  // a span, as the model does it
        const bool covering = pick(0, 1) == 1;
        p->Span(x1, x2, y, colour, covering);
        modelled = true;
        if (y >= 0 && y < kPictureHeight) {
          for (int x = std::max(std::min(x1, x2), 0);
               x <= std::min(std::max(x1, x2), kPictureWidth - 1); ++x) {
            const std::size_t i = static_cast<std::size_t>(y) * kPictureWidth +
                                  static_cast<std::size_t>(x);
            expected.graphics[i] = static_cast<std::uint8_t>(colour);
            if (covering) expected.text[i] = 0;
          }
        }
        break;
      }
      case 2:  // a pixel, as the model does it
        p->Set(x1, y, colour);
        modelled = true;
        if (Picture::Inside(x1, y)) {
          expected.graphics[static_cast<std::size_t>(y) * kPictureWidth + static_cast<std::size_t>(x1)] =
              static_cast<std::uint8_t>(colour);
        }
        break;
      case 3: p->Box(x1, y * 0.899, x2, pick(50, 110) * 0.899, colour); break;
      case 4: p->Line(x1, y * 0.899, x2, pick(0, 399), colour); break;
      case 5: p->Disc(x1, y * 0.899, pick(0, 30), colour); break;
      case 6: p->PrintGlyph(kChars[pick(0, 5)], pick(-2, 80), pick(0, 8), pick(0, 15)); break;
      case 7: {  // labels, dot by dot as the fonts give them, cut at the edges
        p->Text("Ａx", x1, y, colour);
        modelled = true;
        int left = x1;
        for (const char32_t cp : {U'Ａ', U'x'}) {
          const screen::GlyphBits* g = screen::FindGlyph(cp);
          const int width = screen::ColumnsOf(cp) * screen::kCellWidth;
          for (int r = 0; r < screen::kGlyphRows; ++r) {
            for (int c = 1; c < width; ++c) {
              if ((g->rows[r] & (0x8000u >> (c - 1))) == 0 || !Picture::Inside(left + c, y + r)) {
                continue;
              }
              expected.graphics[static_cast<std::size_t>(y + r) * kPictureWidth +
                                static_cast<std::size_t>(left + c)] = static_cast<std::uint8_t>(colour);
            }
          }
          left += width;
        }
        break;
      }
      default:
        if (pick(0, 9) == 0) {
          p->Clear(colour);
        } else if (pick(0, 4) == 0) {
          // A copy carries on where the original stood.
          auto copy = std::make_unique<Picture>(*p);
          owner = std::move(copy);
          p = owner.get();
        }
        break;
    }
    Layers now = snapshot(*p);
    ASSERT_EQ(p->Changes() - changes, differing(last, now)) << "the count is not the pixels changed";
    if (modelled) {
      ASSERT_TRUE(now.graphics == expected.graphics) << "a span, pixel or label came out wrong";
      ASSERT_TRUE(now.text == expected.text) << "a covering span left text";
    }
    last = std::move(now);
    if (pick(0, 2) == 0) {
      *before = *frame;
      p->ComposeInto(*frame, damage);
      damage.Take(rects);
      std::vector<std::uint8_t> composed(kPictureWidth);
      for (int py = 0; py < kPictureHeight; ++py) {
        const std::size_t at = static_cast<std::size_t>(py) * kPictureWidth;
        for (std::size_t x = 0; x < composed.size(); ++x) {
          const std::uint8_t t = last.text[at + x];
          composed[x] = t != 0 ? static_cast<std::uint8_t>(t & 15) : last.graphics[at + x];
        }
        const std::uint8_t* shown = frame->Data() + at;
        ASSERT_EQ(std::memcmp(shown, composed.data(), composed.size()), 0) << "frame row " << py;
        const std::uint8_t* old = before->Data() + at;
        for (int px = 0; px < kPictureWidth; ++px) {
          if (shown[px] == old[px]) continue;
          const bool covered = std::any_of(rects.begin(), rects.end(), [&](const screen::Rect& r) {
            return px >= r.x0 && px < r.x1 && py >= r.y0 && py < r.y1;
          });
          ASSERT_TRUE(covered) << "pixel " << px << "," << py << " changed outside the damage";
        }
      }
    }
  }
}

// Row 5, the key help's second line, starts on the first pixel row of the
// figure area's fill, so a redraw takes it away without a trace.
TEST(TextLayer, RowFiveStartsWhereTheFigureAreaStarts) {
  Picture p;
  p.Box(0, 70, 639, 399, 15);
  EXPECT_EQ(p.At(0, screen::RowTop(5)), 15);
  EXPECT_EQ(p.At(0, screen::RowTop(5) - 1), 0);
}

TEST(Utf8, MalformedInputAlwaysProgresses) {
  const std::string cases[] = {"\xff",         "\xe3\x81",         "\xc0\xaf",
                               "\xed\xa0\x80", "\xf4\x90\x80\x80", std::string("a\0b", 3)};
  for (const auto& c : cases) {
    std::string_view v = c;
    int steps = 0;
    while (!v.empty() && steps < 10) {
      screen::NextChar(v);
      ++steps;
    }
    EXPECT_TRUE(v.empty()) << "stuck on a malformed sequence";
    EXPECT_LE(steps, static_cast<int>(c.size()));
  }
  std::string_view ok = "あA";
  EXPECT_EQ(screen::NextChar(ok), U'あ');
  EXPECT_EQ(screen::NextChar(ok), U'A');
}

}  // namespace
