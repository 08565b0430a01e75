// The picture as an image to keep: every picture pixel a zoom x zoom block
// of its palette colour, opaque, and the zoom an image gets from the size
// the picture is shown at.
#include "screen/image.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

using screen::ExpandPicture;
using screen::ImageBytes;
using screen::ImageZoom;
using screen::kPictureHeight;
using screen::kPictureWidth;

constexpr std::size_t kPixels = static_cast<std::size_t>(kPictureWidth) * kPictureHeight;

// A picture where neighbours differ: index (x * 7 + y * 3) % 16, and the
// corners marked, so a block put one pixel off or a row left out shows.
std::vector<std::uint8_t> Pattern() {
  // Stepping right adds 7 and stepping down adds 3, both modulo 16, so no pixel shares its index
  // with the one beside or below it.
  std::vector<std::uint8_t> p(kPixels);
  for (int y = 0; y < kPictureHeight; ++y)
    for (int x = 0; x < kPictureWidth; ++x)
      p[static_cast<std::size_t>(y) * kPictureWidth + x] = static_cast<std::uint8_t>(
          (x * 7 + y * 3) % 16);
  // The formula gives 0 here, so 15 makes the first pixel stand out from it.
  p[0] = 15;
  p[kPixels - 1] = 9;
  return p;
}

TEST(ExpandPicture, EveryPixelIsABlockOfItsColourAtEachZoom) {
  const auto indices = Pattern();
  for (const auto* palette : {&screen::kPalette, &screen::kPrintPalette}) {
    for (int zoom = 1; zoom <= screen::kMaxImageZoom; ++zoom) {
      // Filled with 1 rather than 0 or 255, so an alpha byte that was never written fails the
      // check for 255.
      std::vector<std::uint8_t> rgba(ImageBytes(zoom), 1);
      ASSERT_TRUE(ExpandPicture(indices, zoom, *palette, rgba));
      const int w = kPictureWidth * zoom;
      int wrong = 0;
      // Stops after five wrong pixels per zoom, since a shifted picture would otherwise report
      // nearly every pixel.
      for (int y = 0; y < kPictureHeight * zoom && wrong < 5; ++y)
        for (int x = 0; x < w && wrong < 5; ++x) {
          const screen::Rgb c =
              (*palette)[indices[static_cast<std::size_t>(y / zoom) * kPictureWidth + x / zoom]];
          const std::uint8_t* p = &rgba[(static_cast<std::size_t>(y) * w + x) * 4];
          if (p[0] != c.r || p[1] != c.g || p[2] != c.b || p[3] != 255) {
            ADD_FAILURE() << "zoom " << zoom << " pixel (" << x << ", " << y << ")";
            ++wrong;
          }
        }
    }
  }
}

TEST(ExpandPicture, TheHighBitsOfAnIndexAreNotAColour) {
  // 0xF0 | 9 is 0xF9; only the low four bits may choose the colour, so entry 9 is expected.
  std::vector<std::uint8_t> indices(kPixels, 0xF0 | 9);
  std::vector<std::uint8_t> rgba(ImageBytes(1));
  ASSERT_TRUE(ExpandPicture(indices, 1, screen::kPalette, rgba));
  EXPECT_EQ(rgba[0], screen::kPalette[9].r);
  EXPECT_EQ(rgba[2], screen::kPalette[9].b);
}

TEST(ExpandPicture, RefusesSizesThatDoNotMatchAndWritesNothing) {
  const auto indices = Pattern();
  struct Case {
    const char* what;
    std::size_t pixels;
    int zoom;
    std::size_t bytes;
  };
  // The two zooms out of range get a buffer sized for zoom 1, so ImageBytes is asked only about
  // valid zooms.
  const Case cases[] = {
      {"zoom 0", kPixels, 0, ImageBytes(1)},
      {"zoom above the largest", kPixels, screen::kMaxImageZoom + 1, ImageBytes(1)},
      {"a buffer one byte short", kPixels, 2, ImageBytes(2) - 1},
      {"a buffer for another zoom", kPixels, 2, ImageBytes(3)},
      {"a picture one pixel short", kPixels - 1, 1, ImageBytes(1)},
  };
  for (const Case& c : cases) {
    // A refused call must leave all the 7s in place, which the count below confirms.
    std::vector<std::uint8_t> rgba(c.bytes, 7);
    EXPECT_FALSE(ExpandPicture({indices.data(), c.pixels}, c.zoom, screen::kPalette, rgba)) << c.what;
    EXPECT_EQ(std::count(rgba.begin(), rgba.end(), 7), static_cast<long>(rgba.size())) << c.what;
  }
}

TEST(ImageZoom, TheLargestWholeZoomNotAboveTheShownSize) {
  struct Case {
    int w, h, zoom;
  };
  // The smaller of the two axes decides: 1920x1080 has width for 3 but height for only 2. The
  // result stays at 6 for 7680x5340, and sizes too small, zero or negative still give 1.
  const Case cases[] = {
      {640, 445, 1},   {1279, 890, 1},  {1280, 889, 1},  {1280, 890, 2},  {1920, 1335, 3},
      {1920, 1080, 2}, {3840, 2670, 6}, {7680, 5340, 6}, {320, 222, 1},   {0, 0, 1},
      {-640, 445, 1},  {2000, 445, 1},  {2560, 1780, 4}, {1921, 1336, 3},
  };
  for (const Case& c : cases) EXPECT_EQ(ImageZoom(c.w, c.h), c.zoom) << c.w << "x" << c.h;
}

}  // namespace
