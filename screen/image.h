// The picture as an image to keep: what the desktop program saves as a PNG
// and what the page saves and prints. Every picture pixel becomes a square
// block of zoom x zoom pixels (nearest, so lines and text stay sharp), its
// colour from a palette: the screen's, or the print one.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>

#include "screen/palette.h"
#include "screen/picture.h"

namespace screen {

// The largest zoom an image is kept at: a 4K screen's width.
inline constexpr int kMaxImageZoom = 6;

// The zoom of an image of the picture shown at shown_width x shown_height
// pixels: the largest whole zoom not above that size, at least 1 (a picture
// shown smaller than its own pixels is kept at them) and at most
// kMaxImageZoom.
int ImageZoom(int shown_width, int shown_height);

// Bytes of an RGBA image of the picture at zoom (4 a pixel).
constexpr std::size_t ImageBytes(int zoom) {
  return static_cast<std::size_t>(kPictureWidth) * kPictureHeight * 4 *
         static_cast<std::size_t>(zoom) * static_cast<std::size_t>(zoom);
}

// The picture of `indices` (kPictureWidth x kPictureHeight palette indices,
// row by row) as R, G, B, A bytes at `zoom` (1..kMaxImageZoom), every pixel
// opaque, into `rgba` (ImageBytes(zoom) bytes). False, writing nothing, for
// a zoom out of range or a picture or buffer of the wrong size.
bool ExpandPicture(std::span<const std::uint8_t> indices, int zoom, const Palette& palette,
                   std::span<std::uint8_t> rgba);

}  // namespace screen
