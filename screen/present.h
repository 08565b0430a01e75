// What changed between two composed pictures, as a few rectangles: a backend
// sends only these to its window or canvas.
#pragma once

#include <vector>

#include "screen/picture.h"

namespace screen {

// Picture pixels [x0, x1) x [y0, y1).
struct Rect {
  int x0 = 0, y0 = 0, x1 = 0, y1 = 0;
  int Width() const { return x1 - x0; }
  int Height() const { return y1 - y0; }
  bool Empty() const { return x1 <= x0 || y1 <= y0; }
};

// Compares `now` with `shown`, copies what differs into `shown`, and returns
// the rectangles that cover it: runs of changed rows, each with the columns
// from its first to its last changed pixel. Runs a few rows apart whose
// columns overlap or nearly touch are joined, so a slanted side gives one
// rectangle, not one per row.
std::vector<Rect> TakeChanges(const Frame& now, Frame& shown);

}  // namespace screen
