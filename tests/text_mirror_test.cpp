// The printed text as the page hands it to a device's reader: each text row
// of the picture as UTF-8, cut characters gone, and only the rows that
// changed handed on.
#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "screen/web/text_mirror.h"
#include "tests/support/support.h"

namespace {

using screen::Picture;
using screen::RowText;
using testing_support::Started;
namespace texts = testing_support::texts;

// Prints UTF-8 text from (column, row) as the screen does, one column per
// Shift-JIS byte.
void Print(Picture& p, int column, int row, std::string_view utf8) {
  while (!utf8.empty()) column += p.PrintGlyph(screen::NextChar(utf8), column, row, 7);
}

// The text without blanks, half- or full-width, at either end.
std::string Trimmed(std::string s) {
  const auto blank_at_start = [&] {
    return s.starts_with(" ") ? 1 : s.starts_with("\u3000") ? 3 : 0;
  };
  const auto blank_at_end = [&] { return s.ends_with(" ") ? 1 : s.ends_with("\u3000") ? 3 : 0; };
  while (int n = blank_at_start()) s.erase(0, static_cast<std::size_t>(n));
  while (int n = blank_at_end()) s.erase(s.size() - static_cast<std::size_t>(n));
  return s;
}

struct RowCase {
  const char* what;
  void (*draw)(Picture&);
  std::string row3;
};

TEST(RowText, ReadsWhatTheTextLayerShows) {
  const RowCase cases[] = {
      {"half- and full-width characters, blanks inside kept, blanks at the ends dropped",
       [](Picture& p) { Print(p, 2, 3, "　ＢＤ＝ＣＥ　ab  c？ "); }, "ＢＤ＝ＣＥ　ab  c？"},
      {"two texts on one row, the gap between them as spaces",
       [](Picture& p) {
         Print(p, 1, 3, "上");
         Print(p, 6, 3, "x");
       },
       "上   x"},
      {"a character printed over another takes its place",
       [](Picture& p) {
         Print(p, 1, 3, "ＡＢＣ");
         Print(p, 3, 3, "Ｄ");
       },
       "ＡＤＣ"},
      {"a full-width character cut in half by one printed over its second column goes",
       [](Picture& p) {
         Print(p, 1, 3, "ＡＢＣ");
         Print(p, 4, 3, "x");
       },
       "Ａ xＣ"},
      {"and so does one whose first column is printed over",
       [](Picture& p) {
         Print(p, 1, 3, "ＡＢＣ");
         Print(p, 2, 3, "Ｄ");
       },
       "Ｄ Ｃ"},
      {"a box over the glyphs' rows takes them, a box over the row's last pixel row only does not",
       [](Picture& p) {
         Print(p, 0, 3, "ABCDEFGH");
         // Columns 2..3 (pixels 16..31) of row 3 (pixel rows 45..59).
         for (int y = 45; y < 50; ++y) p.Span(16, 31, y, 0, true);
         p.Span(48, 63, 59, 0, true);
       },
       "AB  EFGH"},
      {"a box that covers part of a cell takes its character whole",
       [](Picture& p) {
         Print(p, 0, 3, "ＡＢ");
         p.Span(20, 20, 50, 0, true);
       },
       "Ａ"},
      {"a graphics fill that leaves the text alone leaves it",
       [](Picture& p) {
         Print(p, 0, 3, "ＡＢ");
         p.Span(0, 639, 50, 4);
       },
       "ＡＢ"},
      {"the whole picture cleared",
       [](Picture& p) {
         Print(p, 0, 3, "ＡＢ");
         p.Clear(0);
       },
       ""},
      {"a character the fonts have no glyph for reads as a blank",
       [](Picture& p) { Print(p, 0, 3, "A\U0001F600B"); }, "A  B"},
      {"the rightmost column", [](Picture& p) { Print(p, 78, 3, "終"); }, "終"},
  };
  for (const RowCase& c : cases) {
    SCOPED_TRACE(c.what);
    auto p = std::make_unique<Picture>();
    c.draw(*p);
    EXPECT_EQ(RowText(*p, 3), c.row3);
    EXPECT_EQ(RowText(*p, 2), "");
    EXPECT_EQ(RowText(*p, 4), "");
  }
}

// The rows a mirror hands on, as (row, text).
using Sent = std::vector<std::pair<int, std::string>>;
Sent Update(screen::TextMirror& m, const Picture& p) {
  Sent sent;
  m.Update(p, [&](int row, const std::string& text) { sent.emplace_back(row, text); });
  return sent;
}

TEST(TextMirror, TheLessonsTextsAndOnlyWhatChanged) {
  Started r;
  screen::TextMirror mirror;
  const Sent start = Update(mirror, r.picture());
  EXPECT_EQ(start, (Sent{{1, Trimmed(texts::kTriangle1)},
                         {2, Trimmed(texts::kTriangle2)},
                         {3, Trimmed(texts::kTriangle3)},
                         {4, Trimmed(texts::kTriangle4)},
                         {23, Trimmed(texts::kPenHelp)}}));
  // Passes that only print the standing texts again hand on nothing.
  r.Idle(3);
  EXPECT_EQ(Update(mirror, r.picture()), Sent{});
  // "3" prints the hint questions; the pen help line comes out in white,
  // the same words.
  r.Play("3");
  EXPECT_EQ(Update(mirror, r.picture()), (Sent{{20, Trimmed(texts::kHint1)},
                                               {21, Trimmed(texts::kHint2)},
                                               {22, Trimmed(texts::kHint3)}}));
  // A redraw takes them.
  r.Play("→");
  EXPECT_EQ(Update(mirror, r.picture()), (Sent{{20, ""}, {21, ""}, {22, ""}}));
  // "T": the key help in rows 4 and 5, row 4's over the end of the
  // problem's last line, whose tail still shows.
  r.Play("T");
  const std::string tail = texts::kTriangle4.substr(texts::kTriangle4.size() -
                                                    std::string("変形。").size());
  EXPECT_EQ(Update(mirror, r.picture()),
            (Sent{{4, texts::kKeyHelp4 + tail}, {5, Trimmed(texts::kKeyHelp5)}}));
}

TEST(TextMirror, SquareModeAndItsHints) {
  Started r;
  r.ToSquares();
  screen::TextMirror mirror;
  const Sent squares = Update(mirror, r.picture());
  ASSERT_GE(squares.size(), 3u);
  EXPECT_EQ(squares[0], (std::pair<int, std::string>{0, Trimmed(texts::kSquare0)}));
  EXPECT_EQ(squares[1], (std::pair<int, std::string>{1, Trimmed(texts::kSquare1)}));
  EXPECT_EQ(squares[2], (std::pair<int, std::string>{2, Trimmed(texts::kSquare2)}));
  r.Play("3");
  EXPECT_EQ(Update(mirror, r.picture()), (Sent{{19, Trimmed(texts::kHint1)},
                                               {20, Trimmed(texts::kHint2)},
                                               {21, Trimmed(texts::kHint3)},
                                               {22, Trimmed(texts::kSquareHint4)}}));
}

}  // namespace
