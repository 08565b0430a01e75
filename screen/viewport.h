// Where the picture sits in a window or canvas: as large as the limiting
// side allows, true proportions kept, the rest black bars. A whole zoom
// (nearest pixels, every picture pixel the same square block) is used where
// it fills the limiting side to within 5 %; otherwise the picture is scaled
// by the fraction that fills it, area-weighted by the scaler.
#pragma once

#include <algorithm>
#include <climits>
#include <cmath>

#include "screen/picture.h"

namespace screen {

struct Viewport {
  int left = 0;
  int top = 0;
  int width = kPictureWidth;  // the picture's size on the screen
  int height = kPictureHeight;
  int zoom = 1;  // the whole zoom, or 0 when fractional

  bool Whole() const { return zoom > 0; }
  double ScaleX() const { return static_cast<double>(width) / kPictureWidth; }
  double ScaleY() const { return static_cast<double>(height) / kPictureHeight; }

  static Viewport Fit(int window_width, int window_height) {
    // No window is smaller than empty; this also keeps the bar sums in range.
    const int w = std::max(window_width, 0), h = std::max(window_height, 0);
    Viewport v;
    // No screen needs more than 64 picture pixels per pixel; the cap keeps
    // the sizes below far from int's end.
    const double s = std::min(
        {static_cast<double>(w) / kPictureWidth, static_cast<double>(h) / kPictureHeight, 64.0});
    const int whole = static_cast<int>(std::floor(s + 1e-9));
    if (whole >= 1 && whole >= 0.95 * s) {
      v.zoom = whole;
      v.width = kPictureWidth * whole;
      v.height = kPictureHeight * whole;
    } else if (s > 0.0) {
      v.zoom = 0;
      v.width = std::clamp(static_cast<int>(std::lround(kPictureWidth * s)), 1, std::max(w, 1));
      v.height = std::clamp(static_cast<int>(std::lround(kPictureHeight * s)), 1, std::max(h, 1));
    }
    v.left = std::max(0, (w - v.width) / 2);
    v.top = std::max(0, (h - v.height) / 2);
    return v;
  }

  // Window pixel to the picture pixel under its centre, rounding towards
  // minus infinity so that the bars left of and above the picture map to
  // negative positions. Worked in 64 bits and saturated: a window position
  // far left of a wide bar would overflow an int.
  int PictureX(int window_x) const { return Back(window_x, left, width, kPictureWidth); }
  int PictureY(int window_y) const { return Back(window_y, top, height, kPictureHeight); }

 private:
  static int Back(int at, int origin, int size, int picture) {
    const long long offset = 1LL * at - origin;
    // (offset + 1/2) * picture / size, floored: the pixel centre's position.
    const long long num = (2 * offset + 1) * picture;
    const long long den = 2LL * std::max(size, 1);
    const long long q = num / den - ((num % den != 0 && num < 0) ? 1 : 0);
    return static_cast<int>(std::clamp<long long>(q, INT_MIN, INT_MAX));
  }
};

}  // namespace screen
