// Where the picture sits in a window: the largest whole zoom that fits, the
// rest black bars. Whole zooms with nearest pixels keep every size crisp.
#pragma once

#include <algorithm>

#include "screen/picture.h"

namespace screen {

struct Viewport {
  int zoom = 1;
  int left = 0;
  int top = 0;

  static Viewport Fit(int width, int height) {
    Viewport v;
    v.zoom = std::max(1, std::min(width / kPictureWidth, height / kPictureHeight));
    v.left = std::max(0, (width - kPictureWidth * v.zoom) / 2);
    v.top = std::max(0, (height - kPictureHeight * v.zoom) / 2);
    return v;
  }

  // Window pixel to picture pixel, rounding towards minus infinity so that
  // the bars left of and above the picture map to negative positions.
  int PictureX(int window_x) const { return FloorDiv(window_x - left, zoom); }
  int PictureY(int window_y) const { return FloorDiv(window_y - top, zoom); }

 private:
  static int FloorDiv(int a, int b) {
    const int q = a / b;
    return (a % b != 0 && (a < 0) != (b < 0)) ? q - 1 : q;
  }
};

}  // namespace screen
