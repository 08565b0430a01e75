#include "screen/present.h"

#include <algorithm>
#include <cstring>

namespace screen {
namespace {
// Rows between two runs, and columns beside a run, that are still worth
// sending with it: a few pixels cost little next to one more rectangle.
constexpr int kJoinRows = 4;
constexpr int kJoinColumns = 32;
}  // namespace

std::vector<Rect> TakeChanges(const Frame& now, Frame& shown) {
  std::vector<Rect> rects;
  for (int y = 0; y < kPictureHeight; ++y) {
    const std::size_t at = static_cast<std::size_t>(y) * kPictureWidth;
    const std::uint8_t* a = now.pixels.data() + at;
    std::uint8_t* b = shown.pixels.data() + at;
    if (std::memcmp(a, b, kPictureWidth) == 0) continue;
    int first = 0;
    while (a[first] == b[first]) ++first;
    int last = kPictureWidth;
    while (a[last - 1] == b[last - 1]) --last;
    std::memcpy(b + first, a + first, static_cast<std::size_t>(last - first));
    if (!rects.empty()) {
      Rect& r = rects.back();
      if (y - r.y1 <= kJoinRows && first < r.x1 + kJoinColumns && last > r.x0 - kJoinColumns) {
        r.y1 = y + 1;
        r.x0 = std::min(r.x0, first);
        r.x1 = std::max(r.x1, last);
        continue;
      }
    }
    rects.push_back({first, y, last, y + 1});
  }
  return rects;
}

}  // namespace screen
