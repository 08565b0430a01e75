/*
 * Plays scripted input into a headless lesson and turns the state and picture it leaves into
 * values a test can compare. The Started methods queue input and then resume the lesson, which
 * runs until the script is used up. Printed text is compared in one form reached from two sides:
 * Read matches the ink in the cells against a table of glyph inks, Print sends the expected
 * characters through the same table, and TextDiff compares the two grids row by row. Both sides
 * depend on InkKey, so glyphs and pixels must keep the same bit layout.
 */
#include "tests/support/support.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstring>
#include <map>

#include "screen/font.h"

namespace testing_support {

using lesson::State;

Started::Started() {
  // The pass must be queued before Run, because Run returns once the script is used up.
  input.Idle();
  Run();
}

// Resumes at the lesson's current routine and, unlike Play, adds no idle pass after the keys.
void Started::Keys(const std::string& keys) {
  input.Keys(keys);
  Continue();
}

void Started::Arrows(screen::Arrow a, int times) {
  input.Press(a, times);
  Continue();
}

void Started::Idle(int passes) {
  input.Idle(passes);
  Continue();
}

void Started::Play(const std::string& key) {
  // Arrows are matched as whole UTF-8 strings; anything else, including an empty string or a lone
  // byte such as "\xff", goes to Type.
  if (key == "→") {
    input.Press(screen::Arrow::kRight);
  } else if (key == "←") {
    input.Press(screen::Arrow::kLeft);
  } else if (key == "↑") {
    input.Press(screen::Arrow::kUp);
  } else if (key == "↓") {
    input.Press(screen::Arrow::kDown);
  } else {
    input.Type(key);
  }
  // The branches above only queue input; this call adds the pass and runs the lesson.
  Idle();
}

void Started::ToSquares() {
  Keys(kToSquares);
  Idle();
}

// --- Figures.

Figure operator+(Figure a, const Figure& b) {
  // Duplicates are kept, so a point named in both lists is checked twice.
  a.insert(a.end(), b.begin(), b.end());
  return a;
}

namespace figures {
// Planes are squeezed vertically by 0.899, so a side of 90 spans 80.91 upwards. E sits 60 degrees
// above AD: x = 350 + 90 * cos 60 = 395, y = 280 - 80.91 * sin 60 = 209.93.
const Figure kStartingFigure = {
    {"A", 350, 280}, {"B", 250, 124.29}, {"C", 150, 280}, {"D", 440, 280}, {"E", 395, 209.93}};
const Figure kSquaresAtZero = {{"A", 350, 280},   {"B", 350, 100.2}, {"C", 150, 100.2},
                               {"D", 150, 280},   {"E", 440, 280},   {"G", 350, 199.09},
                               {"F", 440, 199.09}};
// A, B, C and D stay put while AEFG turns 15 degrees clockwise about A: E is at x = 350 + 90 * cos
// 15 = 436.93 and y = 280 + 80.91 * sin 15 = 300.94.
const Figure kSquaresAtFifteen = {{"A", 350, 280},       {"B", 350, 100.2},
                                  {"C", 150, 100.2},     {"D", 150, 280},
                                  {"E", 436.93, 300.94}, {"G", 373.29, 201.85},
                                  {"F", 460.23, 222.79}};
}  // namespace figures

std::pair<double, double> VertexOf(const State& s, std::string_view name) {
  // An unknown name yields NaN for both coordinates, and EXPECT_NEAR fails on NaN, so a misspelt
  // vertex cannot pass unnoticed.
  const std::pair<lesson::Number, lesson::Number> v = name == "A"   ? std::pair{s.AX, s.AY}
                                                      : name == "B" ? std::pair{s.BX, s.BY}
                                                      : name == "C" ? std::pair{s.CX, s.CY}
                                                      : name == "D" ? std::pair{s.DX, s.DY}
                                                      : name == "E" ? std::pair{s.EX, s.EY}
                                                      : name == "F" ? std::pair{s.FX, s.FY}
                                                      : name == "G" ? std::pair{s.GX, s.GY}
                                                                    : std::pair{lesson::Number(NAN),
                                                                                lesson::Number(NAN)};
  return {v.first, v.second};
}

// Compares position only; the vertex's colour is not looked at. Both checks are non-fatal, so a
// wrong x does not hide a wrong y.
void ExpectAt(const State& s, const Vertex& v, double within) {
  const auto [x, y] = VertexOf(s, v.name);
  EXPECT_NEAR(x, v.x, within) << "x of " << v.name;
  EXPECT_NEAR(y, v.y, within) << "y of " << v.name;
}

void ExpectFigure(const State& s, const Figure& figure, double within) {
  for (const Vertex& v : figure) ExpectAt(s, v, within);
}

// --- The lesson numbers by name.

const std::vector<NumberField>& NumberFields() {
// Takes the printed name and the member pointer from one token, so the two cannot drift apart.
// Changes sees just the fields listed below, so a new lesson number has to be added here too.
#define FIELD(name) \
  NumberField { #name, &State::name }
  static const std::vector<NumberField> fields = {
      FIELD(AX),     FIELD(AY),      FIELD(BX),  FIELD(BY),    FIELD(CX),    FIELD(CY),
      FIELD(DX),     FIELD(DY),      FIELD(EX),  FIELD(EY),    FIELD(FX),    FIELD(FY),
      FIELD(GX),     FIELD(GY),      FIELD(A1),  FIELD(HABA),  FIELD(A2),    FIELD(IN),
      FIELD(PP),     FIELD(PP1),     FIELD(PP2), FIELD(PAI),   FIELD(PAI5),  FIELD(PPAI),
      FIELD(GPAI),   FIELD(PPAIBAK), FIELD(AA),  FIELD(SS),    FIELD(DD),    FIELD(TT),
      FIELD(IROIRO), FIELD(HANKEI),  FIELD(HAN), FIELD(XICHI), FIELD(YICHI), FIELD(LMOUSE),
      FIELD(CX1),    FIELD(CY1),     FIELD(EX1), FIELD(EY1),   FIELD(DX1),   FIELD(DY1),
      FIELD(CCX),    FIELD(CCY),     FIELD(AXB), FIELD(AYB),   FIELD(BXB),   FIELD(BYB),
      FIELD(FXB),    FIELD(FYB),     FIELD(I),
  };
#undef FIELD
  return fields;
}

std::string Changes(const State& before, const State& after) {
  std::string out;
  for (const NumberField& f : NumberFields()) {
    const float was = (before.*f.field).value(), is = (after.*f.field).value();
    // Bit for bit: 0 and -0 are different values, and NaN is never equal.
    if (std::memcmp(&was, &is, sizeof was) == 0) continue;
    char line[96];
    // Nine significant digits tell any two different finite floats apart, so a change in the last
    // bit still shows as two different numbers.
    std::snprintf(line, sizeof line, "%s %.9g -> %.9g\n", f.name, was, is);
    out += line;
  }
  return out;
}

// --- Pixels.

bool Near(const screen::Picture& p, double x, double y, int c, int d) {
  // Searches a square of 2d + 1 pixels a side around the rounded point: nine pixels for d = 1.
  for (int dy = -d; dy <= d; ++dy)
    for (int dx = -d; dx <= d; ++dx)
      if (p.At(PixelX(x) + dx, PixelY(y) + dy) == c) return true;
  return false;
}

int Count(const screen::Picture& p, int colour, int x0, int y0, int x1, int y1) {
  int n = 0;
  // The right and bottom bounds are exclusive, so an empty or reversed range counts 0.
  for (int y = y0; y < y1; ++y)
    for (int x = x0; x < x1; ++x) n += p.At(x, y) == colour;
  return n;
}

bool SamePicture(const screen::Picture& a, const screen::Picture& b, std::string* where) {
  for (int y = 0; y < screen::kPictureHeight; ++y)
    for (int x = 0; x < screen::kPictureWidth; ++x)
      if (a.At(x, y) != b.At(x, y)) {
        // Scanning goes row by row, so this is the leftmost difference in the topmost differing
        // row. When the pictures agree, the string is left untouched.
        if (where) {
          *where = "first difference at (" + std::to_string(x) + ", " + std::to_string(y) +
                   "): " + std::to_string(a.At(x, y)) + " vs " + std::to_string(b.At(x, y));
        }
        return false;
      }
  return true;
}

// --- Printed text.

namespace {

// One glyph as the ink it leaves in its cells: its columns and its rows of
// dots as far as the cells show them.
struct InkKey {
  int columns = 0;
  std::array<std::uint16_t, screen::kGlyphRows> rows{};
  bool Blank() const {
    for (auto r : rows)
      if (r != 0) return false;
    return true;
  }
  // Orders by width first, so a narrow and a wide glyph with the same dots stay separate keys in
  // the map.
  bool operator<(const InkKey& o) const {
    return columns != o.columns ? columns < o.columns : rows < o.rows;
  }
};

std::uint16_t VisibleBits(int columns) {
  // Dot k of a row (bit 15 - k) lands on pixel k + 1 of the cells.
  const int dots = columns * screen::kCellWidth - 1;
  // With cells 8 pixels wide, one column shows 7 dots (mask 0xFE00) and two columns show 15
  // (0xFFFE). The dot after those would fall outside the cells.
  return static_cast<std::uint16_t>(0xFFFFu << (16 - dots));
}

InkKey KeyOfGlyph(const screen::GlyphBits& g) {
  InkKey k;
  k.columns = g.columns;
  // Dots that never reach the cells are masked off; otherwise a key made from a glyph could not
  // equal one read back from pixels.
  for (int r = 0; r < screen::kGlyphRows; ++r)
    k.rows[static_cast<std::size_t>(r)] = g.rows[r] & VisibleBits(g.columns);
  return k;
}

// Which of two code points with the same glyph stands for both: the
// lesson's own forms (full-width letters and digits, kana and kanji, then
// arrows and shapes) before Latin, Greek and Cyrillic look-alikes.
int Preference(char32_t cp) {
  // The lower number wins: of U+FF21 (0) and Greek U+0391 (4) with equal ink, U+FF21 stands for
  // both.
  if (cp >= 0xFF00 && cp <= 0xFFEF) return 0;
  if (cp >= 0x3000 && cp <= 0x9FFF) return 1;
  if (cp >= 0x2000 && cp <= 0x2FFF) return 2;
  if (cp < 0x100) return 3;
  return 4;
}

// Every glyph of the fonts by its ink.
const std::map<InkKey, char32_t>& GlyphsByInk() {
  // Built once, on first use, since it walks 65536 code points.
  static const std::map<InkKey, char32_t> glyphs = [] {
    std::map<InkKey, char32_t> m;
    for (char32_t cp = 0; cp < 0x10000; ++cp) {
      const screen::GlyphBits* g = screen::FindGlyph(cp);
      if (g == nullptr) continue;
      const InkKey k = KeyOfGlyph(*g);
      // Blank glyphs stay out, so an empty cell never matches a character.
      if (k.Blank()) continue;
      auto [it, added] = m.emplace(k, cp);
      // On equal preference the entry already there stays, which is the lower code point.
      if (!added && Preference(cp) < Preference(it->second)) it->second = cp;
    }
    return m;
  }();
  return glyphs;
}

// What a pupil sees of a character: the code point that stands for its
// glyph, or a space for each column when it leaves no ink.
std::u32string Seen(char32_t cp) {
  const screen::GlyphBits* g = screen::FindGlyph(cp);
  const int columns = g ? g->columns : screen::ColumnsOf(cp);
  if (g != nullptr) {
    const InkKey k = KeyOfGlyph(*g);
    // The lookup finds a key for any inked glyph below U+10000, because the table was filled from
    // those same glyphs.
    if (!k.Blank()) return std::u32string(1, GlyphsByInk().at(k));
  }
  return std::u32string(static_cast<std::size_t>(columns), U' ');
}

}  // namespace

ScreenText::ScreenText() {
  for (auto& row : cells_) row.fill(Cell{});
}

ScreenText ScreenText::Read(const std::function<int(int, int)>& ink) {
  ScreenText t;
  const auto& glyphs = GlyphsByInk();
  for (int row = 0; row < screen::kRows; ++row) {
    const int top = screen::RowTop(row);
    // Gathers the ink of one or two cells into a key. The colour comes back as 0 for no ink, or -1
    // once two colours meet, and it then stays -1.
    const auto window = [&](int column, int columns, int* colour) {
      InkKey k;
      k.columns = columns;
      bool stray = false;
      *colour = 0;
      for (int y = 0; y < screen::kCellHeight; ++y)
        for (int x = 0; x < columns * screen::kCellWidth; ++x) {
          const int c = ink(column * screen::kCellWidth + x, top + y);
          if (c == 0) continue;
          *colour = *colour == 0 || *colour == c ? c : -1;
          // Glyph dots start at pixel 1 and end with the glyph rows, so ink in the left pixel
          // column or below those rows belongs to no character.
          if (x == 0 || y >= screen::kGlyphRows) {
            stray = true;
          } else {
            // Pixel 1 sets bit 15 and pixel 15 sets bit 1, the same places VisibleBits keeps.
            k.rows[static_cast<std::size_t>(y)] |= static_cast<std::uint16_t>(0x8000u >> (x - 1));
          }
        }
      // No glyph has -1 columns, so stray ink can never match.
      return stray ? InkKey{-1, {}} : k;
    };
    for (int column = 0; column < screen::kColumns;) {
      int colour = 0;
      // The two-column reading comes first, since half of a wide glyph might match a narrow one.
      // The last column has no neighbour and is read narrow only.
      if (column + 1 < screen::kColumns) {
        const InkKey wide = window(column, 2, &colour);
        const auto it = glyphs.find(wide);
        if (colour != 0 && it != glyphs.end()) {
          t.CellAt(column, row) = {it->second, colour};
          t.CellAt(column + 1, row) = {kSecondHalf, colour};
          column += 2;
          continue;
        }
      }
      const InkKey narrow = window(column, 1, &colour);
      // A cell without ink keeps its default blank; one with unmatched ink becomes kUnreadable, so
      // it shows up in a diff instead of passing as a space.
      if (colour != 0) {
        const auto it = glyphs.find(narrow);
        t.CellAt(column, row) = {it != glyphs.end() ? it->second : kUnreadable, colour};
      }
      ++column;
    }
  }
  return t;
}

ScreenText ScreenText::Of(const screen::Picture& p) {
  // Just the low four bits count as the colour; if they are 0, the pixel has no ink.
  return Read([&p](int x, int y) { return p.TextAt(x, y) & 15; });
}

ScreenText ScreenText::OfShown(const screen::Frame& f) {
  return Read([&f](int x, int y) { return static_cast<int>(f.At(x, y)); });
}

ScreenText& ScreenText::Print(int column, int row, std::string_view utf8, int colour) {
  while (!utf8.empty()) {
    const char32_t cp = screen::NextChar(utf8);
    const int width = screen::ColumnsOf(cp);
    // A two-column character that meets the last column moves whole to the next row.
    if (column + width > screen::kColumns) {
      column = 0;
      ++row;
    }
    // Text running past the bottom row is dropped; nothing scrolls.
    if (row >= screen::kRows) break;
    // Maps the character to the one Read would report for the same ink, so look-alikes compare
    // equal.
    const std::u32string seen = Seen(cp);
    if (seen.size() == 1 && seen[0] != U' ') {
      CellAt(column, row) = {seen[0], colour};
      if (width == 2) CellAt(column + 1, row) = {kSecondHalf, colour};
    } else {
      // Blanks overwrite too: a printed space erases what an earlier line left there.
      for (int i = 0; i < width; ++i) CellAt(column + i, row) = Cell{};
    }
    column += width;
  }
  return *this;
}

std::string ScreenText::Text(int row) const {
  std::string out;
  std::size_t keep = 0;
  for (const Cell& c : cells_[static_cast<std::size_t>(row)]) {
    if (c.cp == kSecondHalf) continue;
    AppendUtf8(out, c.cp);
    // Remembers the byte length after the last non-blank character, so the cut below never splits
    // a UTF-8 sequence. A full-width space counts as two plain ones.
    if (c.cp != U' ') keep = out.size();
  }
  out.resize(keep);
  return out;
}

std::string ScreenText::Colours(int row) const {
  std::string out;
  for (const Cell& c : cells_[static_cast<std::size_t>(row)]) {
    out += c.colour == 0 ? '.' : c.colour < 0 ? '?' : "0123456789abcdef"[c.colour];
  }
  // In a row of dots alone the search returns npos, and npos + 1 wraps to 0, which erases the
  // whole string.
  out.erase(out.find_last_not_of('.') + 1);
  return out;
}

std::vector<Printed> operator+(std::vector<Printed> a, const std::vector<Printed>& b) {
  a.insert(a.end(), b.begin(), b.end());
  return a;
}

ScreenText Layout(const std::vector<Printed>& lines) {
  ScreenText t;
  // Lines are printed in list order, so a later one covers an earlier one where they overlap.
  for (const auto& l : lines) t.Print(l.column, l.row, l.text, l.colour);
  return t;
}

std::string TextDiff(const ScreenText& actual, const std::vector<Printed>& expected, int first_row,
                     int last_row) {
  const ScreenText want = Layout(expected);
  std::string out;
  // The last row is included. Colours are compared as well as text, so the right words in the
  // wrong colour still differ.
  for (int row = first_row; row <= last_row; ++row) {
    if (want.Text(row) == actual.Text(row) && want.Colours(row) == actual.Colours(row)) continue;
    out += "row " + std::to_string(row) + "\n  expected \"" + want.Text(row) + "\"\n  actual   \"" +
           actual.Text(row) + "\"\n  expected colours " + want.Colours(row) +
           "\n  actual colours   " + actual.Colours(row) + "\n";
  }
  return out;
}

std::string TextDiff(const screen::Picture& p, const std::vector<Printed>& expected) {
  return TextDiff(ScreenText::Of(p), expected);
}

namespace texts {

std::vector<Printed> TriangleStart(int first_colour, int pen_colour) {
  return {{1, 1, kTriangle1, first_colour},
          {1, 2, kTriangle2, first_colour},
          {1, 3, kTriangle3, 7},
          {1, 4, kTriangle4, 7},
          {12, 23, kPenHelp, pen_colour}};
}

std::vector<Printed> TriangleHints() {
  return {{5, 20, kHint1, 15}, {5, 21, kHint2, 15}, {5, 22, kHint3, 15}};
}

std::vector<Printed> SquareStart(int first_colour, int colour) {
  // Order matters on row 3: kSquare3 begins with spaces that would erase kStanding3 if it were
  // printed second.
  return {
      {1, 0, kSquare0, first_colour}, {1, 1, kSquare1, first_colour}, {1, 3, kSquare3, 7},
      {1, 2, kSquare2, colour},       {1, 3, kStanding3, colour},     {1, 4, kStanding4, colour},
      {12, 23, kPenHelp, colour}};
}

std::vector<Printed> SquareHints() {
  // Four lines instead of three, so they start a row higher than the triangle hints and still end
  // on row 22, above the pen help.
  return {{5, 19, kHint1, 15}, {5, 20, kHint2, 15}, {5, 21, kHint3, 15}, {5, 22, kSquareHint4, 15}};
}

}  // namespace texts

}  // namespace testing_support
