#include "screen/present.h"

#include <algorithm>
#include <cstring>

namespace screen {
namespace {
// Rows between two runs, and columns beside a run, that are still worth
// sending with it: a few pixels cost little next to one more rectangle.
constexpr int kJoinRows = 4;
constexpr int kJoinColumns = 32;

// Pixels [from, to) of an output row, black.
void Fill(std::uint32_t* row, int from, int to, std::uint32_t black) {
  if (from < to) std::fill(row + from, row + to, black);
}
}  // namespace

void Damage::Add(int y, int x0, int x1) {
  x0 = std::max(x0, 0);
  x1 = std::min(x1, kPictureWidth);
  if (y < 0 || y >= kPictureHeight || x0 >= x1) return;
  const auto row = static_cast<std::size_t>(y);
  if (x0_[row] < x1_[row]) {
    x0 = std::min<int>(x0, x0_[row]);
    x1 = std::max<int>(x1, x1_[row]);
  }
  x0_[row] = static_cast<std::int16_t>(x0);
  x1_[row] = static_cast<std::int16_t>(x1);
  first_row_ = std::min(first_row_, y);
  last_row_ = std::max(last_row_, y);
}

void Damage::AddAll() {
  for (int y = 0; y < kPictureHeight; ++y) Add(y, 0, kPictureWidth);
}

void Damage::Clear() {
  x0_.fill(0);
  x1_.fill(0);
  first_row_ = kPictureHeight;
  last_row_ = -1;
}

void Damage::Take(std::vector<Rect>& rects) {
  rects.clear();
  for (int y = first_row_; y <= last_row_; ++y) {
    const auto row = static_cast<std::size_t>(y);
    const int first = x0_[row], last = x1_[row];
    if (first >= last) continue;
    x0_[row] = x1_[row] = 0;
    if (!rects.empty()) {
      Rect& r = rects.back();
      if (y - r.y1 <= kJoinRows && first < r.x1 + kJoinColumns && last > r.x0 - kJoinColumns) {
        r.y1 = y + 1;
        if (first < r.x0) r.x0 = first;
        if (last > r.x1) r.x1 = last;
        continue;
      }
    }
    rects.push_back({first, y, last, y + 1});
  }
  first_row_ = kPictureHeight;
  last_row_ = -1;
}

void Renderer::Configure(int width, int height, int r_shift, int g_shift, int b_shift,
                         std::uint32_t opaque) {
  width_ = std::max(width, 0);
  height_ = std::max(height, 0);
  black_ = opaque;
  scaler_.Configure(width_, height_, r_shift, g_shift, b_shift, opaque);
}

void Renderer::Draw(const Frame& frame, std::span<const Rect> changed, std::uint32_t* out,
                    int pitch_bytes, std::vector<Rect>& written) {
  written.clear();
  for (const Rect& r : changed) {
    const Rect o = scaler_.Render(frame.Data(), r, out, pitch_bytes);
    if (!o.Empty()) written.push_back(o);
  }
}

Rect Renderer::DrawWhole(const Frame* frame, std::uint32_t* out, int pitch_bytes) {
  // The scaler writes every pixel of the output rectangle it renders the
  // whole picture into, so only the bars around it are filled: each pixel
  // is written once (a large window's repaint writes megabytes).
  Rect picture;
  if (frame != nullptr) picture = scaler_.OutputOf(Rect{0, 0, kPictureWidth, kPictureHeight});
  if (picture.Empty()) picture = Rect{};
  auto* row = reinterpret_cast<std::uint8_t*>(out);
  for (int y = 0; y < height_; ++y, row += pitch_bytes) {
    auto* pixels = reinterpret_cast<std::uint32_t*>(row);
    if (y < picture.y0 || y >= picture.y1) {
      Fill(pixels, 0, width_, black_);
    } else {
      Fill(pixels, 0, picture.x0, black_);
      Fill(pixels, picture.x1, width_, black_);
    }
  }
  if (!picture.Empty()) {
    scaler_.Render(frame->Data(), Rect{0, 0, kPictureWidth, kPictureHeight}, out, pitch_bytes);
  }
  return Rect{0, 0, width_, height_};
}

}  // namespace screen
