// Where the picture sits in a window: the largest whole zoom that fits, the
// rest black bars. Whole zooms with nearest pixels keep every size crisp.
#pragma once

#include <algorithm>
#include <climits>

#include "screen/picture.h"

namespace screen {

struct Viewport {
  int zoom = 1;
  int left = 0;
  int top = 0;

  static Viewport Fit(int width, int height) {
    // No window is smaller than empty; this also keeps the bar sums in range.
    width = std::max(width, 0);
    height = std::max(height, 0);
    Viewport v;
    v.zoom = std::max(1, std::min(width / kPictureWidth, height / kPictureHeight));
    v.left = std::max(0, (width - kPictureWidth * v.zoom) / 2);
    v.top = std::max(0, (height - kPictureHeight * v.zoom) / 2);
    return v;
  }

  // Window pixel to picture pixel, rounding towards minus infinity so that
  // the bars left of and above the picture map to negative positions.
  // Worked in 64 bits: a window position far left of a wide bar would
  // overflow an int; the result saturates instead.
  int PictureX(int window_x) const { return FloorDiv(1LL * window_x - left, zoom); }
  int PictureY(int window_y) const { return FloorDiv(1LL * window_y - top, zoom); }

 private:
  static int FloorDiv(long long a, int b) {
    const long long q = a / b;
    return static_cast<int>(std::clamp<long long>(
        (a % b != 0 && (a < 0) != (b < 0)) ? q - 1 : q, INT_MIN, INT_MAX));
  }
};

}  // namespace screen
