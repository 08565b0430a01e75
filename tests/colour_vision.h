// Colour science for checking the palette: sRGB to CIELAB (D65), the
// CIEDE2000 colour difference, and simulated dichromatic vision (Machado,
// Oliveira and Fernandes, 2009, full severity, applied in linear RGB).
#pragma once

#include <array>

#include "screen/palette.h"

namespace colour_vision {

enum class Vision { kNormal, kProtan, kDeutan, kTritan };
inline constexpr std::array<Vision, 4> kVisions = {Vision::kNormal, Vision::kProtan,
                                                   Vision::kDeutan, Vision::kTritan};
const char* Name(Vision v);

struct Lab {
  double l, a, b;
};
using Linear = std::array<double, 3>;  // linear-light RGB, 0..1

// The sRGB transfer curve, one channel in 0..1.
double SrgbToLinear(double c);
double LinearToSrgb(double c);

// The colour as an eye with the given vision sees it, in linear RGB
// (clamped to 0..1, since a screen shows nothing outside it).
Linear Simulate(const Linear& rgb, Vision v);
// The simulated colour as an 8-bit sRGB colour, for looking at.
screen::Rgb SimulateRgb(screen::Rgb c, Vision v);

Lab LinearToLab(const Linear& rgb);
Lab ToLab(screen::Rgb c, Vision v = Vision::kNormal);

double DeltaE2000(const Lab& x, const Lab& y);
// ΔE00 between two palette colours as the given vision sees them.
double DeltaE(screen::Rgb x, screen::Rgb y, Vision v);

}  // namespace colour_vision
