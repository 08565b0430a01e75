// Shared helpers of the lesson tests: a headless lesson driven by a script,
// plane-to-pixel lookups, the printed text read back as strings, and a
// picture dump for humans when a test fails.
#pragma once

#include <array>
#include <cmath>
#include <cstdint>
#include <fstream>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "lesson/lesson.h"
#include "screen/font.h"
#include "screen/headless.h"
#include "screen/palette.h"

namespace testing_support {

struct Rig {
  screen::Headless input;
  screen::Screen screen{input};
  lesson::Lesson lesson{screen};

  // Runs from routine `first` until the script is used up (or the program
  // ends); returns why it stopped.
  screen::ProgramEnd::Why Run(lesson::Routine first = lesson::Routine::kProgramStart) {
    try {
      lesson.Run(first);
    } catch (const screen::ProgramEnd& e) {
      return e.why();
    }
    return screen::ProgramEnd::Why::kScriptDone;
  }
  // Plays more script on the lesson as it stands.
  screen::ProgramEnd::Why Continue() { return Run(lesson.current()); }

  const screen::Picture& picture() const { return screen.picture(); }
  lesson::State& state() { return lesson.state(); }
};

// A lesson at its starting figure, after one idle pass, and more input
// played on it as it stands.
struct Started : Rig {
  Started() {
    input.Idle();
    Run();
  }
  void Keys(const std::string& keys) {
    input.Keys(keys);
    Continue();
  }
  void Arrows(screen::Arrow a, int times) {
    input.Press(a, times);
    Continue();
  }
};

inline int PixelX(double plane_x) { return static_cast<int>(std::lround(plane_x)); }
inline int PixelY(double plane_y) {
  return static_cast<int>(std::lround(screen::PixelY(plane_y)));
}

// Colour at a plane point.
inline int ColourAt(const screen::Picture& p, double x, double y) {
  return p.At(PixelX(x), PixelY(y));
}

// Whether colour c is within d pixels of a plane point.
inline bool Near(const screen::Picture& p, double x, double y, int c, int d = 1) {
  for (int dy = -d; dy <= d; ++dy)
    for (int dx = -d; dx <= d; ++dx)
      if (p.At(PixelX(x) + dx, PixelY(y) + dy) == c) return true;
  return false;
}

inline int Count(const screen::Picture& p, int colour, int x0 = 0, int y0 = 0,
                 int x1 = screen::kPictureWidth, int y1 = screen::kPictureHeight) {
  int n = 0;
  for (int y = y0; y < y1; ++y)
    for (int x = x0; x < x1; ++x) n += p.At(x, y) == colour;
  return n;
}

inline bool SamePicture(const screen::Picture& a, const screen::Picture& b,
                        std::string* where = nullptr) {
  for (int y = 0; y < screen::kPictureHeight; ++y)
    for (int x = 0; x < screen::kPictureWidth; ++x)
      if (a.At(x, y) != b.At(x, y)) {
        if (where) {
          *where = "first difference at (" + std::to_string(x) + ", " +
                   std::to_string(y) + "): " + std::to_string(a.At(x, y)) +
                   " vs " + std::to_string(b.At(x, y));
        }
        return false;
      }
  return true;
}

// Writes the picture as a PPM image, for looking at a failure.
inline void WritePpm(const screen::Picture& p, const std::string& path) {
  std::ofstream out(path, std::ios::binary);
  out << "P6\n" << screen::kPictureWidth << " " << screen::kPictureHeight << "\n255\n";
  for (int y = 0; y < screen::kPictureHeight; ++y)
    for (int x = 0; x < screen::kPictureWidth; ++x) {
      const auto c = screen::kPalette[p.At(x, y)];
      out.put(static_cast<char>(c.r)).put(static_cast<char>(c.g)).put(static_cast<char>(c.b));
    }
}

// --- Printed text, read back by what it says where.
//
// A text cell is kCellWidth pixels per column with its top at RowTop(row);
// a glyph's dots start one pixel right of the cell's left edge and fill its
// first kGlyphRows pixel rows. The reader matches each cell's ink against
// every glyph the fonts have, so a line is checked as a string at a column
// and row, in a colour, and not by how many pixels it inks.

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
  bool operator<(const InkKey& o) const {
    return columns != o.columns ? columns < o.columns : rows < o.rows;
  }
};

