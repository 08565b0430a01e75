// The picture: two palette-indexed layers in pixels of true proportions.
// Graphics (lines, boxes, dots, labels drawn at a point) go to one layer,
// printed text to a layer of its own drawn over it, so text never damages
// the figure under it. The 640 x 400 plane is shown stretched vertically by
// 1/0.899, so plane (x, y) lands on pixel (x, y / 0.899). Every primitive
// clips here: no coordinate, however wild, writes outside.
#pragma once

#include <array>
#include <cstdint>
#include <cstddef>
#include <memory>
#include <new>
#include <string_view>
#include <type_traits>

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

// The word-at-a-time pixel loops, under AddressSanitizer: the loop itself
// goes uninstrumented (a check on every eight-byte load, and on every
// pointer step for wrapping around, costs a redraw most of its time) and
// checks each whole range it touches once instead, so a stray byte is found
// all the same, and a pointer that stays inside one live object never wraps.
#if defined(__SANITIZE_ADDRESS__)
#define SCREEN_ASAN 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define SCREEN_ASAN 1
#endif
#endif
// Memory AddressSanitizer does not track (the layers come straight from
// the system) is checked against the bounds of its object instead.
#if defined(SCREEN_ASAN)
#define SCREEN_RANGE_CHECKED __attribute__((no_sanitize("address", "pointer-overflow")))
void CheckRange(const void* p, std::size_t bytes, bool write);
void CheckWithin(const void* object, std::size_t object_bytes, const void* p, std::size_t bytes);
#else
#define SCREEN_RANGE_CHECKED
inline void CheckRange(const void*, std::size_t, bool) {}
inline void CheckWithin(const void*, std::size_t, const void*, std::size_t) {}
#endif

// Pixels [x0, x1) x [y0, y1): of the picture, or of a window or canvas.
struct Rect {
  int x0 = 0, y0 = 0, x1 = 0, y1 = 0;
  int Width() const { return x1 - x0; }
  int Height() const { return y1 - y0; }
  bool Empty() const { return x1 <= x0 || y1 <= y0; }
};

class Damage;

