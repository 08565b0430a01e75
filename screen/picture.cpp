#include "screen/picture.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstring>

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

// Liang-Barsky: clips the segment to [-0.5, xmax] x [-0.5, ymax]; false if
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

// The text row of each pixel row, -1 between the bands.
constexpr std::array<std::int8_t, kPictureHeight> kRowOfPixel = [] {
  std::array<std::int8_t, kPictureHeight> rows{};
  for (int y = 0; y < kPictureHeight; ++y)
    rows[static_cast<std::size_t>(y)] = static_cast<std::int8_t>(RowOfPixel(y));
  return rows;
}();

// Eight pixels from p on, as one word.
std::uint64_t Word(const std::uint8_t* p) {
  std::uint64_t w;
  std::memcpy(&w, p, 8);
  return w;
}

int TextRowOf(int y) { return kRowOfPixel[static_cast<std::size_t>(y)]; }

}  // namespace

void Picture::ForgetCells(int row, int first, int last) {
  first = std::max(first, 0);
  last = std::min(last, kColumns - 1);
  if (row < 0 || row >= kRows || first > last) return;
  char32_t* cells = cells_.data() + row * kColumns;
  if (cells[first] == kWideRest && first > 0) cells[first - 1] = 0;
  if (last + 1 < kColumns && cells[last + 1] == kWideRest) cells[last + 1] = 0;
  std::fill(cells + first, cells + last + 1, char32_t{0});
}

void Picture::Put(int x, int y, std::uint8_t c) {
  std::uint8_t& p = graphics_[Index(x, y)];
  if (p == c) return;
  p = c;
  ++changes_;
  const auto row = static_cast<std::size_t>(y);
  dirty_[row].Add(x, x + 1);
  if (c != 0) graphics_ink_[row].Add(x, x + 1);
}

std::uint64_t Picture::FillLayer(std::vector<std::uint8_t>& layer, Columns& ink, int y, int x0,
                                 int x1, std::uint8_t c) {
  if (c == 0) {
    // Outside its ink the row holds 0 already; what the fill covers at
    // either end of the ink holds none after it.
    const int from = std::max<int>(x0, ink.first), to = std::min<int>(x1, ink.last);
    if (x0 <= ink.first && x1 >= ink.last) {
      ink = {};
    } else if (x0 <= ink.first && x1 > ink.first) {
      ink.first = static_cast<std::int16_t>(x1);
    } else if (x1 >= ink.last && x0 < ink.last) {
      ink.last = static_cast<std::int16_t>(x0);
    }
    x0 = from;
    x1 = to;
  } else {
    ink.Add(x0, x1);
  }
  // Only the pixels from the first to the last that differ are written: a
  // row that holds c already is left as it is.
  std::uint8_t* row = layer.data() + Index(0, y);
  while (x0 < x1 && row[x0] == c) ++x0;
  while (x1 > x0 && row[x1 - 1] == c) --x1;
  if (x0 >= x1) return 0;
  std::uint64_t changed = 0;
  for (int x = x0; x < x1; ++x) changed += row[x] != c;
  std::memset(row + x0, c, static_cast<std::size_t>(x1 - x0));
  dirty_[static_cast<std::size_t>(y)].Add(x0, x1);
  return changed;
}

void Picture::Fill(int x1, int x2, int y, std::uint8_t c, bool covering_text) {
  const auto row = static_cast<std::size_t>(y);
  changes_ += FillLayer(graphics_, graphics_ink_[row], y, x1, x2 + 1, c);
  if (!covering_text || text_ink_[row].Empty()) return;
  const std::uint64_t erased = FillLayer(text_, text_ink_[row], y, x1, x2 + 1, 0);
  changes_ += erased;
  if (TextRowOf(y) >= 0) row_changes_[static_cast<std::size_t>(TextRowOf(y))] += erased;
}

void Picture::FillRows(int x1, int x2, int top, int bottom, int colour) {
  if (x1 > x2) std::swap(x1, x2);
  x1 = std::max(x1, 0);
  x2 = std::min(x2, kPictureWidth - 1);
  top = std::max(top, 0);
  bottom = std::min(bottom, kPictureHeight - 1);
  if (x1 > x2 || top > bottom) return;
  // The characters of each text row whose glyph dots it covers go.
  for (int row = 0; row < kRows; ++row) {
    if (RowTop(row) <= bottom && RowTop(row) + kGlyphRows - 1 >= top) {
      ForgetCells(row, x1 / kCellWidth, x2 / kCellWidth);
    }
  }
  const auto c = static_cast<std::uint8_t>(colour & 15);
  for (int y = top; y <= bottom; ++y) Fill(x1, x2, y, c, true);
}

void Picture::Set(int x, int y, int colour) {
  if (Inside(x, y)) Put(x, y, static_cast<std::uint8_t>(colour & 15));
}