inline std::uint16_t VisibleBits(int columns) {
  // Dot k of a row (bit 15 - k) lands on pixel k + 1 of the cells.
  const int dots = columns * screen::kCellWidth - 1;
  return static_cast<std::uint16_t>(0xFFFFu << (16 - dots));
}

inline InkKey KeyOfGlyph(const screen::GlyphBits& g) {
  InkKey k;
  k.columns = g.columns;
  for (int r = 0; r < screen::kGlyphRows; ++r)
    k.rows[static_cast<std::size_t>(r)] = g.rows[r] & VisibleBits(g.columns);
  return k;
}

// Which of two code points with the same glyph stands for both: the
// lesson's own forms (full-width letters and digits, kana and kanji, then
// arrows and shapes) before Latin, Greek and Cyrillic look-alikes.
inline int Preference(char32_t cp) {
  if (cp >= 0xFF00 && cp <= 0xFFEF) return 0;
  if (cp >= 0x3000 && cp <= 0x9FFF) return 1;
  if (cp >= 0x2000 && cp <= 0x2FFF) return 2;
  if (cp < 0x100) return 3;
  return 4;
}

// Every glyph of the fonts by its ink.
inline const std::map<InkKey, char32_t>& GlyphsByInk() {
  static const std::map<InkKey, char32_t> glyphs = [] {
    std::map<InkKey, char32_t> m;
    for (char32_t cp = 0; cp < 0x10000; ++cp) {
      const screen::GlyphBits* g = screen::FindGlyph(cp);
      if (g == nullptr) continue;
      const InkKey k = KeyOfGlyph(*g);
      if (k.Blank()) continue;
      auto [it, added] = m.emplace(k, cp);
      if (!added && Preference(cp) < Preference(it->second)) it->second = cp;
    }
    return m;
  }();
  return glyphs;
}

// What a pupil sees of a character: the code point that stands for its
// glyph, or a space for each column when it leaves no ink.
inline std::u32string Seen(char32_t cp) {
  const screen::GlyphBits* g = screen::FindGlyph(cp);
  const int columns = g ? g->columns : screen::ColumnsOf(cp);
  if (g != nullptr) {
    const InkKey k = KeyOfGlyph(*g);
    if (!k.Blank()) return std::u32string(1, GlyphsByInk().at(k));
  }
  return std::u32string(static_cast<std::size_t>(columns), U' ');
}

inline void AppendUtf8(std::string& out, char32_t cp) {
  if (cp < 0x80) {
    out += static_cast<char>(cp);
  } else if (cp < 0x800) {
    out += static_cast<char>(0xC0 | (cp >> 6));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  } else {
    out += static_cast<char>(0xE0 | (cp >> 12));
    out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  }
}

// The text grid as characters and colours: a character stands in the
// column it starts at, and a full-width one leaves the next column empty.
class ScreenText {
 public:
  static constexpr char32_t kSecondHalf = 0;
  static constexpr char32_t kUnreadable = U'\uFFFD';
  struct Cell {
    char32_t cp = U' ';
    int colour = 0;  // 0 where blank; -1 where the ink has mixed colours
  };

  ScreenText() {
    for (auto& row : cells_) row.fill(Cell{});
  }

