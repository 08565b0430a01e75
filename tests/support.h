// Shared helpers of the lesson tests: a headless lesson driven by a script,
// plane-to-pixel lookups, and a picture dump for humans when a test fails.
#pragma once

#include <cmath>
#include <fstream>
#include <string>

#include "lesson/lesson.h"
#include "screen/headless.h"
#include "screen/palette.h"

namespace testing_support {

struct Rig {
  screen::Headless input;
  screen::Screen screen{input};
  lesson::Lesson lesson{screen};

  // Runs from routine `first` until the script is used up (or the program
  // ends); returns why it stopped.
  screen::ProgramEnd::Why Run(lesson::Routine first = lesson::Routine::kProgramStart) {
    try {
      lesson.Run(first);
    } catch (const screen::ProgramEnd& e) {
      return e.why();
    }
    return screen::ProgramEnd::Why::kScriptDone;
  }
  // Plays more script on the lesson as it stands.
  screen::ProgramEnd::Why Continue() { return Run(lesson.current()); }

  const screen::Picture& picture() const { return screen.picture(); }
  lesson::State& state() { return lesson.state(); }
};

// A lesson at its starting figure, after one idle pass, and more input
// played on it as it stands.
struct Started : Rig {
  Started() {
    input.Idle();
    Run();
  }
  void Keys(const std::string& keys) {
    input.Keys(keys);
    Continue();
  }
  void Arrows(screen::Arrow a, int times) {
    input.Press(a, times);
    Continue();
  }
};

inline int PixelX(double plane_x) { return static_cast<int>(std::lround(plane_x)); }
inline int PixelY(double plane_y) {
  return static_cast<int>(std::lround(screen::PixelY(plane_y)));
}

// Colour at a plane point.
inline int ColourAt(const screen::Picture& p, double x, double y) {
  return p.At(PixelX(x), PixelY(y));
}

// Whether colour c is within d pixels of a plane point.
inline bool Near(const screen::Picture& p, double x, double y, int c, int d = 1) {
  for (int dy = -d; dy <= d; ++dy)
    for (int dx = -d; dx <= d; ++dx)
      if (p.At(PixelX(x) + dx, PixelY(y) + dy) == c) return true;
  return false;
}

inline int Count(const screen::Picture& p, int colour, int x0 = 0, int y0 = 0,
                 int x1 = screen::kPictureWidth, int y1 = screen::kPictureHeight) {
  int n = 0;
  for (int y = y0; y < y1; ++y)
    for (int x = x0; x < x1; ++x) n += p.At(x, y) == colour;
  return n;
}

inline bool SamePicture(const screen::Picture& a, const screen::Picture& b,
                        std::string* where = nullptr) {
  for (int y = 0; y < screen::kPictureHeight; ++y)
    for (int x = 0; x < screen::kPictureWidth; ++x)
      if (a.At(x, y) != b.At(x, y)) {
        if (where) {
          *where = "first difference at (" + std::to_string(x) + ", " +
                   std::to_string(y) + "): " + std::to_string(a.At(x, y)) +
                   " vs " + std::to_string(b.At(x, y));
        }
        return false;
      }
  return true;
}

// Writes the picture as a PPM image, for looking at a failure.
inline void WritePpm(const screen::Picture& p, const std::string& path) {
  std::ofstream out(path, std::ios::binary);
  out << "P6\n" << screen::kPictureWidth << " " << screen::kPictureHeight << "\n255\n";
  for (int y = 0; y < screen::kPictureHeight; ++y)
    for (int x = 0; x < screen::kPictureWidth; ++x) {
      const auto c = screen::kPalette[p.At(x, y)];
      out.put(static_cast<char>(c.r)).put(static_cast<char>(c.g)).put(static_cast<char>(c.b));
    }
}

}  // namespace testing_support
