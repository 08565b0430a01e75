// Where the picture lands on screens of every size, how sharp it stays at a
// fractional zoom, and that the pointer maps back onto the pixel under it.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <random>
#include <string>
#include <vector>

#include "screen/palette.h"
#include "screen/scaler.h"
#include "screen/viewport.h"

namespace {

using screen::kPictureHeight;
using screen::kPictureWidth;
using screen::Rect;
using screen::Scaler;
using screen::Viewport;

struct Screen {
  const char* name;
  int width, height;
  int whole_zoom;  // 0 where no whole zoom fills the limiting side within 5 %
};

// Desktops, projectors and boards, and the page's viewports in device pixels
// (phone 390x844 CSS at 3, tablet 820x1180 at 2, board 1920x1080 at 1).
constexpr Screen kScreens[] = {
    {"laptop 1366x768", 1366, 768, 0},
    {"projector 1024x768", 1024, 768, 0},
    {"full HD", 1920, 1080, 0},
    {"2560x1600", 2560, 1600, 0},
    {"4K", 3840, 2160, 0},
    {"window at zoom 2", 1280, 890, 2},
    {"window at zoom 1", 640, 445, 1},
    {"a little over zoom 2", 1300, 900, 2},
    {"phone portrait", 1170, 2532, 0},
    {"phone landscape", 2532, 1170, 0},
    {"tablet portrait", 1640, 2360, 0},
    {"board", 1920, 1080, 0},
    {"small window", 300, 200, 0},
};

TEST(Viewport, FillsTheLimitingSideKeepingProportions) {
  for (const Screen& c : kScreens) {
    SCOPED_TRACE(c.name);
    const Viewport v = Viewport::Fit(c.width, c.height);
    // Inside the window, centred.
    EXPECT_GE(v.left, 0);
    EXPECT_GE(v.top, 0);
    EXPECT_LE(v.left + v.width, c.width);
    EXPECT_LE(v.top + v.height, c.height);
    EXPECT_LE(std::abs(2 * v.left + v.width - c.width), 1);
    EXPECT_LE(std::abs(2 * v.top + v.height - c.height), 1);
    // As large as the limiting side allows: within a pixel at a fractional
    // zoom, within 5 % at a whole one.
    const double fill = std::max(static_cast<double>(v.width) / c.width,
                                 static_cast<double>(v.height) / c.height);
    if (v.Whole()) {
      EXPECT_GE(fill, 0.95);
    } else {  // within a pixel
      EXPECT_TRUE(v.width >= c.width - 1 || v.height >= c.height - 1) << v.width << "x" << v.height;
    }
    EXPECT_EQ(v.zoom, c.whole_zoom);
    // True proportions: both axes scaled alike to within a pixel.
    EXPECT_NEAR(v.width * static_cast<double>(kPictureHeight) / kPictureWidth, v.height, 1.0);
  }
}

TEST(Viewport, PointerMapsBackToThePixelUnderIt) {
  for (const Screen& c : kScreens) {
    SCOPED_TRACE(c.name);
    const Viewport v = Viewport::Fit(c.width, c.height);
    // The screen pixel at the centre of each picture pixel maps back to it
    // (where a screen pixel is no smaller than a picture pixel).
    if (v.ScaleX() < 1.0) continue;
    for (int p = 0; p < kPictureWidth; ++p) {
      const int wx = v.left + static_cast<int>(std::floor((p + 0.5) * v.ScaleX()));
      ASSERT_EQ(v.PictureX(wx), p) << "column " << p << " at " << wx << ", " << v.width;
    }
    for (int p = 0; p < kPictureHeight; ++p) {
      const int wy = v.top + static_cast<int>(std::floor((p + 0.5) * v.ScaleY()));
      ASSERT_EQ(v.PictureY(wy), p) << "row " << p;
    }
    // Bars map off the picture.
    if (v.left > 0) {
      EXPECT_LT(v.PictureX(v.left - 1), 0);
    }
    EXPECT_GE(v.PictureX(v.left + v.width), kPictureWidth);
  }
  // Far-off window positions saturate instead of overflowing.
  const Viewport v = Viewport::Fit(1366, 768);
  EXPECT_LT(v.PictureX(INT_MIN), 0);
  EXPECT_GT(v.PictureY(INT_MAX), kPictureHeight);
}

struct Rendered {
  Viewport v;
  std::vector<std::uint32_t> pixels;
  int width;
  std::uint32_t At(int x, int y) const { return pixels[static_cast<std::size_t>(y) * width + x]; }
};

Rendered Render(const std::vector<std::uint8_t>& picture, int w, int h) {
  Scaler s;
  s.Configure(w, h, 16, 8, 0, 0);
  Rendered r{s.viewport(), std::vector<std::uint32_t>(static_cast<std::size_t>(w) * h, 0), w};
  s.Render(picture.data(), {0, 0, kPictureWidth, kPictureHeight}, r.pixels.data(), w * 4);
  return r;
}

// How much of colour 15 (white) over black a screen pixel shows, 0 to 1.
double Whiteness(std::uint32_t px) { return ((px >> 8) & 255) / 255.0; }

// A one-pixel line at a fractional zoom: one or two screen pixels wide where
// it counts (more than half white), with at most one blended pixel on each
// side, the same all along it.
TEST(Scaler, OnePixelLinesStaySharpAtFractionalZooms) {
  for (const auto& [w, h] : {std::pair{1366, 768}, {1024, 768}, {1920, 1080}, {3840, 2160}}) {
    SCOPED_TRACE(std::to_string(w) + "x" + std::to_string(h));
    std::vector<std::uint8_t> picture(kPictureWidth * kPictureHeight, 0);
    for (int y = 0; y < kPictureHeight; ++y)
      picture[static_cast<std::size_t>(y) * kPictureWidth + 301] = 15;
    for (int x = 0; x < kPictureWidth; ++x)
      picture[static_cast<std::size_t>(200) * kPictureWidth + x] = 15;
    const Rendered r = Render(picture, w, h);
    ASSERT_FALSE(r.v.Whole());
    const double s = r.v.ScaleX();
    // Across the vertical line, on rows away from the horizontal one.
    for (int oy = r.v.top; oy < r.v.top + r.v.height; oy += 7) {
      if (std::abs((oy - r.v.top) / r.v.ScaleY() - 200.5) < 3) continue;
      int strong = 0, touched = 0;
      double ink = 0;
      for (int ox = r.v.left; ox < r.v.left + r.v.width; ++ox) {
        const double wv = Whiteness(r.At(ox, oy));
        strong += wv > 0.5;
        touched += wv > 0.0;
        ink += wv;
      }
      ASSERT_GE(strong, 1) << "row " << oy;
      ASSERT_LE(strong, static_cast<int>(std::ceil(s))) << "row " << oy;
      ASSERT_LE(touched, static_cast<int>(std::ceil(s)) + 1) << "row " << oy;
      ASSERT_NEAR(ink, s, 0.02 * s) << "row " << oy;  // no ink lost or gained
    }
    if (s < 2) {
      // Below zoom 2 "one or two pixels" is the rule, and no more.
      for (int oy = r.v.top; oy < r.v.top + r.v.height; oy += 11) {
        int strong = 0;
        for (int ox = r.v.left; ox < r.v.left + r.v.width; ++ox)
          strong += Whiteness(r.At(ox, oy)) > 0.5;
        if (std::abs((oy - r.v.top) / r.v.ScaleY() - 200.5) >= 3) {
          ASSERT_LE(strong, 2);
        }
      }
    }
  }
}

// Shrunk far (a picture in a small frame of a page), each screen pixel
// takes many picture rows and columns: a one-pixel line anywhere still
// gives its ink, the zoom's worth across the whole line, none lost.
TEST(Scaler, ShrunkFarEveryLineKeepsItsInk) {
  for (const auto& [w, h] : {std::pair{72, 50}, {144, 100}, {40, 28}}) {
    SCOPED_TRACE(std::to_string(w) + "x" + std::to_string(h));
    Scaler s;
    s.Configure(w, h, 16, 8, 0, 0);
    const Viewport& v = s.viewport();
    std::vector<std::uint8_t> picture(kPictureWidth * kPictureHeight, 0);
    std::vector<std::uint32_t> out(static_cast<std::size_t>(w) * h);
    for (const bool across : {true, false}) {
      const int lines = across ? kPictureHeight : kPictureWidth;
      const int length = across ? kPictureWidth : kPictureHeight;
      const auto paint = [&](int at, std::uint8_t colour) {
        for (int i = 0; i < length; ++i) {
          const int x = across ? i : at, y = across ? at : i;
          picture[static_cast<std::size_t>(y) * kPictureWidth + x] = colour;
        }
      };
      for (int at = 0; at < lines; ++at) {
        paint(at, 15);
        std::fill(out.begin(), out.end(), 0u);
        // Only what shows the line, as a window draws a change.
        const Rect line = across ? Rect{0, at, kPictureWidth, at + 1}
                                 : Rect{at, 0, at + 1, kPictureHeight};
        s.Render(picture.data(), line, out.data(), w * 4);
        paint(at, 0);
        double ink = 0;
        for (const std::uint32_t px : out) ink += Whiteness(px);
        const double want = across ? v.width * v.ScaleY() : v.height * v.ScaleX();
        ASSERT_NEAR(ink, want, 0.05 * want + 0.5) << (across ? "row " : "column ") << at;
      }
    }
  }
}

TEST(Scaler, WholeZoomIsNearestPixelsInExactBlocks) {
  std::vector<std::uint8_t> picture(kPictureWidth * kPictureHeight);
  std::mt19937 rng(7);
  for (auto& p : picture) p = static_cast<std::uint8_t>(rng() & 15);
  const Rendered r = Render(picture, 1280 + 6, 890 + 4);
  ASSERT_EQ(r.v.zoom, 2);
  for (int y = 0; y < kPictureHeight; y += 13)
    for (int x = 0; x < kPictureWidth; x += 7) {
      const auto& c = screen::kPalette[picture[static_cast<std::size_t>(y) * kPictureWidth + x]];
      const std::uint32_t want = (std::uint32_t{c.r} << 16) | (std::uint32_t{c.g} << 8) | c.b;
      for (int dy = 0; dy < 2; ++dy)
        for (int dx = 0; dx < 2; ++dx)
          ASSERT_EQ(r.At(r.v.left + 2 * x + dx, r.v.top + 2 * y + dy), want);
    }
  EXPECT_EQ(r.At(0, 0), 0u);  // the bar is the caller's, untouched
}

// Sending only what changed gives the same screen as drawing it all again.
TEST(Scaler, RenderingAChangedRectangleMatchesAFullRender) {
  for (const auto& [w, h] : {std::pair{1366, 768}, {1280, 890}, {500, 300}}) {
    SCOPED_TRACE(std::to_string(w) + "x" + std::to_string(h));
    std::vector<std::uint8_t> picture(kPictureWidth * kPictureHeight);
    std::mt19937 rng(11);
    for (auto& p : picture) p = static_cast<std::uint8_t>(rng() & 15);
    Scaler s;
    s.Configure(w, h, 16, 8, 0, 0);
    std::vector<std::uint32_t> out(static_cast<std::size_t>(w) * h, 0);
    s.Render(picture.data(), {0, 0, kPictureWidth, kPictureHeight}, out.data(), w * 4);
    const Rect changed{100, 50, 131, 61};
    for (int y = changed.y0; y < changed.y1; ++y)
      for (int x = changed.x0; x < changed.x1; ++x) {
        const auto colour = static_cast<std::uint8_t>(rng() & 15);
        picture[static_cast<std::size_t>(y) * kPictureWidth + x] = colour;
      }
    const Rect o = s.Render(picture.data(), changed, out.data(), w * 4);
    EXPECT_LT(o.Width() * o.Height(), w * h / 50);  // a small part of the window
    const Rendered full = Render(picture, w, h);
    for (int y = 0; y < h; ++y)
      for (int x = 0; x < w; ++x)
        ASSERT_EQ(out[static_cast<std::size_t>(y) * w + x], full.At(x, y)) << x << "," << y;
  }
}

// Every screen pixel is the area-weighted mean of the picture pixels it
// covers, computed here straight from the definition, at whole and
// fractional zooms, up and down (to a ninth, where one screen row takes
// more picture rows than the scaler keeps): the fast paths (rows copied from the row
// above, two-row blends, blocks at a whole zoom) give the same pixels, to
// the rounding of weights in 256ths.
TEST(Scaler, EachPixelIsTheMeanOfWhatItCovers) {
  // Two pictures: short runs of colours, and, as the lesson's, a background
  // with short strokes in it, whose long runs of one colour the scaler fills
  // without blending.
  for (const bool background : {false, true}) {
    std::vector<std::uint8_t> picture(kPictureWidth * kPictureHeight);
    std::mt19937 rng(5);
    // Runs of a colour, so that screen pixels inside one picture pixel, on
    // its edges and across several all occur.
    for (std::size_t i = 0; i < picture.size();) {
      const auto colour = static_cast<std::uint8_t>(background && rng() % 3 != 0 ? 0 : rng() & 15);
      const std::size_t run = background ? 1 + rng() % 40 : 1 + rng() % 5;
      for (std::size_t n = run; n > 0 && i < picture.size(); --n) picture[i++] = colour;
    }
    for (const auto& [w, h] : {std::pair{1366, 768},
                               {1024, 768},
                               {700, 500},
                               {1280, 890},
                               {2560, 1600},
                               {500, 300},
                               {2997, 2084},
                               {216, 150},
                               {144, 100},
                               {72, 50}}) {
      SCOPED_TRACE(std::to_string(w) + "x" + std::to_string(h) + (background ? ", background" : ""));
      const Rendered r = Render(picture, w, h);
      const Viewport& v = r.v;
      const auto mean = [&](int ox, int oy, int shift) {
        // Screen pixel (ox, oy) covers picture columns [ox W / w, (ox + 1) W / w).
        const double x0 = static_cast<double>(ox - v.left) * kPictureWidth / v.width;
        const double x1 = static_cast<double>(ox - v.left + 1) * kPictureWidth / v.width;
        const double y0 = static_cast<double>(oy - v.top) * kPictureHeight / v.height;
        const double y1 = static_cast<double>(oy - v.top + 1) * kPictureHeight / v.height;
        double sum = 0;
        for (int y = static_cast<int>(y0); y < y1 && y < kPictureHeight; ++y) {
          const double dy = std::min(y1, y + 1.0) - std::max(y0, static_cast<double>(y));
          for (int x = static_cast<int>(x0); x < x1 && x < kPictureWidth; ++x) {
            const double dx = std::min(x1, x + 1.0) - std::max(x0, static_cast<double>(x));
            const screen::Rgb c =
                screen::kPalette[picture[static_cast<std::size_t>(y) * kPictureWidth + x]];
            const int channel = shift == 16 ? c.r : shift == 8 ? c.g : c.b;
            sum += dx * dy * channel;
          }
        }
        return sum / ((x1 - x0) * (y1 - y0));
      };
      // Each weight is cut to 256ths, each off by less than one: at most a
      // step per channel lost at a zoom from 1 up, a few below.
      const double within = v.ScaleX() >= 1 ? 2.0 : 4.0;
      int checked = 0;
      for (int oy = v.top; oy < v.top + v.height; oy += 3) {
        for (int ox = v.left; ox < v.left + v.width; ox += 5) {
          for (int shift : {16, 8, 0}) {
            const int got = static_cast<int>((r.At(ox, oy) >> shift) & 255);
            ASSERT_NEAR(got, mean(ox, oy, shift), within) << ox << "," << oy << " shift " << shift;
          }
          ++checked;
        }
      }
      EXPECT_GT(checked, v.width * v.height / 20);
    }
  }
}

}  // namespace
