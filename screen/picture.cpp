#include "screen/picture.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>
#if !defined(__EMSCRIPTEN__)
#include <sys/mman.h>
#endif
#if defined(SCREEN_ASAN)
#include <sanitizer/asan_interface.h>
#endif

#include "screen/font.h"
#include "screen/present.h"

namespace screen {
namespace {

// Pixel coordinates beyond this are far outside the picture; clamping to it
// keeps every later conversion to int well defined.
constexpr double kFar = 1.0e6;

bool Finite(double a, double b, double c, double d) {
  return std::isfinite(a) && std::isfinite(b) && std::isfinite(c) && std::isfinite(d);
}

int Round(double v) { return static_cast<int>(std::lround(std::clamp(v, -kFar, kFar))); }

// Liang-Barsky: clips the segment to [lo, hi] on both axes; false if
// nothing is left.
bool ClipSegment(double& x1, double& y1, double& x2, double& y2, double xmax, double ymax) {
  const double dx = x2 - x1, dy = y2 - y1;
  double t0 = 0.0, t1 = 1.0;
  const double p[4] = {-dx, dx, -dy, dy};
  const double q[4] = {x1 - (-0.5), xmax - x1, y1 - (-0.5), ymax - y1};
  for (int i = 0; i < 4; ++i) {
    if (p[i] == 0.0) {
      if (q[i] < 0.0) return false;
      continue;
    }
    const double t = q[i] / p[i];
    if (p[i] < 0.0) {
      if (t > t1) return false;
      t0 = std::max(t0, t);
    } else {
      if (t < t0) return false;
      t1 = std::min(t1, t);
    }
  }
  const double ox = x1, oy = y1;
  x1 = ox + t0 * dx;
  y1 = oy + t0 * dy;
  x2 = ox + t1 * dx;
  y2 = oy + t1 * dy;
  return true;
}

// Sets [first, last) to c and returns how many bytes differed, eight at a
// time; the box fills of every redraw run through here. What holds c
// already is not written: a page that only ever held black stays without
// memory. The caller checks the range.
SCREEN_RANGE_CHECKED std::uint64_t FillCounting(std::uint8_t* first, std::uint8_t* last,
                                                std::uint8_t c) {
  constexpr std::uint64_t kOnes = 0x0101010101010101ULL;
  const std::uint64_t pattern = kOnes * c;
  // How many of a word's bytes differ from c, and the word set to c.
  const auto word = [pattern](std::uint8_t* at) -> std::uint64_t {
    std::uint64_t w;
    std::memcpy(&w, at, 8);
    w ^= pattern;
    if (w == 0) return 0;
    std::memcpy(at, &pattern, 8);
    // Fold each byte onto its lowest bit: 1 where the byte was not zero.
    w |= w >> 4;
    w |= w >> 2;
    w |= w >> 1;
    // Sum the eight 0/1 bytes in the top byte (a popcount without the
    // instruction, which the baseline x86-64 target lacks).
    return ((w & kOnes) * kOnes) >> 56;
  };
  std::uint64_t n = 0;
  // Most of a row a fill passes over holds its colour already: blocks of
  // four words are looked at whole first (the compiler keeps them in vector
  // registers), and only a block that differs word by word.
  for (; last - first >= 32; first += 32) {
    std::uint64_t any = 0;
    for (int k = 0; k < 4; ++k) {
      std::uint64_t w;
      std::memcpy(&w, first + 8 * k, 8);
      any |= w ^ pattern;
    }
    if (any == 0) continue;
    for (int k = 0; k < 4; ++k) n += word(first + 8 * k);
  }
  for (; last - first >= 8; first += 8) n += word(first);
  for (; first != last; ++first) {
    if (*first != c) {
      *first = c;
      ++n;
    }
  }
  return n;
}

// Where [a, a + n) and [b, b + n) first differ (n where they are the same),
// and one past where they last differ (given that they differ), eight bytes
// at a time: WebAssembly's libc compares byte by byte.
// The caller checks both ranges.
SCREEN_RANGE_CHECKED int FirstDifference(const std::uint8_t* a, const std::uint8_t* b, int n) {
  int i = 0;
  for (; i + 8 <= n; i += 8) {
    std::uint64_t x, y;
    std::memcpy(&x, a + i, 8);
    std::memcpy(&y, b + i, 8);
    if (x == y) continue;
    if constexpr (std::endian::native == std::endian::little) {
      return i + std::countr_zero(x ^ y) / 8;
    }
    break;
  }
  while (i < n && a[i] == b[i]) ++i;
  return i;
}

// The caller checks both ranges.
SCREEN_RANGE_CHECKED int EndOfDifference(const std::uint8_t* a, const std::uint8_t* b, int n) {
  int i = n;
  for (; i >= 8; i -= 8) {
    std::uint64_t x, y;
    std::memcpy(&x, a + i - 8, 8);
    std::memcpy(&y, b + i - 8, 8);
    if (x == y) continue;
    if constexpr (std::endian::native == std::endian::little) {
      return i - std::countl_zero(x ^ y) / 8;
    }
    break;
  }
  while (a[i - 1] == b[i - 1]) --i;
  return i;
}

// `n` pixels (a multiple of 8) of a row of the picture as shown, eight at a
// time: text bytes are 0 (no ink) or kInk | colour, so bit 4 of each byte
// tells where the ink is. The caller checks the ranges.
SCREEN_RANGE_CHECKED void ComposeRow(const std::uint8_t* g, const std::uint8_t* t,
                                     std::uint8_t* row, int n) {
  constexpr std::uint64_t kOnes = 0x0101010101010101ULL;
  static_assert(kPictureWidth % 8 == 0);
  static_assert(Picture::kInk == 0x10);
  for (int x = 0; x < n; x += 8) {
    std::uint64_t tw, gw;
    std::memcpy(&tw, t + x, 8);
    std::memcpy(&gw, g + x, 8);
    const std::uint64_t ink = ((tw >> 4) & kOnes) * 0xFF;
    const std::uint64_t w = (tw & ink & (kOnes * 0x0F)) | (gw & ~ink);
    std::memcpy(row + x, &w, 8);
  }
}

// Writes columns c0..c1-1 of one pixel row of a text cell at `t` (column
// c0's pixel): `ink` where `bits` has a dot (column c's dot is bit 15 - (c -
// 1): one pixel in from the cell's edge), else 0. Returns how many pixels
// changed. The caller checks the range.
SCREEN_RANGE_CHECKED std::uint64_t WriteCellRow(std::uint8_t* t, std::uint16_t bits, int c0, int c1,
                                                std::uint8_t ink) {
  std::uint64_t changed = 0;
  for (int c = c0; c < c1; ++c) {
    const bool dot = c >= 1 && (bits & (0x8000u >> (c - 1))) != 0;
    const std::uint8_t v = dot ? ink : 0;
    // What holds its value already is not written: a page of the layer
    // that only ever held blanks stays without memory.
    if (t[c - c0] != v) {
      t[c - c0] = v;
      ++changed;
    }
  }
  return changed;
}

// The text row of each pixel row, -1 between the bands.
constexpr std::array<std::int8_t, kPictureHeight> kRowOfPixel = [] {
  std::array<std::int8_t, kPictureHeight> rows{};
  for (int y = 0; y < kPictureHeight; ++y)
    rows[static_cast<std::size_t>(y)] = static_cast<std::int8_t>(RowOfPixel(y));
  return rows;
}();

}  // namespace

#if defined(SCREEN_ASAN)
void CheckRange(const void* p, std::size_t bytes, bool write) {
  void* bad = __asan_region_is_poisoned(const_cast<void*>(p), bytes);
  if (bad != nullptr) {
    __asan_report_error(__builtin_return_address(0), __builtin_frame_address(0),
                        __builtin_frame_address(0), bad, write ? 1 : 0, bytes);
  }
}

void CheckWithin(const void* object, std::size_t object_bytes, const void* p, std::size_t bytes) {
  const auto o = reinterpret_cast<std::uintptr_t>(object);
  const auto a = reinterpret_cast<std::uintptr_t>(p);
  if (a < o || a - o > object_bytes || bytes > object_bytes - (a - o)) {
    std::fprintf(stderr, "pixel range of %zu bytes at %p lies outside its object (%zu bytes at %p)\n",
                 bytes, p, object_bytes, object);
    std::abort();
  }
}
#endif

void* AllocateZeroed(std::size_t bytes) {
#if defined(__EMSCRIPTEN__)
  void* p = std::calloc(1, bytes);  // the browser's memory has no lazy pages
  if (p == nullptr) throw std::bad_alloc();
#else
  // Fresh pages, not ones the allocator may have to clear first.
  void* p = mmap(nullptr, bytes, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
  if (p == MAP_FAILED) throw std::bad_alloc();
#endif
  return p;
}

void FreeZeroed(void* p, std::size_t bytes) {
#if defined(__EMSCRIPTEN__)
  (void)bytes;
  std::free(p);
#else
  if (p != nullptr) munmap(p, bytes);
#endif
}

// Every member but the layers' storage (and the references into it) is
// copied as it is.
Picture::Picture(const Picture& other)
    : cells_(other.cells_),
      changes_(other.changes_),
      row_changes_(other.row_changes_),
      graphics_ink_(other.graphics_ink_),
      text_ink_(other.text_ink_),
      dirty_(other.dirty_) {
  *layers_ = *other.layers_;
}

Picture& Picture::operator=(const Picture& other) {
  if (this != &other) {
    *layers_ = *other.layers_;
    changes_ = other.changes_;
    row_changes_ = other.row_changes_;
    graphics_ink_ = other.graphics_ink_;
    text_ink_ = other.text_ink_;
    dirty_ = other.dirty_;
    cells_ = other.cells_;
  }
  return *this;
}

void Picture::TextChanged(int y, int x0, int x1, std::uint64_t n) {
  if (n == 0) return;
  changes_ += n;
  dirty_[static_cast<std::size_t>(y)].Add(x0, x1);
  const int row = kRowOfPixel[static_cast<std::size_t>(y)];
  if (row >= 0) row_changes_[static_cast<std::size_t>(row)] += n;
}

// A box fill calls this for every pixel row of glyph dots it covers.
SCREEN_RANGE_CHECKED void Picture::ForgetCells(int row, int first, int last) {
  first = std::max(first, 0);
  last = std::min(last, kColumns - 1);
  if (row < 0 || row >= kRows || first > last) return;
  char32_t* cells = cells_.data() + row * kColumns;
  {
    const int from = std::max(first - 1, 0), to = std::min(last + 1, kColumns - 1);
    CheckWithin(cells_.data(), sizeof cells_, cells + from,
                static_cast<std::size_t>(to - from + 1) * sizeof(char32_t));
  }
  if (cells[first] == kWideRest && first > 0) cells[first - 1] = 0;
  if (last + 1 < kColumns && cells[last + 1] == kWideRest) cells[last + 1] = 0;
  for (int i = first; i <= last; ++i) cells[i] = 0;
}

void Picture::Set(int x, int y, int colour) {
  if (!Inside(x, y)) return;
  auto& p = graphics_[Index(x, y)];
  const auto c = static_cast<std::uint8_t>(colour & 15);
  if (p != c) {
    p = c;
    if (c != 0) graphics_ink_[static_cast<std::size_t>(y)].Add(x, x + 1);
    GraphicsChanged(y, x, x + 1, 1);
  }
}

void Picture::Span(int x1, int x2, int y, int colour, bool covering_text) {
  Fill(x1, x2, y, colour, covering_text, covering_text);
}

bool Picture::Fill(int x1, int x2, int y, int colour, bool covering_text, bool cells) {
  if (y < 0 || y >= kPictureHeight) return false;
  // No std::min and std::max on these: their reference arguments would
  // give the sanitizers' builds a guarded stack slot for each, every row.
  if (x1 > x2) {
    const int t = x1;
    x1 = x2;
    x2 = t;
  }
  if (x1 < 0) x1 = 0;
  if (x2 > kPictureWidth - 1) x2 = kPictureWidth - 1;
  if (x1 > x2) return false;  // wholly left or right of the picture
  const auto c = static_cast<std::uint8_t>(colour & 15);
  const auto at = static_cast<std::size_t>(y);
  const Filled drawn = FillLayer(graphics_.data(), graphics_ink_[at], x1, x2, y, c);
  GraphicsChanged(y, drawn.lo, drawn.hi, drawn.n);
  bool forgot = false;
  if (covering_text) {
    // Only the pixel rows that hold glyph dots take the cells' characters.
    const int text_row = kRowOfPixel[static_cast<std::size_t>(y)];
    if (cells && text_row >= 0 && y - RowTop(text_row) < kGlyphRows) {
      ForgetCells(text_row, x1 / kCellWidth, x2 / kCellWidth);
      forgot = true;
    }
    const Filled erased = FillLayer(text_.data(), text_ink_[at], x1, x2, y, 0);
    TextChanged(y, erased.lo, erased.hi, erased.n);
  }
  return forgot;
}

Picture::Filled Picture::FillLayer(std::uint8_t* layer, Columns& ink, int x1, int x2, int y,
                                   std::uint8_t c) {
  int from = x1, to = x2 + 1;
  if (c == 0) {
    // Outside its ink the row holds 0 already.
    if (from < ink.lo) from = ink.lo;
    if (to > ink.hi) to = ink.hi;
    ink.Remove(x1, x2 + 1);
  } else {
    ink.Add(x1, x2 + 1);
  }
  if (from >= to) return {};
  std::uint8_t* row = layer + Index(0, y);
  CheckWithin(layer, sizeof(Layers::graphics), row + from, static_cast<std::size_t>(to - from));
  const std::uint64_t n = FillCounting(row + from, row + to, c);
  if (n == 0) return {};
  return {n, from, to};
}

void Picture::FillRows(int x1, int x2, int top, int bottom, int colour) {
  // Forgetting the same cells of a text row again changes nothing: each
  // text row's cells go with the first of its pixel rows that takes them.
  int forgotten = -1;
  for (int y = top; y <= bottom; ++y) {
    const int text_row = y >= 0 && y < kPictureHeight ? kRowOfPixel[static_cast<std::size_t>(y)] : -1;
    if (Fill(x1, x2, y, colour, true, text_row != forgotten)) forgotten = text_row;
  }
}

void Picture::Clear(int colour) { FillRows(0, kPictureWidth - 1, 0, kPictureHeight - 1, colour); }

void Picture::Line(double x1, double y1, double x2, double y2, int colour) {
  double px1 = x1, py1 = PixelY(y1), px2 = x2, py2 = PixelY(y2);
  if (!Finite(px1, py1, px2, py2)) return;
  // Clip to the pixel centres' half-pixel border, so rounding stays inside.
  if (!ClipSegment(px1, py1, px2, py2, kPictureWidth - 0.5, kPictureHeight - 0.5)) {
    return;
  }
  int ax = std::clamp(Round(px1), 0, kPictureWidth - 1);
  int ay = std::clamp(Round(py1), 0, kPictureHeight - 1);
  const int bx = std::clamp(Round(px2), 0, kPictureWidth - 1);
  const int by = std::clamp(Round(py2), 0, kPictureHeight - 1);
  const int dx = std::abs(bx - ax), sx = ax < bx ? 1 : -1;
  const int dy = -std::abs(by - ay), sy = ay < by ? 1 : -1;
  int err = dx + dy;
  for (;;) {
    Set(ax, ay, colour);
    if (ax == bx && ay == by) break;
    const int e2 = 2 * err;
    if (e2 >= dy) {
      err += dy;
      ax += sx;
    }
    if (e2 <= dx) {
      err += dx;
      ay += sy;
    }
  }
}

void Picture::Box(double x1, double y1, double x2, double y2, int colour) {
  if (!Finite(x1, y1, x2, y2)) return;
  int l = Round(x1), r = Round(x2);
  int t = Round(PixelY(y1)), b = Round(PixelY(y2));
  if (l > r) std::swap(l, r);
  if (t > b) std::swap(t, b);
  t = std::max(t, 0);
  b = std::min(b, kPictureHeight - 1);
  FillRows(l, r, t, b, colour);
}

void Picture::Disc(double x, double y, double r, int colour) {
  const double cy = PixelY(y);
  if (!Finite(x, cy, r, 0.0) || r < 0.0) return;
  const int cxi = Round(x), cyi = Round(cy);
  // A disc in pixels looks round on the screen; radius r is in plane units,
  // which are pixels horizontally.
  const int ri = Round(std::min(r, kFar));
  const int top = std::max(cyi - ri, 0);
  const int bottom = std::min(cyi + ri, kPictureHeight - 1);
  const double rr = (ri + 0.5) * (ri + 0.5);
  for (int py = top; py <= bottom; ++py) {
    const double d = py - cyi;
    const double half = std::sqrt(std::max(0.0, rr - d * d));
    const int w = static_cast<int>(half - 0.5 + 1e-9);
    if (w < 0) continue;
    Span(cxi - w, cxi + w, py, colour);
  }
}

void Picture::Glyph(char32_t cp, int x, int y, int colour) {
  const GlyphBits* g = FindGlyph(cp);
  if (g == nullptr) return;
  // A full-width glyph is 14 dots wide in its 16-pixel cell, a half-width
  // glyph 7 in 8: both sit one pixel from the cell's left edge.
  const int width = ColumnsOf(cp) * kCellWidth;
  for (int r = 0; r < kGlyphRows; ++r) {
    const std::uint16_t bits = g->rows[r];
    for (int c = 1; c < width; ++c) {
      if ((bits & (0x8000u >> (c - 1))) != 0) Set(x + c, y + r, colour);
    }
  }
}

int Picture::Text(std::string_view utf8, int x, int y, int colour) {
  int columns = 0;
  while (!utf8.empty()) {
    const char32_t cp = NextChar(utf8);
    Glyph(cp, x + columns * kCellWidth, y, colour);
    columns += ColumnsOf(cp);
  }
  return columns;
}

int Picture::PrintGlyph(char32_t cp, int column, int row, int colour) {
  const int columns = ColumnsOf(cp);
  if (row < 0 || row >= kRows) return columns;
  const GlyphBits* g = FindGlyph(cp);
  const auto ink = static_cast<std::uint8_t>(kInk | (colour & 15));
  const int x0 = column * kCellWidth, y0 = RowTop(row);
  const int width = columns * kCellWidth;
  ForgetCells(row, column, column + columns - 1);
  if (column >= 0 && column < kColumns) {
    char32_t* cells = cells_.data() + row * kColumns;
    cells[column] = g != nullptr ? cp : 0;
    if (g != nullptr && columns == 2 && column + 1 < kColumns) cells[column + 1] = kWideRest;
  }
  // Each pixel of the cell is written once with its final value, so
  // printing the same text over itself changes nothing; a cell row that
  // holds its value already is not written at all.
  const int c0 = x0 < 0 ? -x0 : 0;
  const int c1 = kPictureWidth - x0 < width ? kPictureWidth - x0 : width;
  if (c0 >= c1) return columns;
  for (int r = 0; r < kCellHeight; ++r) {
    const int y = y0 + r;
    if (y >= kPictureHeight) break;
    const std::uint16_t bits = (g != nullptr && r < kGlyphRows) ? g->rows[r] : 0;
    std::uint8_t* t = text_.data() + Index(x0 + c0, y);
    CheckWithin(text_.data(), text_.size(), t, static_cast<std::size_t>(c1 - c0));
    const std::uint64_t changed = WriteCellRow(t, bits, c0, c1, ink);
    if (changed == 0) continue;
    if (bits != 0) text_ink_[static_cast<std::size_t>(y)].Add(x0 + c0, x0 + c1);
    TextChanged(y, x0 + c0, x0 + c1, changed);
  }
  return columns;
}

void Picture::ComposeInto(Frame& frame, Damage& damage) {
  for (int y = 0; y < kPictureHeight; ++y) {
    Columns& dirty = dirty_[static_cast<std::size_t>(y)];
    if (dirty.Empty()) continue;
    // Whole words of the changed columns.
    const int x0 = dirty.lo & ~7, x1 = std::min((dirty.hi + 7) & ~7, kPictureWidth);
    dirty = {};
    const int n = x1 - x0;
    const std::size_t at = Index(x0, y);
    const std::uint8_t* g = graphics_.data() + at;
    const std::uint8_t* t = text_.data() + at;
    std::uint8_t* out = frame.pixels.data() + at;
    // The columns are composed aside, and only what differs from what the
    // frame held is written: the row's change, and never a page that stays
    // black.
    alignas(8) std::uint8_t row[kPictureWidth];
    const auto bytes = static_cast<std::size_t>(n);
    CheckWithin(graphics_.data(), graphics_.size(), g, bytes);
    CheckWithin(text_.data(), text_.size(), t, bytes);
    CheckWithin(frame.pixels.data(), frame.pixels.size(), out, bytes);
    CheckWithin(row, sizeof row, row, bytes);
    ComposeRow(g, t, row, n);
    const int first = FirstDifference(row, out, n);
    if (first == n) continue;
    const int last = EndOfDifference(row, out, n);
    std::memcpy(out + first, row + first, static_cast<std::size_t>(last - first));
    damage.Add(y, x0 + first, x0 + last);
  }
}

}  // namespace screen