// Memory for a type of plain bytes straight from the system, zeroed:
// unlike a value-initialised member, nothing is written, so pages never
// drawn on cost no memory.
void* AllocateZeroed(std::size_t bytes);
void FreeZeroed(void* p, std::size_t bytes);
// For a program that makes and drops pictures by the thousand (the fuzz
// targets, one per input): from now on a freed block is cleared and kept for
// the next of its size, so each picture does not fault in fresh pages
// again. Under AddressSanitizer a kept block is poisoned until handed out.
void KeepFreedZeroedBlocks();
template <class T>
struct ZeroedDelete {
  void operator()(T* p) const { FreeZeroed(p, sizeof(T)); }
};
template <class T>
using ZeroedPtr = std::unique_ptr<T, ZeroedDelete<T>>;
template <class T>
ZeroedPtr<T> ZeroedNew() {
  static_assert(std::is_trivially_copyable_v<T> && std::is_trivially_destructible_v<T>);
  return ZeroedPtr<T>(static_cast<T*>(AllocateZeroed(sizeof(T))));
}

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
  Picture() = default;
  Picture(const Picture& other);
  Picture& operator=(const Picture& other);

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
  // The count for the graphics layer within pixel row y: while it stands
  // still, the row is as it was.
  std::uint64_t GraphicsRowChanges(int y) const {
    return y >= 0 && y < kPictureHeight ? graphics_row_changes_[static_cast<std::size_t>(y)] : 0;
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
  static std::size_t Index(int x, int y) {
    return static_cast<std::size_t>(y) * kPictureWidth + static_cast<std::size_t>(x);
  }
  // One bit for each eight-pixel word of a pixel row: word w (pixels 8w to
  // 8w + 7) is bit w % 64 of bits[w / 64].
  static constexpr int kWords = kPictureWidth / 8;
  static_assert(kPictureWidth % 8 == 0 && kWords <= 128);
  struct Words {
    std::uint64_t bits[2] = {0, 0};
    bool Empty() const { return (bits[0] | bits[1]) == 0; }
  };
  void TextChanged(int y, int x0, int x1, std::uint64_t n);
  // Checks pixel rows top..top+rows-1 of both layers and of every per-row
  // record against their bounds, for an unchecked loop that writes them.
  void CheckRows(int top, int rows) const;
  // The per-row storage a fill over many rows writes, for its unchecked loop.
  struct Rows {
    std::uint8_t* graphics;
    std::uint8_t* text;
    Words* graphics_ink;
    Words* text_ink;
    Words* dirty;
    std::uint64_t* graphics_row_changes;
    std::uint64_t* row_changes;
    const std::int8_t* row_of_pixel;
  };
  // Fills pixels x1..x2 (within the picture) of rows top..bottom (within
  // it too) with c, clearing the text under them; returns how many pixels
  // changed. Marks the words it changed dirty. The caller checks the ranges.
  // Writes a whole text cell, `height` pixel rows of `words` words from
  // `text`, from the glyph's rows (none: blank); `low` and `high` are the
  // cell's words in a row. Returns how many pixels changed.
  static std::uint64_t WriteCell(std::uint8_t* text, Words* text_ink, Words* dirty,
                                 const std::uint16_t* glyph, int height, int words,
                                 std::uint8_t ink, std::uint64_t low, std::uint64_t high);
  // ComposeInto over every dirty row of whole layers and a whole frame.
  static void ComposeRows(const std::uint8_t* graphics, const std::uint8_t* text, std::uint8_t* out,
                          Words* dirty, const Words* text_ink, Damage& damage);
  static std::uint64_t FillRowRange(const Rows& r, int x1, int x2, int top, int bottom,
                                    std::uint8_t c);
  // The graphics layer and its per-row bookkeeping, for the unchecked
  // loops that draw pixel by pixel.
  struct Plotting {
    std::uint8_t* graphics;
    Words* dirty;
    Words* ink;
    std::uint64_t* row_changes;
  };
  Plotting ForPlotting();
  // Pixel (x, y), in the picture, in c; whether it changed.
  [[gnu::always_inline]] static bool Put(const Plotting& to, int x, int y, std::uint8_t c);
  // The pixels of the line from (ax, ay) to (bx, by), both in the picture,
  // in c; returns how many changed.
  static std::uint64_t Plot(const Plotting& to, int ax, int ay, int bx, int by, std::uint8_t c);
  // The dots of a glyph's rows r0..r1-1 (those in the picture), its cell's
  // top left at (x, y), in c; returns how many changed.
  static std::uint64_t PlotGlyph(const Plotting& to, const std::uint16_t* glyph, int x, int y,
                                 int r0, int r1, int width, std::uint8_t c);
  // Span, with the cells' characters under it forgotten only if `cells`.
  void Fill(int x1, int x2, int y, int colour, bool covering_text, bool cells);
  // Fill over pixel rows top..bottom, covering text.
  void FillRows(int x1, int x2, int top, int bottom, int colour);
  // The characters of cells first..last of row go; a full-width character
  // cut in half goes whole.
  void ForgetCells(int row, int first, int last);

  // Both layers in memory the system hands out zeroed (ZeroedNew): a page
  // of it takes memory only once something not black is drawn there, as
  // writes that change nothing are skipped.
  struct Layers {
    std::array<std::uint8_t, kPictureWidth * kPictureHeight> graphics, text;
  };
  ZeroedPtr<Layers> layers_ = ZeroedNew<Layers>();
  std::array<std::uint8_t, kPictureWidth* kPictureHeight>& graphics_ = layers_->graphics;
  std::array<std::uint8_t, kPictureWidth* kPictureHeight>& text_ = layers_->text;
  std::array<char32_t, kColumns * kRows> cells_{};
  std::uint64_t changes_ = 0;
  std::array<std::uint64_t, kRows> row_changes_{};
  std::array<std::uint64_t, kPictureHeight> graphics_row_changes_{};
  // Per pixel row, the words of each layer that may hold other than 0: a
  // fill in 0 (every redraw's) looks at those words only.
  std::array<Words, kPictureHeight> graphics_ink_{}, text_ink_{};
  // Per pixel row, the words changed since the last ComposeInto; all of
  // them at first.
  std::array<Words, kPictureHeight> dirty_ = [] {
    std::array<Words, kPictureHeight> all{};
    static_assert(kWords > 64);
    for (Words& w : all) w = Words{{~std::uint64_t{0}, (std::uint64_t{1} << (kWords - 64)) - 1}};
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
