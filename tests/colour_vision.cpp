/*
 * Takes two 8-bit colours to one number for how different they look to a given eye. Each is
 * decoded to linear light, put through that vision's matrix, clamped and turned into Lab, and the
 * two Lab values are compared. Decoding must come first, since the matrices mix light, not
 * gamma-encoded bytes. SimulateRgb leaves this path after the simulation and encodes the result
 * back to bytes. Nothing is kept between calls.
 */
#include "tests/colour_vision.h"

#include <algorithm>
#include <cmath>
#include <numbers>

namespace colour_vision {
namespace {

using Matrix = std::array<std::array<double, 3>, 3>;

// Machado, Oliveira and Fernandes (2009), severity 1.0.
constexpr Matrix kProtanopia = {{{0.152286, 1.052583, -0.204868},
                                 {0.114503, 0.786281, 0.099216},
                                 {-0.003882, -0.048116, 1.051998}}};
// In all three vision matrices each row sums to 1 within rounding, so greys and white stay as they
// are.
constexpr Matrix kDeuteranopia = {{{0.367322, 0.860646, -0.227968},
                                   {0.280085, 0.672501, 0.047413},
                                   {-0.011820, 0.042940, 0.968881}}};
constexpr Matrix kTritanopia = {{{1.255528, -0.076749, -0.178779},
                                 {-0.078411, 0.930809, 0.147602},
                                 {0.004733, 0.691367, 0.303900}}};

// Linear sRGB to CIE XYZ, D65 (IEC 61966-2-1).
constexpr Matrix kSrgbToXyz = {{{0.4124564, 0.3575761, 0.1804375},
                                {0.2126729, 0.7151522, 0.0721750},
                                {0.0193339, 0.1191920, 0.9503041}}};

Linear Apply(const Matrix& m, const Linear& v) {
  Linear out{};
  for (int i = 0; i < 3; ++i) out[i] = m[i][0] * v[0] + m[i][1] * v[1] + m[i][2] * v[2];
  return out;
}

Linear ToLinear(screen::Rgb c) {
  return {SrgbToLinear(c.r / 255.0), SrgbToLinear(c.g / 255.0), SrgbToLinear(c.b / 255.0)};
}

double Degrees(double rad) { return rad * 180.0 / std::numbers::pi; }
double Radians(double deg) { return deg * std::numbers::pi / 180.0; }

}  // namespace

const char* Name(Vision v) {
  switch (v) {
    case Vision::kNormal: return "normal";
    case Vision::kProtan: return "protan";
    case Vision::kDeutan: return "deutan";
    case Vision::kTritan: return "tritan";
  }
  return "?";
}

double SrgbToLinear(double c) {
  return c <= 0.04045 ? c / 12.92 : std::pow((c + 0.055) / 1.055, 2.4);
}

// The cut-off matches the other curve's: 0.04045 / 12.92 = 0.0031308.
double LinearToSrgb(double c) {
  return c <= 0.0031308 ? c * 12.92 : 1.055 * std::pow(c, 1 / 2.4) - 0.055;
}

Linear Simulate(const Linear& rgb, Vision v) {
  Linear out = rgb;
  switch (v) {
    case Vision::kNormal: break;
    case Vision::kProtan: out = Apply(kProtanopia, rgb); break;
    case Vision::kDeutan: out = Apply(kDeuteranopia, rgb); break;
    case Vision::kTritan: out = Apply(kTritanopia, rgb); break;
  }
  // Saturated colours can leave the range: pure red for a protan eye gets blue -0.003882, which
  // becomes 0. SimulateRgb needs this for its values to fit a byte.
  for (double& c : out) c = std::clamp(c, 0.0, 1.0);
  return out;
}

screen::Rgb SimulateRgb(screen::Rgb c, Vision v) {
  const Linear s = Simulate(ToLinear(c), v);
  auto byte = [](double x) { return static_cast<std::uint8_t>(std::lround(LinearToSrgb(x) * 255)); };
  return {byte(s[0]), byte(s[1]), byte(s[2])};
}

Lab LinearToLab(const Linear& rgb) {
  const Linear xyz = Apply(kSrgbToXyz, rgb);
  // The white point is the image of RGB white, so white has a = b = 0.
  const Linear white = Apply(kSrgbToXyz, {1, 1, 1});
  // Cube root, with a straight piece near black where the root grows too steep. Both pieces give
  // 6/29 at the join; 4/29 at t = 0 puts black at l = 116 * 4/29 - 16 = 0.
  auto f = [](double t) {
    constexpr double kDelta = 6.0 / 29.0;
    return t > kDelta * kDelta * kDelta ? std::cbrt(t) : t / (3 * kDelta * kDelta) + 4.0 / 29.0;
  };
  const double fx = f(xyz[0] / white[0]), fy = f(xyz[1] / white[1]), fz = f(xyz[2] / white[2]);
  return {116 * fy - 16, 500 * (fx - fy), 200 * (fy - fz)};
}

Lab ToLab(screen::Rgb c, Vision v) { return LinearToLab(Simulate(ToLinear(c), v)); }

// Sharma, Wu and Dalal's formulation, with kL = kC = kH = 1.
double DeltaE2000(const Lab& x, const Lab& y) {
  const double c1 = std::hypot(x.a, x.b), c2 = std::hypot(y.a, y.b);
  const double c_mean7 = std::pow((c1 + c2) / 2, 7);
  // Stretches a for dull colours: g is 0.5 at zero chroma and nears 0 at high chroma.
  const double g = 0.5 * (1 - std::sqrt(c_mean7 / (c_mean7 + std::pow(25.0, 7))));
  const double a1 = (1 + g) * x.a, a2 = (1 + g) * y.a;
  const double cp1 = std::hypot(a1, x.b), cp2 = std::hypot(a2, y.b);
  auto hue = [](double b, double a) {
    if (a == 0 && b == 0) return 0.0;
    const double h = Degrees(std::atan2(b, a));
    return h < 0 ? h + 360 : h;
  };
  const double h1 = hue(x.b, a1), h2 = hue(y.b, a2);

  const double dl = y.l - x.l, dc = cp2 - cp1;
  double dh = 0;
  // The difference goes the short way round the circle: 350 to 10 gives -340, wrapped to 20. A
  // grey has no hue, so dh stays 0.
  if (cp1 * cp2 != 0) {
    dh = h2 - h1;
    if (dh > 180) dh -= 360;
    if (dh < -180) dh += 360;
  }
  const double dhh = 2 * std::sqrt(cp1 * cp2) * std::sin(Radians(dh / 2));

  const double l_mean = (x.l + y.l) / 2, cp_mean = (cp1 + cp2) / 2;
  // A grey's hue counts as 0, so the plain sum is the other colour's hue. Otherwise the mean lies
  // on the shorter arc: 350 and 10 give 0, not 180.
  double h_mean = h1 + h2;
  if (cp1 * cp2 != 0) {
    if (std::abs(h1 - h2) <= 180) h_mean = (h1 + h2) / 2;
    else if (h1 + h2 < 360) h_mean = (h1 + h2 + 360) / 2;
    else h_mean = (h1 + h2 - 360) / 2;
  }
  const double t = 1 - 0.17 * std::cos(Radians(h_mean - 30)) +
                   0.24 * std::cos(Radians(2 * h_mean)) + 0.32 * std::cos(Radians(3 * h_mean + 6)) -
                   0.20 * std::cos(Radians(4 * h_mean - 63));
  const double d_theta = 30 * std::exp(-std::pow((h_mean - 275) / 25, 2));
  const double cp_mean7 = std::pow(cp_mean, 7);
  const double rc = 2 * std::sqrt(cp_mean7 / (cp_mean7 + std::pow(25.0, 7)));
  const double l50 = (l_mean - 50) * (l_mean - 50);
  const double sl = 1 + 0.015 * l50 / std::sqrt(20 + l50);
  const double sc = 1 + 0.045 * cp_mean;
  const double sh = 1 + 0.015 * cp_mean * t;
  // Strongest near hue 275, where d_theta peaks at 30: rt is negative there, so chroma and hue
  // steps of the same sign partly cancel.
  const double rt = -std::sin(Radians(2 * d_theta)) * rc;
  const double tl = dl / sl, tc = dc / sc, th = dhh / sh;
  return std::sqrt(tl * tl + tc * tc + th * th + rt * tc * th);
}

double DeltaE(screen::Rgb x, screen::Rgb y, Vision v) {
  return DeltaE2000(ToLab(x, v), ToLab(y, v));
}

}  // namespace colour_vision
