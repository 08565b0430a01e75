// The 16 palette colours. The lesson draws with 0 (background, erasing),
// 7 (problem text), 9 (joining segments, hint triangles), 11 and 13 (the
// outlines of the two congruent triangles) and 15 (figure sides, labels, text
// after a hint); the pen also offers 3, 5 and 7. The figure colours are a
// blue, a yellow and an orange that stay apart from each other, from white
// and from black for red-blind, green-blind and blue-blind eyes as well
// (tests/palette_test.cpp holds the figures). The other indices are unused
// by the lesson and hold plain colours of the same family.
//
// kPrintPalette is the same picture on white paper: black and white change
// places, and the figure colours become a blue, a dark gold and a brick red
// that stay apart from each other, from the black sides and from the paper
// for every eye (a yellow dark enough to show on paper cannot stay as far
// from it as from black, so the floors on paper are lower; the figures are
// in tests/palette_test.cpp too).
#pragma once

#include <array>
#include <cstdint>

namespace screen {

struct Rgb {
  std::uint8_t r, g, b;
};
using Palette = std::array<Rgb, 16>;

inline constexpr Palette kPalette = {{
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

inline constexpr Palette kPrintPalette = {{
    {255, 255, 255},  //  0: the paper
    {0, 90, 180},     //  1: blue
    {0, 130, 70},     //  2: green
    {0, 130, 95},     //  3: bluish green (pen)
    {190, 50, 30},    //  4: red
    {170, 70, 130},   //  5: reddish purple (pen)
    {130, 80, 0},     //  6: brown
    {70, 70, 70},     //  7: dark grey (problem text, pen)
    {170, 170, 170},  //  8: light grey
    {0, 60, 190},     //  9: blue
    {40, 150, 40},    // 10: green
    {200, 145, 0},    // 11: dark gold
    {210, 70, 70},    // 12: red
    {150, 40, 0},     // 13: brick red
    {0, 130, 190},    // 14: sky blue
    {0, 0, 0},        // 15: black
}};

}  // namespace screen
