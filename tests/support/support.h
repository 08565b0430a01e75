// Shared helpers of the lesson tests: a headless lesson driven by a script,
// the known figures and the state's vertices, every lesson number of the
// state by name, plane-to-pixel lookups, and the printed text read back as
// strings.
#pragma once

#include <array>
#include <cmath>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "lesson/lesson.h"
#include "screen/font.h"
#include "screen/headless.h"
#include "tests/support/keys_to_squares.h"

namespace testing_support {

// The keys from triangle mode to square mode: "+" hands over to the morph
// at step 0, ten more reach step 30 and the square set-up.
inline const std::string kToSquares(kPlusesToSquares, '+');

// --- Pixels.

inline int PixelX(double plane_x) { return static_cast<int>(std::lround(plane_x)); }
inline int PixelY(double plane_y) { return static_cast<int>(std::lround(screen::PixelY(plane_y))); }

// Colour at a plane point.
inline int ColourAt(const screen::Picture& p, double x, double y) {
  return p.At(PixelX(x), PixelY(y));
}

// A lesson on a headless screen (or on a backend derived from it that
// records what it is asked).
template <class Input>
struct RigOn {
  Input input;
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

  // A dot in the figure area, which only a redraw removes: Redrawn() tells
  // whether the figure was drawn again since.
  void MarkFigureArea() { screen.DrawDot(600, 380, 3, 5); }
  bool Redrawn() const { return ColourAt(picture(), 600, 380) != 5; }
};
using Rig = RigOn<screen::Headless>;

// A lesson at its starting figure, after one idle pass, and more input
// played on it as it stands.
struct Started : Rig {
  Started();
  void Keys(const std::string& keys);
  void Arrows(screen::Arrow a, int times);
  // Passes with nothing typed.
  void Idle(int passes = 1);
  // One key and one idle pass: a typed character, or an arrow written
  // "→", "←", "↑" or "↓".
  void Play(const std::string& key);
  // From triangle mode to square mode, and one pass of its loop.
  void ToSquares();
};

// --- Figures.

// A named point in plane units that a figure must show in a colour: a
// vertex in 15, or a mark of a hint triangle, an outline or a pen dot.
struct Vertex {
  const char* name;
  double x, y;
  int colour = 15;
};
using Figure = std::vector<Vertex>;
Figure operator+(Figure a, const Figure& b);

namespace figures {
// Triangles ABC and ADE as the set-up draws them (PP = 60).
extern const Figure kStartingFigure;
// Squares ABCD and AEFG as the square set-up draws them with PP = 0, and
// with PP = 15 (five turns before the morph).
extern const Figure kSquaresAtZero;
extern const Figure kSquaresAtFifteen;
}  // namespace figures

// The state's vertex of that name, "A" to "G".
std::pair<double, double> VertexOf(const lesson::State& s, std::string_view name);
// The state's vertex `v.name` is at (v.x, v.y), within `within` plane units.
void ExpectAt(const lesson::State& s, const Vertex& v, double within = 0.01);
void ExpectFigure(const lesson::State& s, const Figure& figure, double within = 0.01);

// --- The lesson numbers of the state, by name.

struct NumberField {
  const char* name;
  lesson::Number lesson::State::*field;
};
// Every lesson number of lesson::State, in the order the state declares them.
const std::vector<NumberField>& NumberFields();
// The lesson numbers that differ between two states, as "NAME before -> after"
// lines; "" when every number is the same.
std::string Changes(const lesson::State& before, const lesson::State& after);

// Whether colour c is within d pixels of a plane point.
bool Near(const screen::Picture& p, double x, double y, int c, int d = 1);

int Count(const screen::Picture& p, int colour, int x0 = 0, int y0 = 0,
          int x1 = screen::kPictureWidth, int y1 = screen::kPictureHeight);

bool SamePicture(const screen::Picture& a, const screen::Picture& b, std::string* where = nullptr);

// --- Printed text, read back by what it says where.
//
// A text cell is kCellWidth pixels per column with its top at RowTop(row);
// a glyph's dots start one pixel right of the cell's left edge and fill its
// first kGlyphRows pixel rows. The reader matches each cell's ink against
// every glyph the fonts have, so a line is checked as a string at a column
// and row, in a colour, and not by how many pixels it inks.

using screen::AppendUtf8;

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

  ScreenText();