void Picture::Span(int x1, int x2, int y, int colour, bool covering_text) {
  if (covering_text) {
    FillRows(x1, x2, y, y, colour);
    return;
  }
  if (x1 > x2) std::swap(x1, x2);
  x1 = std::max(x1, 0);
  x2 = std::min(x2, kPictureWidth - 1);
  if (y < 0 || y >= kPictureHeight || x1 > x2) return;
  Fill(x1, x2, y, static_cast<std::uint8_t>(colour & 15), false);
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
  // Both ends lie in the picture, so every pixel between them does.
  const auto c = static_cast<std::uint8_t>(colour & 15);
  const int dx = std::abs(bx - ax), sx = ax < bx ? 1 : -1;
  const int dy = -std::abs(by - ay), sy = ay < by ? 1 : -1;
  int err = dx + dy;
  for (;;) {
    Put(ax, ay, c);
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
  int t = Round(PixelY(y1)), b = Round(PixelY(y2));
  if (t > b) std::swap(t, b);
  FillRows(Round(x1), Round(x2), t, b, colour);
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
  // glyph 7 in 8: both sit one pixel from the cell's left edge. Its rows
  // and columns in the picture:
  const int width = ColumnsOf(cp) * kCellWidth;
  if (x >= kPictureWidth || x <= -width || y >= kPictureHeight || y <= -kGlyphRows) return;
  const int r0 = std::max(0, -y), r1 = std::min(kGlyphRows, kPictureHeight - y);
  const int c0 = std::max(1, -x), c1 = std::min(width, kPictureWidth - x);
  const auto c = static_cast<std::uint8_t>(colour & 15);
  for (int r = r0; r < r1; ++r) {
    const unsigned bits = g->rows[r];
    for (int k = c0; k < c1; ++k) {
      if ((bits & (0x8000u >> (k - 1))) != 0) Put(x + k, y + r, c);
    }
  }
}

int Picture::Text(std::string_view utf8, int x, int y, int colour) {
  int columns = 0;
  while (!utf8.empty()) {
    const char32_t cp = NextChar(utf8);
    // Far off the picture a label's pixel columns would leave int's range.
    const long long left = static_cast<long long>(x) + columns * kCellWidth;
    if (left > -2 * kCellWidth && left < kPictureWidth) {
      Glyph(cp, static_cast<int>(left), y, colour);
    }
    columns += ColumnsOf(cp);
  }
  return columns;
}

int Picture::PrintGlyph(char32_t cp, int column, int row, int colour) {
  const int columns = ColumnsOf(cp);
  if (row < 0 || row >= kRows) return columns;
  const GlyphBits* g = FindGlyph(cp);
  const int first = std::clamp(column, -columns, kColumns);  // far off: no cell
  ForgetCells(row, first, first + columns - 1);
  if (column >= 0 && column < kColumns) {
    char32_t* cells = cells_.data() + row * kColumns;
    cells[column] = g != nullptr ? cp : 0;
    if (g != nullptr && columns == 2 && column + 1 < kColumns) cells[column + 1] = kWideRest;
  }
  // The cell's pixel columns c0..c1-1 in the picture (column c is pixel
  // x0 + c), its pixel rows y0..y1-1.
  const long long left = static_cast<long long>(column) * kCellWidth;
  const int width = columns * kCellWidth;
  if (left >= kPictureWidth || left + width <= 0) return columns;
  const int x0 = static_cast<int>(left), y0 = RowTop(row);
  const int c0 = std::max(0, -x0), c1 = std::min(width, kPictureWidth - x0);
  const int y1 = std::min(y0 + kCellHeight, kPictureHeight);
  const auto ink = static_cast<std::uint8_t>(kInk | (colour & 15));
  // Each pixel of the cell is written once with its final value, so
  // printing the same text over itself changes nothing.
  for (int y = y0; y < y1; ++y) {
    const int r = y - y0;
    const unsigned bits = (g != nullptr && r < kGlyphRows) ? g->rows[r] : 0;
    std::uint8_t* t = text_.data() + Index(x0, y);
    std::uint64_t changed = 0;
    for (int c = c0; c < c1; ++c) {
      const bool dot = c >= 1 && (bits & (0x8000u >> (c - 1))) != 0;
      const std::uint8_t v = dot ? ink : 0;
      changed += t[c] != v;
      t[c] = v;
    }
    if (changed == 0) continue;
    const auto at = static_cast<std::size_t>(y);
    if (bits != 0) text_ink_[at].Add(x0 + c0, x0 + c1);
    dirty_[at].Add(x0 + c0, x0 + c1);
    changes_ += changed;
    row_changes_[static_cast<std::size_t>(row)] += changed;
  }
  return columns;
}

void Picture::ComposeInto(Frame& frame, Damage& damage) {
  // Eight pixels at a time: text bytes are 0 (no ink) or kInk | colour, so
  // bit 4 of each byte tells where the ink is.
  static_assert(kInk == 0x10 && kPictureWidth % 8 == 0);
  constexpr std::uint64_t kOnes = 0x0101010101010101ULL;
  for (int y = 0; y < kPictureHeight; ++y) {
    Columns& d = dirty_[static_cast<std::size_t>(y)];
    if (d.Empty()) continue;
    const int x0 = d.first & ~7, x1 = (d.last + 7) & ~7;
    d = {};
    const std::size_t at = Index(0, y);
    const std::uint8_t* g = graphics_.data() + at;
    const std::uint8_t* t = text_.data() + at;
    std::uint8_t* out = frame.pixels.data() + at;
    // The changed words composed aside, then only the frame's pixels from
    // the first to the last that differ written: never a page that stays
    // black.
    alignas(8) std::uint8_t row[kPictureWidth];
    for (int x = x0; x < x1; x += 8) {
      const std::uint64_t tw = Word(t + x), ink = ((tw >> 4) & kOnes) * 0xFF;
      const std::uint64_t w = (tw & ink & (kOnes * 0x0F)) | (Word(g + x) & ~ink);
      std::memcpy(row + x, &w, 8);
    }
    int first = x0, last = x1;
    while (first < last && Word(row + first) == Word(out + first)) first += 8;
    if (first == last) continue;
    while (Word(row + last - 8) == Word(out + last - 8)) last -= 8;
    // The bytes that differ in those words, where memory order is known.
    if constexpr (std::endian::native == std::endian::little) {
      first += std::countr_zero(Word(row + first) ^ Word(out + first)) / 8;
      last -= std::countl_zero(Word(row + last - 8) ^ Word(out + last - 8)) / 8;
    }
    std::memcpy(out + first, row + first, static_cast<std::size_t>(last - first));
    damage.Add(y, first, last);
  }
}

}  // namespace screen
