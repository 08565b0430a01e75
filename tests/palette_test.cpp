// The palette: the colours the lesson shows together stay apart for normal,
// red-blind (protan), green-blind (deutan) and blue-blind (tritan) eyes, and
// the colour science the figures rest on agrees with published values.
#include <gtest/gtest.h>

#include <cmath>
#include <sstream>
#include <string>
#include <vector>

#include "screen/palette.h"
#include "tests/colour_vision.h"

namespace {

using colour_vision::DeltaE;
using colour_vision::DeltaE2000;
using colour_vision::kVisions;
using colour_vision::Lab;
using colour_vision::Vision;
using screen::kPalette;
using screen::Rgb;
using Palette = std::array<Rgb, 16>;

// Sharma, Wu and Dalal (2005), Table 1: L a b, L a b, ΔE00.
constexpr double kSharmaPairs[34][7] = {
    {50.0000, 2.6772, -79.7751, 50.0000, 0.0000, -82.7485, 2.0425},
    {50.0000, 3.1571, -77.2803, 50.0000, 0.0000, -82.7485, 2.8615},
    {50.0000, 2.8361, -74.0200, 50.0000, 0.0000, -82.7485, 3.4412},
    {50.0000, -1.3802, -84.2814, 50.0000, 0.0000, -82.7485, 1.0000},
    {50.0000, -1.1848, -84.8006, 50.0000, 0.0000, -82.7485, 1.0000},
    {50.0000, -0.9009, -85.5211, 50.0000, 0.0000, -82.7485, 1.0000},
    {50.0000, 0.0000, 0.0000, 50.0000, -1.0000, 2.0000, 2.3669},
    {50.0000, -1.0000, 2.0000, 50.0000, 0.0000, 0.0000, 2.3669},
    {50.0000, 2.4900, -0.0010, 50.0000, -2.4900, 0.0009, 7.1792},
    {50.0000, 2.4900, -0.0010, 50.0000, -2.4900, 0.0010, 7.1792},
    {50.0000, 2.4900, -0.0010, 50.0000, -2.4900, 0.0011, 7.2195},
    {50.0000, 2.4900, -0.0010, 50.0000, -2.4900, 0.0012, 7.2195},
    {50.0000, -0.0010, 2.4900, 50.0000, 0.0009, -2.4900, 4.8045},
    {50.0000, -0.0010, 2.4900, 50.0000, 0.0010, -2.4900, 4.8045},
    {50.0000, -0.0010, 2.4900, 50.0000, 0.0011, -2.4900, 4.7461},
    {50.0000, 2.5000, 0.0000, 50.0000, 0.0000, -2.5000, 4.3065},
    {50.0000, 2.5000, 0.0000, 73.0000, 25.0000, -18.0000, 27.1492},
    {50.0000, 2.5000, 0.0000, 61.0000, -5.0000, 29.0000, 22.8977},
    {50.0000, 2.5000, 0.0000, 56.0000, -27.0000, -3.0000, 31.9030},
    {50.0000, 2.5000, 0.0000, 58.0000, 24.0000, 15.0000, 19.4535},
    {50.0000, 2.5000, 0.0000, 50.0000, 3.1736, 0.5854, 1.0000},
    {50.0000, 2.5000, 0.0000, 50.0000, 3.2972, 0.0000, 1.0000},
    {50.0000, 2.5000, 0.0000, 50.0000, 1.8634, 0.5757, 1.0000},
    {50.0000, 2.5000, 0.0000, 50.0000, 3.2592, 0.3350, 1.0000},
    {60.2574, -34.0099, 36.2677, 60.4626, -34.1751, 39.4387, 1.2644},
    {63.0109, -31.0961, -5.8663, 62.8187, -29.7946, -4.0864, 1.2630},
    {61.2901, 3.7196, -5.3901, 61.4292, 2.2480, -4.9620, 1.8731},
    {35.0831, -44.1164, 3.7933, 35.0232, -40.0716, 1.5901, 1.8645},
    {22.7233, 20.0904, -46.6940, 23.0331, 14.9730, -42.5619, 2.0373},
    {36.4612, 47.8580, 18.3852, 36.2715, 50.5065, 21.2231, 1.4146},
    {90.8027, -2.0831, 1.4410, 91.1528, -1.6435, 0.0447, 1.4441},
    {90.9257, -0.5406, -0.9208, 88.6381, -0.8985, -0.7239, 1.5381},
    {6.7747, -0.2908, -2.4247, 5.8714, -0.0985, -2.2286, 0.6377},
    {2.0776, 0.0795, -1.1350, 0.9033, -0.0636, -0.5514, 0.9082},
};

TEST(ColourVision, Ciede2000MatchesThePublishedPairsInEitherOrder) {
  for (const auto& p : kSharmaPairs) {
    const Lab x{p[0], p[1], p[2]}, y{p[3], p[4], p[5]};
    EXPECT_NEAR(DeltaE2000(x, y), p[6], 5e-5) << "(" << p[0] << ", " << p[1] << ", " << p[2] << ")";
    EXPECT_NEAR(DeltaE2000(y, x), p[6], 5e-5) << "(" << p[3] << ", " << p[4] << ", " << p[5] << ")";
  }
}

TEST(ColourVision, SrgbToLabMatchesKnownValues) {
  struct Case {
    Rgb c;
    Lab lab;
  };
  const Case cases[] = {
      {{0, 0, 0}, {0, 0, 0}},
      {{255, 255, 255}, {100, 0, 0}},
      {{128, 128, 128}, {53.585, 0, 0}},
      {{255, 0, 0}, {53.241, 80.092, 67.203}},
      {{0, 255, 0}, {87.735, -86.183, 83.179}},
      {{0, 0, 255}, {32.297, 79.188, -107.860}},
      {{255, 255, 0}, {97.139, -21.554, 94.478}},
  };
  for (const Case& k : cases) {
    const Lab lab = colour_vision::ToLab(k.c);
    const std::string at = "sRGB (" + std::to_string(k.c.r) + ", " + std::to_string(k.c.g) + ", " +
                           std::to_string(k.c.b) + ")";
    EXPECT_NEAR(lab.l, k.lab.l, 0.01) << at;
    EXPECT_NEAR(lab.a, k.lab.a, 0.01) << at;
    EXPECT_NEAR(lab.b, k.lab.b, 0.01) << at;
  }
  // The transfer curve: a known point on each side of the linear toe, and
  // the round trip.
  EXPECT_NEAR(colour_vision::SrgbToLinear(0.5), 0.214041, 1e-6);
  EXPECT_NEAR(colour_vision::SrgbToLinear(0.02), 0.02 / 12.92, 1e-12);
  for (int i = 0; i <= 255; ++i)
    EXPECT_NEAR(colour_vision::LinearToSrgb(colour_vision::SrgbToLinear(i / 255.0)), i / 255.0,
                1e-12);
}

TEST(ColourVision, EachDeficiencyLosesItsOwnAxis) {
  // Greys look the same to every eye.
  for (Vision v : kVisions)
    for (int g : {0, 60, 128, 200, 255}) {
      const Rgb grey{static_cast<std::uint8_t>(g), static_cast<std::uint8_t>(g),
                     static_cast<std::uint8_t>(g)};
      EXPECT_LT(DeltaE(grey, colour_vision::SimulateRgb(grey, v), Vision::kNormal), 0.5)
          << colour_vision::Name(v) << " grey " << g;
    }
  // Pairs on one deficiency's confusion line: clearly different colours that
  // the deficient eye sees alike, while an eye that lost the other axis
  // (red-green against blue-yellow) still tells them apart.
  struct Confusion {
    Rgb x, y;
    Vision alike;
    double alike_max;
  };
  const Confusion confusions[] = {
      {{60, 160, 60}, {223, 137, 59}, Vision::kProtan, 0.5},  // green, orange
      {{60, 160, 60}, {203, 97, 71}, Vision::kDeutan, 0.5},   // green, brick red
      {{255, 210, 0}, {255, 190, 180}, Vision::kTritan, 8},   // yellow, pink
  };
  for (const Confusion& c : confusions) {
    EXPECT_GT(DeltaE(c.x, c.y, Vision::kNormal), 30);
    for (Vision v : {Vision::kProtan, Vision::kDeutan, Vision::kTritan}) {
      const double d = DeltaE(c.x, c.y, v);
      const bool other_axis = (v == Vision::kTritan) != (c.alike == Vision::kTritan);
      if (v == c.alike) {
        EXPECT_LT(d, c.alike_max) << colour_vision::Name(v);
      } else if (other_axis) {
        EXPECT_GT(d, 15) << colour_vision::Name(v) << " for a " << colour_vision::Name(c.alike)
                         << " pair";
      }
    }
  }
}

// The colours the lesson shows together: the figure's white and the three
// figure colours against each other and against the black background.
struct Floor {
  int a, b;
  double min;
};
std::vector<Floor> FigureFloors() {
  std::vector<Floor> f;
  const int figure[] = {15, 9, 11, 13};
  for (int i = 0; i < 4; ++i) {
    f.push_back({0, figure[i], 40});
    for (int j = i + 1; j < 4; ++j) f.push_back({figure[i], figure[j], 20});
  }
  return f;
}

// Every pair under every vision that falls short of its floor, as text.
std::string FigureShortfalls(const Palette& p) {
  std::ostringstream out;
  for (Vision v : kVisions)
    for (const Floor& f : FigureFloors()) {
      const double d = DeltaE(p[f.a], p[f.b], v);
      if (d < f.min)
        out << colour_vision::Name(v) << " " << f.a << "-" << f.b << ": ΔE " << d << " < " << f.min
            << "\n";
    }
  return out.str();
}

TEST(Palette, FigureColoursStayApartForEveryEye) { EXPECT_EQ(FigureShortfalls(kPalette), ""); }

TEST(Palette, TheClassicPaletteFailsForRedBlindEyes) {
  // The 16 colours the lesson used before: for a red-blind eye the colour-11
  // outline nearly matches the white sides and 13 nearly matches 9.
  constexpr Palette kClassic = {{
      {0, 0, 0},
      {0, 0, 170},
      {0, 170, 0},
      {0, 170, 170},
      {170, 0, 0},
      {170, 0, 170},
      {170, 85, 0},
      {170, 170, 170},
      {85, 85, 85},
      {85, 85, 255},
      {85, 255, 85},
      {85, 255, 255},
      {255, 85, 85},
      {255, 85, 255},
      {255, 255, 85},
      {255, 255, 255},
  }};
  const std::string shortfalls = FigureShortfalls(kClassic);
  EXPECT_NE(shortfalls.find("protan 15-11"), std::string::npos) << shortfalls;
  EXPECT_NE(shortfalls.find("protan 9-13"), std::string::npos) << shortfalls;
  EXPECT_LT(DeltaE(kClassic[15], kClassic[11], Vision::kProtan), 10);
}

TEST(Palette, PenColoursDifferForNormalVision) {
  const int pen[] = {9, 11, 13, 15, 3, 5, 7};
  for (int a : pen)
    for (int b : pen)
      if (a < b) {
        EXPECT_GE(DeltaE(kPalette[a], kPalette[b], Vision::kNormal), 10) << a << "-" << b;
      }
}

// --- The print palette: the same picture on white paper.

TEST(PrintPalette, BlackAndWhiteChangePlaces) {
  const Rgb paper = screen::kPrintPalette[0], ink = screen::kPrintPalette[15];
  EXPECT_EQ((std::array{paper.r, paper.g, paper.b}),
            (std::array{kPalette[15].r, kPalette[15].g, kPalette[15].b}));
  EXPECT_EQ((std::array{ink.r, ink.g, ink.b}),
            (std::array{kPalette[0].r, kPalette[0].g, kPalette[0].b}));
}

// The figure on paper: black sides and the three figure colours against
// the paper (0) and against each other, for every eye; every pair short of
// its floor, as text. A yellow dark enough to show on white cannot stay 40
// from it, as it stays from black on screen.
std::string PaperShortfalls(const Palette& p) {
  std::ostringstream out;
  const int figure[] = {15, 9, 11, 13};
  for (Vision v : kVisions)
    for (int i = 0; i < 4; ++i) {
      const int a = figure[i];
      if (const double d = DeltaE(p[a], p[0], v); d < 30)
        out << colour_vision::Name(v) << " " << a << "-paper: ΔE " << d << "\n";
      for (int j = i + 1; j < 4; ++j) {
        const int b = figure[j];
        if (const double d = DeltaE(p[a], p[b], v); d < 25)
          out << colour_vision::Name(v) << " " << a << "-" << b << ": ΔE " << d << "\n";
      }
    }
  return out.str();
}

TEST(PrintPalette, FigureColoursStayApartOnPaperForEveryEye) {
  EXPECT_EQ(PaperShortfalls(screen::kPrintPalette), "");
}

TEST(PrintPalette, TheScreenColoursWouldNotDoOnPaper) {
  // Why the print has colours of its own: the screen's with only black and
  // white swapped lose the yellow outline in the paper and the light blue
  // segments nearly so.
  Palette swapped = kPalette;
  std::swap(swapped[0], swapped[15]);
  const std::string shortfalls = PaperShortfalls(swapped);
  EXPECT_NE(shortfalls.find("11-paper"), std::string::npos) << shortfalls;
}

TEST(PrintPalette, TextAndPenColoursShowOnPaperAndDiffer) {
  // The problem text (7) and the hints (15) read on white.
  for (Vision v : kVisions) {
    EXPECT_GE(DeltaE(screen::kPrintPalette[7], screen::kPrintPalette[0], v), 45)
        << colour_vision::Name(v);
  }
  const int pen[] = {9, 11, 13, 15, 3, 5, 7};
  for (int a : pen) {
    EXPECT_GE(DeltaE(screen::kPrintPalette[a], screen::kPrintPalette[0], Vision::kNormal), 30) << a;
    for (int b : pen)
      if (a < b) {
        EXPECT_GE(DeltaE(screen::kPrintPalette[a], screen::kPrintPalette[b], Vision::kNormal), 10)
            << a << "-" << b;
      }
  }
  // No colour at all is lost on the paper.
  for (int i = 1; i < 16; ++i) {
    EXPECT_GE(DeltaE(screen::kPrintPalette[i], screen::kPrintPalette[0], Vision::kNormal), 20) << i;
  }
}

}  // namespace
