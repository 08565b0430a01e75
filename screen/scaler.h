// Turns the composed palette picture into 32-bit screen pixels at the size a
// Viewport gives: nearest pixels at a whole zoom; at a fractional one each
// screen pixel takes the picture pixels it covers, weighted by how much of
// it each covers. A screen pixel then covers at most one edge between
// picture pixels per axis, so one-pixel lines keep an even width and blur by
// at most one screen pixel at each edge. The window and the page both draw
// through it, so the pointer maps back through the same Viewport.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <vector>

#include "screen/picture.h"
#include "screen/viewport.h"

namespace screen {

class Scaler {
 public:
  // An output of out_width x out_height pixels; each pixel is written as
  // (r << r_shift) | (g << g_shift) | (b << b_shift) | opaque.
  void Configure(int out_width, int out_height, int r_shift, int g_shift, int b_shift,
                 std::uint32_t opaque);
  const Viewport& viewport() const { return viewport_; }

  // Renders the part of the output that shows picture pixels [x0, x1) x
  // [y0, y1) (and what blends with them) from the whole picture `indexed`
  // into `out` (the output's top-left pixel, pitch in bytes). Returns the
  // output rectangle it wrote. The bars are the caller's.
  Rect Render(const std::uint8_t* indexed, const Rect& picture_rect, std::uint32_t* out,
              int pitch_bytes);
  // The output rectangle Render would write for `picture_rect`.
  Rect OutputOf(const Rect& picture_rect) const;

 private:
  struct Taps {
    std::vector<int> first;              // per output pixel: first picture pixel
    std::vector<int> count;              // how many it takes
    std::vector<int> offset;             // where its weights start in `weights`
    std::vector<std::uint16_t> weights;  // in 256ths: each pixel's sum to 256
    int max_count = 1;
    // Where no pixel takes more than two (any zoom from 1 up): both taps of
    // every pixel, the second with weight 0 where there is one, so the
    // horizontal pass needs no branch on the count.
    std::vector<int> second;
    std::vector<std::uint16_t> first_weight;
    // There too, for each picture pixel k (0..in): the first output pixel
    // whose second tap is k or beyond.
    std::vector<int> end_before;
  };
  static void Build(Taps& t, int out, int in);
  // The horizontal pass of one picture row over output columns [j0, j1),
  // three channels per column, each weighted to 256 times its value.
  const std::uint32_t* Row(const std::uint8_t* indexed, int y, int j0, int j1);
  // From zoom 1 up: where picture pixels k..k+7 of row0 and of row1 are all
  // of one colour, the end (counted from output column j0) of the output
  // columns that take only those; else 0.
  int OneColour(const std::uint8_t* row0, const std::uint8_t* row1, int k, int j0) const;

  // The output's rows, `pitch` bytes apart from its top-left pixel.
  struct Output {
    std::uint8_t* base;
    int pitch;
    std::uint32_t* Row(int oy) const {
      return reinterpret_cast<std::uint32_t*>(base + static_cast<std::ptrdiff_t>(oy) * pitch);
    }
  };
  // The paths of Render over output rectangle o: a whole zoom repeats
  // picture pixels; a fractional one weighs them, row by row.
  void RenderWhole(const std::uint8_t* indexed, const Rect& o, const Output& to) const;
  void RenderFractional(const std::uint8_t* indexed, const Rect& o, const Output& to);
  // Output columns [j0, j1) of a row from picture rows s0 and s1, the first
  // weighing w0 in 256ths, each pixel from two picture pixels (zoom 1 up).
  void TwoTapRow(const std::uint8_t* s0, const std::uint8_t* s1, std::uint32_t w0, int j0, int j1,
                 std::uint32_t* dst) const;
  // The same from the horizontal passes of n picture rows from ky on,
  // weighted by wy (below zoom 1).
  void WeightedRow(const std::uint8_t* indexed, int ky, int n, const std::uint16_t* wy, int j0,
                   int j1, std::uint32_t* dst);
  // A pixel from channel sums weighted to 65536 times their value.
  std::uint32_t Pack(std::uint32_t r, std::uint32_t g, std::uint32_t b) const;

  Viewport viewport_;
  int out_width_ = 0, out_height_ = 0;
  int r_shift_ = 16, g_shift_ = 8, b_shift_ = 0;
  std::uint32_t opaque_ = 0;
  std::array<std::uint32_t, 16> packed_{};
  Taps x_, y_;
  // The horizontal passes of one Render, kept for the output rows that share
  // them: enough for every picture row one output row can take.
  static constexpr int kMaxRows = 8;
  struct Cached {
    int y = -1, j0 = 0, j1 = 0;
    std::vector<std::uint32_t> rgb;
  };
  std::array<Cached, kMaxRows + 1> cache_;
  int next_cache_ = 0;
};

}  // namespace screen
