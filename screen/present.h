// What changed in the composed picture since a backend last showed it, as a
// few rectangles, and the one renderer that turns a frame and its changed
// rectangles into 32-bit pixels of a window, a canvas or a benchmark's
// buffer through the scaler.
#pragma once

#include <array>
#include <cstdint>
#include <span>
#include <vector>

#include "screen/picture.h"
#include "screen/scaler.h"
#include "screen/viewport.h"

namespace screen {

// Which pixels of a frame changed, row by row: composition records the
// columns from the first to the last pixel it changed in each row
// (Picture::ComposeInto), and the screen turns them into rectangles when
// the backend is ready for a picture. Changes composed while the backend
// waited add up.
class Damage {
 public:
  Damage() { Clear(); }
  // Row y changed in columns [x0, x1).
  void Add(int y, int x0, int x1);
  void AddAll();
  void Clear();
  bool Empty() const { return first_row_ >= kPictureHeight; }
  // The rectangles that cover it, into `out` (emptied first): runs of
  // changed rows, each with the columns from its first to its last changed
  // pixel. Runs a few rows apart whose columns overlap or nearly touch are
  // joined, so a slanted side gives one rectangle, not one per row. Then
  // nothing is left.
  void Take(std::vector<Rect>& out);

 private:
  std::array<std::int16_t, kPictureHeight> x0_{}, x1_{};  // x0 >= x1: unchanged
  int first_row_ = kPictureHeight, last_row_ = -1;
};

// The pixels of an output (a window's surface, a canvas, a buffer) drawn
// from the screen's frame: only the changed rectangles, or all of it with
// black bars around the picture.
class Renderer {
 public:
  // An output of width x height pixels; each pixel is written as
  // (r << r_shift) | (g << g_shift) | (b << b_shift) | opaque.
  void Configure(int width, int height, int r_shift, int g_shift, int b_shift, std::uint32_t opaque);
  const Viewport& viewport() const { return scaler_.viewport(); }
  int width() const { return width_; }
  int height() const { return height_; }

  // Draws what shows the picture rectangles `changed` of `frame` into `out`
  // (the output's top-left pixel, pitch in bytes); the output rectangles it
  // wrote go into `written` (emptied first).
  void Draw(const Frame& frame, std::span<const Rect> changed, std::uint32_t* out, int pitch_bytes,
            std::vector<Rect>& written);
  // The whole output: black, and the picture of `frame` on it when there is
  // one. Returns the output rectangle, all of it.
  Rect DrawWhole(const Frame* frame, std::uint32_t* out, int pitch_bytes);
  // The output rectangle Draw would write for picture rectangle r.
  Rect OutputOf(const Rect& r) const { return scaler_.OutputOf(r); }

 private:
  Scaler scaler_;
  int width_ = 0, height_ = 0;
  std::uint32_t black_ = 0;
};

}  // namespace screen