  // Reads the text from `ink`: 0 where a pixel has no text ink, else the
  // ink's colour.
  static ScreenText Read(const std::function<int(int, int)>& ink);
  // The picture's text layer.
  static ScreenText Of(const screen::Picture& p);
  // A shown picture, where anything not black in the rows read is taken
  // for text: for rows that no graphics reach.
  static ScreenText OfShown(const screen::Frame& f);

  // Lays out UTF-8 text as the screen prints it: from (column, row), one
  // column per Shift-JIS byte, wrapping at the right edge.
  ScreenText& Print(int column, int row, std::string_view utf8, int colour);

  // Row `row` as UTF-8, trailing blanks dropped.
  std::string Text(int row) const;
  // Row `row`'s colours, one hex digit per column ('.' blank, '?' mixed),
  // trailing blanks dropped.
  std::string Colours(int row) const;
  const Cell& At(int column, int row) const {
    return cells_[static_cast<std::size_t>(row)][static_cast<std::size_t>(column)];
  }

 private:
  Cell& CellAt(int column, int row) {
    return cells_[static_cast<std::size_t>(row)][static_cast<std::size_t>(column)];
  }
  std::array<std::array<Cell, screen::kColumns>, screen::kRows> cells_;
};

// One printed line: text at (column, row) in a colour.
struct Printed {
  int column, row;
  std::string text;
  int colour;
};

// Lines of two lists together.
std::vector<Printed> operator+(std::vector<Printed> a, const std::vector<Printed>& b);

ScreenText Layout(const std::vector<Printed>& lines);

// Every row of `actual` against what `expected` lays out, rows not named
// blank: "" when they agree, else each differing row as expected/actual.
std::string TextDiff(const ScreenText& actual, const std::vector<Printed>& expected,
                     int first_row = 0, int last_row = screen::kRows - 1);
std::string TextDiff(const screen::Picture& p, const std::vector<Printed>& expected);

// --- The lesson's printed lines.
namespace texts {
inline const std::string kPenHelp = "色変更＝４　大きく＝５　小さく＝６";
// Triangle mode.
inline const std::string kTriangle1 =
    "　△ＡＢＣと△ＡＤＥは、大きさの決まった正三角形とする。また、点ＣとＥ，";
inline const std::string kTriangle2 = "ＢとＤを結び、△ＡＤＥを点Ａを中心に回転していく図形を考える時、";
inline const std::string kTriangle3 =
    "ＢＤ＝ＣＥであることを証明しなさい。（終了＝１，助言＝３，復帰＝９）";
inline const std::string kTriangle4 = "＋キー　で　正三角形が正方形に変形。";
inline const std::string kKeyHelp4 = "↑↓キーで△ＣＡＥが回転する。";
inline const std::string kKeyHelp5 =
    "←→キーで△ＡＤＥが回転する。  ＋キー　－キーで　正三角形が正方形へ変形する。";
inline const std::string kHint1 = "合同な三角形は どの三角形 と どの三角形 ですか？";
inline const std::string kHint2 = "対応する辺や角は、どれ と どれ ですか？　";
inline const std::string kHint3 = " Ａキー　や　Ｓキー　を押すと　合同な三角形を表示します。";
// Square mode.
inline const std::string kSquare0 = "　四角形ＡＢＣＤと四角形ＡＥＦＧは、大きさの決まった正方形とする。";
inline const std::string kSquare1 =
    "また、点ＤとＧ，ＢとＥを結び、四角形ＡＥＦＧを点Ａを中心に回転していく";
inline const std::string kSquare2 = "図形を考える時、ＤＧ＝ＢＥであることを証明しなさい。";
inline const std::string kSquare3 = "                                    （終了＝１，助言＝３，復帰＝９）";
inline const std::string kStanding3 = "↑↓キーで△ＣＡＥが回転する。";
inline const std::string kStanding4 =
    "←→キーで△ＤＡＧが回転する。  －キー　＋キーで　正方形が正三角形へ変形する。";
inline const std::string kSquareHint4 = " ↑↓キー　で　△ＤＡＧが回転します。";

// Triangle mode as its set-up and one pass leave it: the first two problem
// lines in `first_colour`, the rest in 7.
std::vector<Printed> TriangleStart(int first_colour = 7, int pen_colour = 7);
std::vector<Printed> TriangleHints();
// Square mode after its set-up and one pass of its loop.
std::vector<Printed> SquareStart(int first_colour = 7, int colour = 7);
std::vector<Printed> SquareHints();
}  // namespace texts

}  // namespace testing_support
