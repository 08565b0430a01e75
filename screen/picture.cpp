#include "screen/picture.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstring>

#include "screen/font.h"

namespace screen {
namespace {

// Pixel coordinates beyond this are far outside the picture; clamping to it
// keeps every later conversion to int well defined.
constexpr double kFar = 1.0e6;

bool Finite(double a, double b, double c, double d) {
  return std::isfinite(a) && std::isfinite(b) && std::isfinite(c) &&
         std::isfinite(d);
}

int Round(double v) {
  return static_cast<int>(std::lround(std::clamp(v, -kFar, kFar)));
}

// Liang-Barsky: clips the segment to [lo, hi] on both axes; false if
// nothing is left.
bool ClipSegment(double& x1, double& y1, double& x2, double& y2, double xmax,
                 double ymax) {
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

// How many bytes in [first, last) differ from c, eight at a time: the box
// fills of every redraw run through here.
std::uint64_t CountDiffering(const std::uint8_t* first, const std::uint8_t* last,
                             std::uint8_t c) {
  constexpr std::uint64_t kOnes = 0x0101010101010101ULL;
  const std::uint64_t pattern = kOnes * c;
  std::uint64_t n = 0;
  for (; last - first >= 8; first += 8) {
    std::uint64_t w;
    std::memcpy(&w, first, 8);
    w ^= pattern;
    if (w == 0) continue;
    // Fold each byte onto its lowest bit: 1 where the byte was not zero.
    w |= w >> 4;
    w |= w >> 2;
    w |= w >> 1;
    n += static_cast<std::uint64_t>(std::popcount(w & kOnes));
  }
  for (; first != last; ++first) n += *first != c;
  return n;
}

}  // namespace

void Picture::Set(int x, int y, int colour) {
  if (!Inside(x, y)) return;
  auto& p = pixels_[Index(x, y)];
  const auto c = static_cast<std::uint8_t>(colour & 15);
  if (p != c) {
    p = c;
    Changed(y, 1);
  }
}

void Picture::Span(int x1, int x2, int y, int colour) {
  if (y < 0 || y >= kPictureHeight) return;
  if (x1 > x2) std::swap(x1, x2);
  x1 = std::max(x1, 0);
  x2 = std::min(x2, kPictureWidth - 1);
  if (x1 > x2) return;  // wholly left or right of the picture
  const auto c = static_cast<std::uint8_t>(colour & 15);
  std::uint8_t* row = pixels_.data() + Index(0, y);
  Changed(y, CountDiffering(row + x1, row + x2 + 1, c));
  std::fill(row + x1, row + x2 + 1, c);
}

void Picture::Clear(int colour) {
  for (int y = 0; y < kPictureHeight; ++y) Span(0, kPictureWidth - 1, y, colour);
}

void Picture::Line(double x1, double y1, double x2, double y2, int colour) {
  double px1 = x1, py1 = PixelY(y1), px2 = x2, py2 = PixelY(y2);
  if (!Finite(px1, py1, px2, py2)) return;
  // Clip to the pixel centres' half-pixel border, so rounding stays inside.
  if (!ClipSegment(px1, py1, px2, py2, kPictureWidth - 0.5,
                   kPictureHeight - 0.5)) {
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
  for (int y = t; y <= b; ++y) Span(l, r, y, colour);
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

void Picture::Glyph(char32_t cp, int x, int y, int colour, bool opaque) {
  const GlyphBits* g = FindGlyph(cp);
  if (g == nullptr && !opaque) return;
  // A full-width glyph is 14 dots wide in its 16-pixel cell, a half-width
  // glyph 7 in 8: both sit one pixel from the cell's left edge. Each pixel
  // is written once with its final colour, so printing the same text over
  // itself changes nothing.
  const int width = ColumnsOf(cp) * kCellWidth;
  const int rows = opaque ? kCellHeight : kGlyphRows;
  for (int r = 0; r < rows; ++r) {
    const std::uint16_t bits =
        (g != nullptr && r < kGlyphRows) ? g->rows[r] : 0;
    for (int c = 0; c < width; ++c) {
      const bool dot = c >= 1 && (bits & (0x8000u >> (c - 1))) != 0;
      if (dot) {
        Set(x + c, y + r, colour);
      } else if (opaque) {
        Set(x + c, y + r, 0);
      }
    }
  }
}

int Picture::Text(std::string_view utf8, int x, int y, int colour,
                  bool opaque) {
  int columns = 0;
  while (!utf8.empty()) {
    const char32_t cp = NextChar(utf8);
    Glyph(cp, x + columns * kCellWidth, y, colour, opaque);
    columns += ColumnsOf(cp);
  }
  return columns;
}

}  // namespace screen