  // Reads the text from `ink`: 0 where a pixel has no text ink, else the
  // ink's colour.
  static ScreenText Read(const std::function<int(int, int)>& ink) {
    ScreenText t;
    const auto& glyphs = GlyphsByInk();
    for (int row = 0; row < screen::kRows; ++row) {
      const int top = screen::RowTop(row);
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
            if (x == 0 || y >= screen::kGlyphRows) {
              stray = true;
            } else {
              k.rows[static_cast<std::size_t>(y)] |=
                  static_cast<std::uint16_t>(0x8000u >> (x - 1));
            }
          }
        return stray ? InkKey{-1, {}} : k;
      };
      for (int column = 0; column < screen::kColumns;) {
        int colour = 0;
        if (column + 1 < screen::kColumns) {
          const InkKey wide = window(column, 2, &colour);
          const auto it = glyphs.find(wide);
          if (colour != 0 && it != glyphs.end()) {
            t.cells_[static_cast<std::size_t>(row)][static_cast<std::size_t>(column)] = {it->second, colour};
            t.cells_[static_cast<std::size_t>(row)][static_cast<std::size_t>(column + 1)] = {kSecondHalf, colour};
            column += 2;
            continue;
          }
        }
        const InkKey narrow = window(column, 1, &colour);
        if (colour != 0) {
          const auto it = glyphs.find(narrow);
          t.cells_[static_cast<std::size_t>(row)][static_cast<std::size_t>(column)] = {
              it != glyphs.end() ? it->second : kUnreadable, colour};
        }
        ++column;
      }
    }
    return t;
  }
  // The picture's text layer.
  static ScreenText Of(const screen::Picture& p) {
    return Read([&p](int x, int y) { return p.TextAt(x, y) & 15; });
  }
  // A shown picture, where anything not black in the rows read is taken
  // for text: for rows that no graphics reach.
  static ScreenText OfShown(const screen::Frame& f) {
    return Read([&f](int x, int y) { return static_cast<int>(f.At(x, y)); });
  }

  // Lays out UTF-8 text as the screen prints it: from (column, row), one
  // column per Shift-JIS byte, wrapping at the right edge.
  ScreenText& Print(int column, int row, std::string_view utf8, int colour) {
    while (!utf8.empty()) {
      const char32_t cp = screen::NextChar(utf8);
      const int width = screen::ColumnsOf(cp);
      if (column + width > screen::kColumns) {
        column = 0;
        ++row;
      }
      if (row >= screen::kRows) break;
      const std::u32string seen = Seen(cp);
      auto& cells = cells_[static_cast<std::size_t>(row)];
      if (seen.size() == 1 && seen[0] != U' ') {
        cells[static_cast<std::size_t>(column)] = {seen[0], colour};
        if (width == 2) cells[static_cast<std::size_t>(column + 1)] = {kSecondHalf, colour};
      } else {
        for (int i = 0; i < width; ++i) cells[static_cast<std::size_t>(column + i)] = Cell{};
      }
      column += width;
    }
    return *this;
  }

  // Row `row` as UTF-8, trailing blanks dropped.
  std::string Text(int row) const {
    std::string out;
    std::size_t keep = 0;
    for (const Cell& c : cells_[static_cast<std::size_t>(row)]) {
      if (c.cp == kSecondHalf) continue;
      AppendUtf8(out, c.cp);
      if (c.cp != U' ') keep = out.size();
    }
    out.resize(keep);
    return out;
  }
  // Row `row`'s colours, one hex digit per column ('.' blank, '?' mixed),
  // trailing blanks dropped.
  std::string Colours(int row) const {
    std::string out;
    for (const Cell& c : cells_[static_cast<std::size_t>(row)]) {
      out += c.colour == 0 ? '.' : c.colour < 0 ? '?' : "0123456789abcdef"[c.colour];
    }
    out.erase(out.find_last_not_of('.') + 1);
    return out;
  }
  const Cell& At(int column, int row) const {
    return cells_[static_cast<std::size_t>(row)][static_cast<std::size_t>(column)];
  }

 private:
  std::array<std::array<Cell, screen::kColumns>, screen::kRows> cells_;
};

// One printed line: text at (column, row) in a colour.
struct Printed {
  int column, row;
  std::string text;
  int colour;
};

// Lines of two lists together.
inline std::vector<Printed> operator+(std::vector<Printed> a, const std::vector<Printed>& b) {
  a.insert(a.end(), b.begin(), b.end());
  return a;
}

inline ScreenText Layout(const std::vector<Printed>& lines) {
  ScreenText t;
  for (const auto& l : lines) t.Print(l.column, l.row, l.text, l.colour);
  return t;
}

