/*
 * Enlarges palette indices into opaque RGBA blocks at a whole-number zoom, expanding each picture
 * row once and copying it downward.
 */
#include "screen/image.h"

#include <algorithm>
#include <cstring>

namespace screen {

int ImageZoom(int shown_width, int shown_height) {
  // Integer division drops the fraction: 2.9 times the width and 3.5 times the height give 2.
  const int whole = std::min(shown_width / kPictureWidth, shown_height / kPictureHeight);
  return std::clamp(whole, 1, kMaxImageZoom);
}

bool ExpandPicture(std::span<const std::uint8_t> indices, int zoom, const Palette& palette,
                   std::span<std::uint8_t> rgba) {
  if (zoom < 1 || zoom > kMaxImageZoom ||
      indices.size() != static_cast<std::size_t>(kPictureWidth) * kPictureHeight ||
      rgba.size() != ImageBytes(zoom)) {
    return false;
  }
  const auto z = static_cast<std::size_t>(zoom);
  const std::size_t row_bytes = static_cast<std::size_t>(kPictureWidth) * z * 4;
  std::uint8_t* out = rgba.data();
  for (std::size_t y = 0; y < static_cast<std::size_t>(kPictureHeight); ++y) {
    // One output row, then copies of it for the rest of the block's rows.
    std::uint8_t* row = out;
    for (std::size_t x = 0; x < static_cast<std::size_t>(kPictureWidth); ++x) {
      // Only the low four bits choose the colour, so index 17 reads entry 1.
      const Rgb& c = palette[indices[y * kPictureWidth + x] & 15];
      for (std::size_t i = 0; i < z; ++i) {
        *out++ = c.r;
        *out++ = c.g;
        *out++ = c.b;
        *out++ = 255;
      }
    }
    // The pixel loop leaves out just past the finished row, so zoom - 1 copies complete the block:
    // two at zoom 3, none at 1.
    for (std::size_t i = 1; i < z; ++i, out += row_bytes) std::memcpy(out, row, row_bytes);
  }
  return true;
}

}  // namespace screen
