// The one picture that text and graphics share: a palette-indexed image in
// pixels of true proportions. The 640 x 400 plane is shown stretched
// vertically by 1/0.899, so plane (x, y) lands on pixel (x, y / 0.899).
// Every primitive clips here: no coordinate, however wild, writes outside.
#pragma once

#include <array>
#include <cstdint>
#include <string_view>

namespace screen {

constexpr int kPlaneWidth = 640;
constexpr int kPlaneHeight = 400;
// The vertical factor of the plane, as the lesson stores it.
constexpr float kVertical = 0.899f;
constexpr int kPictureWidth = 640;
// ceil(400 / 0.899): the plane's rows 0..399 land on pixel rows 0..444.
constexpr int kPictureHeight = 445;

// Text grid: one column per byte of Shift-JIS text, 80 columns across.
// Rows of 15 pixels keep rows 0..4 (pixels 0..74, plane y < 67.5) above the
// figure area that starts at plane y = 70.
constexpr int kCellWidth = 8;
constexpr int kCellHeight = 15;
constexpr int kColumns = kPictureWidth / kCellWidth;
constexpr int kRows = kPictureHeight / kCellHeight;

class Picture {
 public:
  Picture() { pixels_.fill(0); }

  std::uint8_t At(int x, int y) const {
    return Inside(x, y) ? pixels_[Index(x, y)] : 0;
  }
  const std::uint8_t* Data() const { return pixels_.data(); }
  // Counts every pixel write that changed a value: equal counts mean an
  // equal picture, so an unchanged picture need not be shown again.
  std::uint64_t Changes() const {
    std::uint64_t n = 0;
    for (auto b : band_changes_) n += b;
    return n;
  }
  // The same count for the pixels of one text row band (kCellHeight rows):
  // while it stands still, text printed on that row is still as printed.
  std::uint64_t BandChanges(int row) const {
    return row >= 0 && row < kBands ? band_changes_[static_cast<std::size_t>(row)] : 0;
  }

  static bool Inside(int x, int y) {
    return x >= 0 && x < kPictureWidth && y >= 0 && y < kPictureHeight;
  }

  // The single clipping pixel writer and span writer everything else uses.
  void Set(int x, int y, int colour);
  void Span(int x1, int x2, int y, int colour);

  void Clear(int colour);
  // Plane coordinates from here on.
  void Line(double x1, double y1, double x2, double y2, int colour);
  void Box(double x1, double y1, double x2, double y2, int colour);
  void Disc(double x, double y, double r, int colour);

  // Pixel coordinates: one glyph cell with its top-left corner at (x, y).
  // Opaque writes the cell background in colour 0 as well.
  void Glyph(char32_t cp, int x, int y, int colour, bool opaque);
  // Draws UTF-8 text from a top-left pixel; returns the columns it took.
  int Text(std::string_view utf8, int x, int y, int colour, bool opaque);

 private:
  static std::size_t Index(int x, int y) {
    return static_cast<std::size_t>(y) * kPictureWidth +
           static_cast<std::size_t>(x);
  }
  static constexpr int kBands = (kPictureHeight + kCellHeight - 1) / kCellHeight;
  void Changed(int y, std::uint64_t n) {
    band_changes_[static_cast<std::size_t>(y) / kCellHeight] += n;
  }

  std::array<std::uint8_t, kPictureWidth * kPictureHeight> pixels_{};
  std::array<std::uint64_t, kBands> band_changes_{};
};

// Plane y to fractional pixel row.
inline double PixelY(double plane_y) {
  return plane_y / static_cast<double>(kVertical);
}

}  // namespace screen
