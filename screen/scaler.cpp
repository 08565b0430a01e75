#include "screen/scaler.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "screen/palette.h"

namespace screen {

void Scaler::Configure(int out_width, int out_height, int r_shift, int g_shift, int b_shift,
                       std::uint32_t opaque) {
  out_width_ = std::max(out_width, 0);
  out_height_ = std::max(out_height, 0);
  r_shift_ = r_shift;
  g_shift_ = g_shift;
  b_shift_ = b_shift;
  opaque_ = opaque;
  viewport_ = Viewport::Fit(out_width_, out_height_);
  for (std::size_t i = 0; i < kPalette.size(); ++i) {
    packed_[i] = (std::uint32_t{kPalette[i].r} << r_shift) |
                 (std::uint32_t{kPalette[i].g} << g_shift) |
                 (std::uint32_t{kPalette[i].b} << b_shift) | opaque;
  }
  Build(x_, viewport_.width, kPictureWidth);
  Build(y_, viewport_.height, kPictureHeight);
  for (Cached& c : cache_) c.y = -1;
}

void Scaler::Build(Taps& t, int out, int in) {
  t.first.assign(static_cast<std::size_t>(out), 0);
  t.count.assign(static_cast<std::size_t>(out), 0);
  t.offset.assign(static_cast<std::size_t>(out), 0);
  t.weights.clear();
  t.max_count = 1;
  // Output pixel j covers picture interval [j * in / out, (j + 1) * in / out).
  // Worked in units of 1 / out picture pixels, so every edge is exact.
  for (int j = 0; j < out; ++j) {
    const long long a = 1LL * j * in, b = 1LL * (j + 1) * in;  // in 1/out units
    const int k0 = static_cast<int>(a / out);
    const int k1 = static_cast<int>((b - 1) / out);  // last pixel touched
    const auto ju = static_cast<std::size_t>(j);
    t.first[ju] = k0;
    t.count[ju] = k1 - k0 + 1;
    t.offset[ju] = static_cast<int>(t.weights.size());
    t.max_count = std::max(t.max_count, k1 - k0 + 1);
    int given = 0, largest = 0;
    const std::size_t base = t.weights.size();
    for (int k = k0; k <= k1; ++k) {
      const long long lo = std::max(a, 1LL * k * out), hi = std::min(b, 1LL * (k + 1) * out);
      const int w = static_cast<int>((hi - lo) * 256 / in);
      t.weights.push_back(static_cast<std::uint16_t>(w));
      given += w;
      if (w > t.weights[base + static_cast<std::size_t>(largest)]) largest = k - k0;
    }
    // Rounding leftovers go to the pixel that covers most.
    t.weights[base + static_cast<std::size_t>(largest)] = static_cast<std::uint16_t>(
        t.weights[base + static_cast<std::size_t>(largest)] + 256 - given);
  }
  t.second.clear();
  t.first_weight.clear();
  t.end_before.clear();
  if (t.max_count <= 2) {
    t.second.resize(static_cast<std::size_t>(out));
    t.first_weight.resize(static_cast<std::size_t>(out));
    for (std::size_t j = 0; j < static_cast<std::size_t>(out); ++j) {
      t.second[j] = t.first[j] + t.count[j] - 1;
      t.first_weight[j] = t.weights[static_cast<std::size_t>(t.offset[j])];
    }
    t.end_before.resize(static_cast<std::size_t>(in) + 1);
    int j = 0;
    for (int k = 0; k <= in; ++k) {
      while (j < out && t.second[static_cast<std::size_t>(j)] < k) ++j;
      t.end_before[static_cast<std::size_t>(k)] = j;
    }
  }
}

Rect Scaler::OutputOf(const Rect& r) const {
  const Viewport& v = viewport_;
  Rect o;
  if (r.Empty() || v.width <= 0 || v.height <= 0) return o;
  // Output pixels whose taps reach into the rectangle: j * in / out < x1 and
  // (j + 1) * in / out > x0.
  const auto lo = [](int edge, int out, int in) {
    return static_cast<int>(std::clamp<long long>(1LL * edge * out / in - 1, 0, out));
  };
  const auto hi = [](int edge, int out, int in) {
    return static_cast<int>(std::clamp<long long>((1LL * edge * out + in - 1) / in + 1, 0, out));
  };
  o.x0 = v.left + lo(std::max(r.x0, 0), v.width, kPictureWidth);
  o.x1 = v.left + hi(std::min(r.x1, kPictureWidth), v.width, kPictureWidth);
  o.y0 = v.top + lo(std::max(r.y0, 0), v.height, kPictureHeight);
  o.y1 = v.top + hi(std::min(r.y1, kPictureHeight), v.height, kPictureHeight);
  o.x1 = std::min(o.x1, out_width_);
  o.y1 = std::min(o.y1, out_height_);
  return o;
}

const std::uint32_t* Scaler::Row(const std::uint8_t* indexed, int y, int j0, int j1) {
  for (Cached& c : cache_) {
    if (c.y == y && c.j0 <= j0 && c.j1 >= j1) return c.rgb.data() + 3 * (j0 - c.j0);
  }
  Cached& c = cache_[static_cast<std::size_t>(next_cache_)];
  next_cache_ = (next_cache_ + 1) % static_cast<int>(cache_.size());
  c.y = y;
  c.j0 = j0;
  c.j1 = j1;
  c.rgb.resize(static_cast<std::size_t>(3 * (j1 - j0)));
  const std::uint8_t* src = indexed + static_cast<std::size_t>(y) * kPictureWidth;
  // Plain pointers: the output cannot alias the taps, and the loop then
  // keeps them in registers.
  const int* first = x_.first.data();
  const int* count = x_.count.data();
  const int* offset = x_.offset.data();
  const std::uint16_t* weights = x_.weights.data();
  std::uint32_t* out = c.rgb.data();
  if (x_.max_count <= 2) {
    // From zoom 1 up: two taps, the second weighing 0 where there is one.
    const int* second = x_.second.data();
    const std::uint16_t* first_weight = x_.first_weight.data();
    for (int j = j0; j < j1; ++j, out += 3) {
      const Rgb& a = kPalette[src[first[j]] & 15];
      const Rgb& b = kPalette[src[second[j]] & 15];
      const std::uint32_t wa = first_weight[j], wb = 256 - wa;
      out[0] = a.r * wa + b.r * wb;
      out[1] = a.g * wa + b.g * wb;
      out[2] = a.b * wa + b.b * wb;
    }
    return c.rgb.data();
  }
  for (int j = j0; j < j1; ++j, out += 3) {
    const std::uint8_t* p = src + first[j];
    const std::uint16_t* w = weights + offset[j];
    const Rgb& a = kPalette[p[0] & 15];
    std::uint32_t r = a.r * w[0], g = a.g * w[0], b = a.b * w[0];
    for (int t = 1; t < count[j]; ++t) {
      const Rgb& q = kPalette[p[t] & 15];
      r += q.r * w[t];
      g += q.g * w[t];
      b += q.b * w[t];
    }
    out[0] = r;
    out[1] = g;
    out[2] = b;
  }
  return c.rgb.data();
}

int Scaler::OneColour(const std::uint8_t* row0, const std::uint8_t* row1, int k, int j0) const {
  constexpr int kRun = 8;
  if (k + kRun > kPictureWidth) return 0;
  constexpr std::uint64_t kOnes = 0x0101010101010101ULL;
  const std::uint64_t pattern = kOnes * row0[k];
  std::uint64_t w0, w1;
  std::memcpy(&w0, row0 + k, 8);
  std::memcpy(&w1, row1 + k, 8);
  if (w0 != pattern || w1 != pattern) return 0;
  return x_.end_before[static_cast<std::size_t>(k + kRun)] - j0;
}

Rect Scaler::Render(const std::uint8_t* indexed, const Rect& picture_rect, std::uint32_t* out,
                    int pitch_bytes) {
  const Rect o = OutputOf(picture_rect);
  if (o.Empty()) return {};
  for (Cached& c : cache_) c.y = -1;  // the picture has changed since
  const Output to{reinterpret_cast<std::uint8_t*>(out), pitch_bytes};
  if (viewport_.Whole()) {
    RenderWhole(indexed, o, to);
  } else {
    RenderFractional(indexed, o, to);
  }
  return o;
}

void Scaler::RenderWhole(const std::uint8_t* indexed, const Rect& o, const Output& to) const {
  const Viewport& v = viewport_;
  const int z = v.zoom, j0 = o.x0 - v.left, width = o.Width();
  for (int oy = o.y0; oy < o.y1; ++oy) {
    std::uint32_t* dst = to.Row(oy) + o.x0;
    // The screen rows of one picture row are alike.
    if ((oy - v.top) % z != 0 && oy > o.y0) {
      std::memcpy(dst, to.Row(oy - 1) + o.x0, static_cast<std::size_t>(width) * 4);
      continue;
    }
    const std::uint8_t* src = indexed + static_cast<std::size_t>((oy - v.top) / z) * kPictureWidth;
    // Each picture pixel z times, without a division per screen pixel.
    int i = j0 / z, k = j0 % z;
    std::uint32_t c = packed_[src[i] & 15];
    for (int j = 0; j < width; ++j) {
      dst[j] = c;
      if (++k == z && j + 1 < width) {
        k = 0;
        c = packed_[src[++i] & 15];
      }
    }
  }
}

void Scaler::RenderFractional(const std::uint8_t* indexed, const Rect& o, const Output& to) {
  const Viewport& v = viewport_;
  const int j0 = o.x0 - v.left, j1 = o.x1 - v.left;
  for (int oy = o.y0; oy < o.y1; ++oy) {
    const auto iu = static_cast<std::size_t>(oy - v.top);
    const std::uint16_t* wy = y_.weights.data() + y_.offset[iu];
    const int ky = y_.first[iu], ny = y_.count[iu];
    std::uint32_t* dst = to.Row(oy) + o.x0;
    // Screen rows inside one picture row are alike: above zoom 2 most rows
    // are a copy of the one before.
    if (ny == 1 && oy > o.y0 && y_.count[iu - 1] == 1 && y_.first[iu - 1] == ky) {
      std::memcpy(dst, to.Row(oy - 1) + o.x0, static_cast<std::size_t>(o.Width()) * 4);
      continue;
    }
    // From zoom 1 up a screen pixel takes at most two picture pixels each
    // way; one picture row is two with the second weighing nothing.
    if (x_.max_count <= 2 && ny <= 2) {
      const std::uint8_t* s0 = indexed + static_cast<std::size_t>(ky) * kPictureWidth;
      TwoTapRow(s0, ny == 2 ? s0 + kPictureWidth : s0, ny == 2 ? wy[0] : 256, j0, j1, dst);
    } else {
      WeightedRow(indexed, ky, std::min(ny, kMaxRows), wy, j0, j1, dst);
    }
  }
}

std::uint32_t Scaler::Pack(std::uint32_t r, std::uint32_t g, std::uint32_t b) const {
  return ((((r + 32768) >> 16) & 255) << r_shift_) | ((((g + 32768) >> 16) & 255) << g_shift_) |
         ((((b + 32768) >> 16) & 255) << b_shift_) | opaque_;
}

void Scaler::TwoTapRow(const std::uint8_t* s0, const std::uint8_t* s1, std::uint32_t w0, int j0,
                       int j1, std::uint32_t* dst) const {
  const int* first = x_.first.data() + j0;
  const int* second = x_.second.data() + j0;
  const std::uint16_t* first_weight = x_.first_weight.data() + j0;
  const std::uint32_t w1 = 256 - w0;
  const int width = j1 - j0;
  for (int j = 0; j < width; ++j) {
    // Where the pixels taken are all of one colour (most of the picture:
    // its background and the inside of its lines) the screen pixel is that
    // colour, exactly what the weighted sum rounds to: a run of them is
    // written at once.
    if (const int end = OneColour(s0, s1, first[j], j0); end > j) {
      const int stop = std::min(end, width);
      std::fill(dst + j, dst + stop, packed_[s0[first[j]] & 15u]);
      j = stop - 1;
      continue;
    }
    const int f = first[j], g = second[j];
    const unsigned a0 = s0[f] & 15u, b0 = s0[g] & 15u, a1 = s1[f] & 15u, b1 = s1[g] & 15u;
    if (a0 == b0 && a0 == a1 && a0 == b1) {
      dst[j] = packed_[a0];
      continue;
    }
    const std::uint32_t wa = first_weight[j], wb = 256 - wa;
    const Rgb &p = kPalette[a0], &q = kPalette[b0], &t = kPalette[a1], &u = kPalette[b1];
    dst[j] = Pack((p.r * wa + q.r * wb) * w0 + (t.r * wa + u.r * wb) * w1,
                  (p.g * wa + q.g * wb) * w0 + (t.g * wa + u.g * wb) * w1,
                  (p.b * wa + q.b * wb) * w0 + (t.b * wa + u.b * wb) * w1);
  }
}

void Scaler::WeightedRow(const std::uint8_t* indexed, int ky, int n, const std::uint16_t* wy,
                         int j0, int j1, std::uint32_t* dst) {
  // Sums stay below 2^32 (255 * 256 * 256).
  const std::uint32_t* rows[kMaxRows];
  for (int t = 0; t < n; ++t) rows[t] = Row(indexed, ky + t, j0, j1);
  for (int j = 0; j < j1 - j0; ++j) {
    std::uint32_t r = 0, g = 0, b = 0;
    for (int t = 0; t < n; ++t) {
      r += rows[t][3 * j] * wy[t];
      g += rows[t][3 * j + 1] * wy[t];
      b += rows[t][3 * j + 2] * wy[t];
    }
    dst[j] = Pack(r, g, b);
  }
}

}  // namespace screen
