// The 16 palette colours. The lesson draws with 0 (background, erasing),
// 7 (problem text), 9 (joining segments, hint triangles), 11 and 13 (the
// outlines of the two congruent triangles) and 15 (figure sides, labels, text
// after a hint); the pen also offers 3, 5 and 7. The figure colours are a
// blue, a yellow and an orange that stay apart from each other, from white
// and from black for red-blind, green-blind and blue-blind eyes as well
// (tests/palette_test.cpp holds the figures). The other indices are unused
// by the lesson and hold plain colours of the same family.
#pragma once

#include <array>
#include <cstdint>

namespace screen {

struct Rgb {
  std::uint8_t r, g, b;
};

inline constexpr std::array<Rgb, 16> kPalette = {{
    {0, 0, 0},        //  0 black
    {0, 90, 180},     //  1 blue
    {0, 150, 90},     //  2 green
    {0, 170, 130},    //  3 bluish green (pen)
    {190, 50, 30},    //  4 red
    {210, 120, 170},  //  5 reddish purple (pen)
    {160, 100, 0},    //  6 brown
    {170, 170, 170},  //  7 grey (problem text, pen)
    {85, 85, 85},     //  8 dark grey
    {140, 140, 255},  //  9 light blue
    {120, 220, 120},  // 10 light green
    {255, 210, 0},    // 11 yellow
    {255, 120, 120},  // 12 light red
    {215, 100, 20},   // 13 orange
    {86, 180, 233},   // 14 sky blue
    {255, 255, 255},  // 15 white
}};

}  // namespace screen
