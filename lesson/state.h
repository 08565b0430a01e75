// The lesson state: one fixed set of lesson numbers and the key string A,
// all zero at start. Every lesson number is a single-precision float; every
// computation on them runs in double precision and is stored back as single
// precision on assignment, which Number does by converting to double on
// every read and to float on every write.
#pragma once

#include <string>

namespace lesson {

class Number {
 public:
  constexpr Number() = default;
  constexpr Number(double v) : v_(static_cast<float>(v)) {}  // NOLINT: stores as float
  constexpr operator double() const { return v_; }           // NOLINT: reads as double
  constexpr float value() const { return v_; }

 private:
  float v_ = 0.0f;
};

// Degrees to radians: the double value of 3.1415926 / 180 (not pi / 180).
inline constexpr double kDegree = 0.017453292222222222;
// Every vertical offset is scaled by this factor, as stored.
inline constexpr Number kVertical = 0.899;
// 60 degrees in radians, as a single-precision constant.
inline constexpr Number kSixty = 1.0471976;

struct State {
  // Figure vertices.
  Number AX, AY, BX, BY, CX, CY, DX, DY, EX, EY, FX, FY, GX, GY;
  // Sizes, steps and angles.
  Number A1, HABA, A2, IN, PP, PP1, PP2, PAI, PAI5, PPAI, GPAI, PPAIBAK;
  // Display switches.
  Number AA, SS, DD, TT;
  // Marker pen.
  Number IROIRO, HANKEI, HAN, XICHI, YICHI, LMOUSE;
  // Hint-triangle and morph work values, and what the way back needs.
  Number CX1, CY1, EX1, EY1, DX1, DY1, CCX, CCY;
  Number AXB, AYB, BXB, BYB, FXB, FYB;
  // Counter of the pause at the end of the square set-up.
  Number I;
  // The last key read: one character, or empty.
  std::string A;
};

// Flags toggle by adding 1 and taking the remainder modulo 2 of the value
// converted to an integer.
inline Number Toggled(Number flag) { return static_cast<double>((static_cast<int>(flag) + 1) % 2); }

}  // namespace lesson
