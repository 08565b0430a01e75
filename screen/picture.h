// The picture: two palette-indexed layers in pixels of true proportions.
// Graphics (lines, boxes, dots, labels drawn at a point) go to one layer,
// printed text to a layer of its own drawn over it, so text never damages
// the figure under it. The 640 x 400 plane is shown stretched vertically by
// 1/0.899, so plane (x, y) lands on pixel (x, y / 0.899). Every primitive
// clips here: no coordinate, however wild, writes outside.
#pragma once

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <string_view>
#include <vector>

namespace screen {

constexpr int kPlaneWidth = 640;
constexpr int kPlaneHeight = 400;
// The vertical factor of the plane, as the lesson stores it.
constexpr float kVertical = 0.899f;
constexpr int kPictureWidth = 640;
// ceil(400 / 0.899): the plane's rows 0..399 land on pixel rows 0..444.
constexpr int kPictureHeight = 445;

// Text grid: one column per byte of Shift-JIS text, 80 columns across, rows
// of 15 pixels placed in three bands (see RowTop).
constexpr int kCellWidth = 8;
constexpr int kCellHeight = 15;
constexpr int kColumns = kPictureWidth / kCellWidth;
constexpr int kRows = 24;

// The top pixel row of text row `row` (0..kRows-1). The lesson keeps its
// problem text on rows 0-4, which must lie above the figure area (plane
// y >= 70, pixel row 78 on); its key help on row 5, which a redraw of the
// figure area must remove whole; and its hints and pen help on rows 19-23,
// which must lie below the starting figures and their labels (glyphs end
// near plane y 306, pixel 340) yet inside the plane. No single pitch does
// all three in 445 pixels, so rows 0-4 count from the top edge, rows 5-18
// from the figure area's first pixel row, and rows 19-23 end one pixel above
// the bottom edge.
constexpr int RowTop(int row) {
  return row < 5    ? row * kCellHeight
         : row < 19 ? 78 + (row - 5) * kCellHeight
                    : 369 + (row - 19) * kCellHeight;
}

// Pixels [x0, x1) x [y0, y1): of the picture, or of a window or canvas.
struct Rect {
  int x0 = 0, y0 = 0, x1 = 0, y1 = 0;
  int Width() const { return x1 - x0; }
  int Height() const { return y1 - y0; }
  bool Empty() const { return x1 <= x0 || y1 <= y0; }
};

class Damage;

// The composed picture a backend shows: text ink over graphics.
struct Frame {
  std::array<std::uint8_t, kPictureWidth * kPictureHeight> pixels{};
  const std::uint8_t* Data() const { return pixels.data(); }
  std::uint8_t At(int x, int y) const {
    return x >= 0 && x < kPictureWidth && y >= 0 && y < kPictureHeight
               ? pixels[static_cast<std::size_t>(y) * kPictureWidth + static_cast<std::size_t>(x)]
               : 0;
  }
};

class Picture {
 public:
  // A copy holds all the original holds, layers, characters, counts and
  // what is still to compose alike.
  Picture() = default;
  Picture(const Picture& other) = default;
  Picture& operator=(const Picture& other) = default;

  // The pixel as shown: the text layer's ink where it has some, else the
  // graphics.
  std::uint8_t At(int x, int y) const {
    if (!Inside(x, y)) return 0;
    const std::uint8_t t = text_[Index(x, y)];
    return t != 0 ? static_cast<std::uint8_t>(t & 15) : graphics_[Index(x, y)];
  }
  std::uint8_t GraphicAt(int x, int y) const { return Inside(x, y) ? graphics_[Index(x, y)] : 0; }
  // The text layer: 0 where it has no ink, else kInk | colour.
  static constexpr std::uint8_t kInk = 0x10;
  std::uint8_t TextAt(int x, int y) const { return Inside(x, y) ? text_[Index(x, y)] : 0; }
  // Pixel row y (0..kPictureHeight-1) of each layer, kPictureWidth values,
  // for checks that compare whole rows at once.
  const std::uint8_t* GraphicsRow(int y) const { return graphics_.data() + Index(0, y); }
  const std::uint8_t* TextRow(int y) const { return text_.data() + Index(0, y); }

  // Counts every pixel write that changed a value, in either layer: equal
  // counts mean an equal picture.
  std::uint64_t Changes() const { return changes_; }
  // The same count for the text layer within one text row: while it stands
  // still, text printed on that row is still as printed.
  std::uint64_t RowChanges(int row) const {
    return row >= 0 && row < kRows ? row_changes_[static_cast<std::size_t>(row)] : 0;
  }
  static bool Inside(int x, int y) {
    return x >= 0 && x < kPictureWidth && y >= 0 && y < kPictureHeight;
  }