// Every row of `actual` against what `expected` lays out, rows not named
// blank: "" when they agree, else each differing row as expected/actual.
inline std::string TextDiff(const ScreenText& actual, const std::vector<Printed>& expected,
                            int first_row = 0, int last_row = screen::kRows - 1) {
  const ScreenText want = Layout(expected);
  std::string out;
  for (int row = first_row; row <= last_row; ++row) {
    if (want.Text(row) == actual.Text(row) && want.Colours(row) == actual.Colours(row)) continue;
    out += "row " + std::to_string(row) + "\n  expected \"" + want.Text(row) + "\"\n  actual   \"" +
           actual.Text(row) + "\"\n  expected colours " + want.Colours(row) +
           "\n  actual colours   " + actual.Colours(row) + "\n";
  }
  return out;
}
inline std::string TextDiff(const screen::Picture& p, const std::vector<Printed>& expected) {
  return TextDiff(ScreenText::Of(p), expected);
}

// --- The lesson's printed lines.
namespace texts {
inline const std::string kPenHelp = "色変更＝４　大きく＝５　小さく＝６";
// Triangle mode.
inline const std::string kTriangle1 =
    "　△ＡＢＣと△ＡＤＥは、大きさの決まった正三角形とする。また、点ＣとＥ，";
inline const std::string kTriangle2 = "ＢとＤを結び、△ＡＤＥを点Ａを中心に回転していく図形を考える時、";
inline const std::string kTriangle3 = "ＢＤ＝ＣＥであることを証明しなさい。（終了＝１，助言＝３，復帰＝９）";
inline const std::string kTriangle4 = "＋キー　で　正三角形が正方形に変形。";
inline const std::string kKeyHelp4 = "↑↓キーで△ＣＡＥが回転する。";
inline const std::string kKeyHelp5 =
    "←→キーで△ＡＤＥが回転する。  ＋キー　－キーで　正三角形が正方形へ変形する。";
inline const std::string kHint1 = "合同な三角形は どの三角形 と どの三角形 ですか？";
inline const std::string kHint2 = "対応する辺や角は、どれ と どれ ですか？　";
inline const std::string kHint3 = " Ａキー　や　Ｓキー　を押すと　合同な三角形を表示します。";
// Square mode.
inline const std::string kSquare0 = "　四角形ＡＢＣＤと四角形ＡＥＦＧは、大きさの決まった正方形とする。";
inline const std::string kSquare1 = "また、点ＤとＧ，ＢとＥを結び、四角形ＡＥＦＧを点Ａを中心に回転していく";
inline const std::string kSquare2 = "図形を考える時、ＤＧ＝ＢＥであることを証明しなさい。";
inline const std::string kSquare3 = "                                    （終了＝１，助言＝３，復帰＝９）";
inline const std::string kStanding3 = "↑↓キーで△ＣＡＥが回転する。";
inline const std::string kStanding4 =
    "←→キーで△ＤＡＧが回転する。  －キー　＋キーで　正方形が正三角形へ変形する。";
inline const std::string kSquareHint4 = " ↑↓キー　で　△ＤＡＧが回転します。";

// Triangle mode as its set-up and one pass leave it: the first two problem
// lines in `first_colour`, the rest in 7.
inline std::vector<Printed> TriangleStart(int first_colour = 7, int pen_colour = 7) {
  return {{1, 1, kTriangle1, first_colour}, {1, 2, kTriangle2, first_colour},
          {1, 3, kTriangle3, 7},            {1, 4, kTriangle4, 7},
          {12, 23, kPenHelp, pen_colour}};
}
inline std::vector<Printed> TriangleHints() {
  return {{5, 20, kHint1, 15}, {5, 21, kHint2, 15}, {5, 22, kHint3, 15}};
}
// Square mode after its set-up and one pass of its loop.
inline std::vector<Printed> SquareStart(int first_colour = 7, int colour = 7) {
  return {{1, 0, kSquare0, first_colour}, {1, 1, kSquare1, first_colour},
          {1, 3, kSquare3, 7},            {1, 2, kSquare2, colour},
          {1, 3, kStanding3, colour},     {1, 4, kStanding4, colour},
          {12, 23, kPenHelp, colour}};
}
inline std::vector<Printed> SquareHints() {
  return {{5, 19, kHint1, 15}, {5, 20, kHint2, 15}, {5, 21, kHint3, 15}, {5, 22, kSquareHint4, 15}};
}
}  // namespace texts

}  // namespace testing_support
