// The 16 palette colours: 0 black, 1-7 the normal colours, 8-15 their bright
// forms (7 light grey, 9 light blue, 11 light cyan, 13 light magenta, 15 white).
#pragma once

#include <array>
#include <cstdint>

namespace screen {

struct Rgb {
  std::uint8_t r, g, b;
};

inline constexpr std::array<Rgb, 16> kPalette = {{
    {0, 0, 0},       {0, 0, 170},     {0, 170, 0},     {0, 170, 170},
    {170, 0, 0},     {170, 0, 170},   {170, 85, 0},    {170, 170, 170},
    {85, 85, 85},    {85, 85, 255},   {85, 255, 85},   {85, 255, 255},
    {255, 85, 85},   {255, 85, 255},  {255, 255, 85},  {255, 255, 255},
}};

}  // namespace screen