  // The clipping pixel and span writers of the graphics layer. A span also
  // clears the text layer under it when `covering_text` is set.
  void Set(int x, int y, int colour);
  void Span(int x1, int x2, int y, int colour, bool covering_text = false);

  // Both layers: graphics filled with `colour`, no text anywhere.
  void Clear(int colour);
  // Plane coordinates from here on, graphics layer.
  void Line(double x1, double y1, double x2, double y2, int colour);
  // A filled box that covers text too: inside its corners the text layer is
  // emptied as well.
  void Box(double x1, double y1, double x2, double y2, int colour);
  void Disc(double x, double y, double r, int colour);

  // Graphics layer, pixel coordinates: the glyph's dots only, with the top
  // left of its cell at (x, y). Drawn again in colour 0 it erases itself.
  void Glyph(char32_t cp, int x, int y, int colour);
  // Draws UTF-8 text from a top-left pixel; returns the columns it took.
  int Text(std::string_view utf8, int x, int y, int colour);

  // Text layer: prints one character into the cell at (column, row). The
  // cell's old text goes; the graphics under it stay. Returns its columns.
  int PrintGlyph(char32_t cp, int column, int row, int colour);

  // The character the text layer shows in the cell at (column, row), as a
  // reader reads it: the code point printed there, kWideRest in the second
  // column of a full-width one, 0 where nothing is printed or a box fill
  // took the character's ink (wholly or in part), or the fonts have no glyph.
  static constexpr char32_t kWideRest = 0x110000;
  char32_t CellAt(int column, int row) const {
    return column >= 0 && column < kColumns && row >= 0 && row < kRows
               ? cells_[static_cast<std::size_t>(row * kColumns + column)]
               : 0;
  }

  // Writes the composed picture of every row changed since the last call,
  // and adds the pixels of `frame` that it changed to `damage`.
  void ComposeInto(Frame& frame, Damage& damage);

 private:
  static constexpr std::size_t kPixels = std::size_t{kPictureWidth} * kPictureHeight;
  static std::size_t Index(int x, int y) {
    return static_cast<std::size_t>(y) * kPictureWidth + static_cast<std::size_t>(x);
  }
  // Columns [first, last) of one pixel row; empty when first >= last.
  struct Columns {
    std::int16_t first = 0, last = 0;
    bool Empty() const { return first >= last; }
    void Add(int from, int to) {
      if (Empty()) {
        first = static_cast<std::int16_t>(from);
        last = static_cast<std::int16_t>(to);
        return;
      }
      first = static_cast<std::int16_t>(std::min<int>(first, from));
      last = static_cast<std::int16_t>(std::max<int>(last, to));
    }
  };

  // The pixel writer: (x, y), in the picture, in c on the graphics layer.
  void Put(int x, int y, std::uint8_t c);
  // The span writer: pixels x1..x2 (x1 <= x2, both in the picture) of row y
  // in c on the graphics layer, and with `covering_text` no text there.
  void Fill(int x1, int x2, int y, std::uint8_t c, bool covering_text);
  // Pixels [x0, x1) of one layer's row y in c; how many changed.
  std::uint64_t FillLayer(std::vector<std::uint8_t>& layer, Columns& ink, int y, int x0, int x1,
                          std::uint8_t c);
  // Pixels x1..x2 of rows top..bottom, unclipped, in c, covering text: the
  // characters of every text row whose glyph dots it covers go.
  void FillRows(int x1, int x2, int top, int bottom, int colour);
  // The characters of cells first..last of row go; a full-width character
  // cut in half goes whole.
  void ForgetCells(int row, int first, int last);

  // Palette indices, row after row; the text layer holds 0 or kInk | colour.
  std::vector<std::uint8_t> graphics_ = std::vector<std::uint8_t>(kPixels);
  std::vector<std::uint8_t> text_ = std::vector<std::uint8_t>(kPixels);
  std::array<char32_t, kColumns * kRows> cells_{};
  std::uint64_t changes_ = 0;
  std::array<std::uint64_t, kRows> row_changes_{};
  // Per pixel row, where each layer may hold other than 0: a fill in 0
  // (every redraw's) looks there only.
  std::array<Columns, kPictureHeight> graphics_ink_{}, text_ink_{};
  // Per pixel row, the columns changed since the last ComposeInto; all of
  // them at first.
  std::array<Columns, kPictureHeight> dirty_ = [] {
    std::array<Columns, kPictureHeight> all{};
    all.fill(Columns{0, kPictureWidth});
    return all;
  }();
};

// Plane y to fractional pixel row.
inline double PixelY(double plane_y) { return plane_y / static_cast<double>(kVertical); }

// The text row whose cells hold pixel row y, or -1 between the bands.
constexpr int RowOfPixel(int y) {
  for (int r = 0; r < kRows; ++r) {
    if (y >= RowTop(r) && y < RowTop(r) + kCellHeight) return r;
  }
  return -1;
}

}  // namespace screen
