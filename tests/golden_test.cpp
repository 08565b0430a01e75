// Golden pictures: each row of the table plays a sequence of keys and
// mouse moves through the headless runtime and compares the picture as
// shown (text ink over graphics) pixel for pixel with a checked-in indexed
// PNG that a person has looked at. The vertices of every figure are checked
// against the known figures first, so a golden cannot be regenerated from a
// figure in the wrong place.
//
// KAITEN_UPDATE_GOLDENS=1 writes the goldens anew instead of comparing
// (tests/goldens/update.sh). On a mismatch the actual picture and a diff
// image go to the folder in KAITEN_GOLDEN_OUT, else golden-out in the build
// folder.
#include <gtest/gtest.h>
#include <png.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "screen/palette.h"
#include "tests/support/support.h"

namespace {

using screen::Arrow;
using screen::kPictureHeight;
using screen::kPictureWidth;
using testing_support::Near;
using testing_support::Figure;
using testing_support::Started;
using testing_support::Vertex;
using testing_support::figures::kSquaresAtFifteen;
using testing_support::figures::kSquaresAtZero;
using testing_support::figures::kStartingFigure;

// --- Indexed PNG files.

using Indices = std::vector<std::uint8_t>;  // one palette index per pixel

struct PngFile {
  std::FILE* f = nullptr;
  explicit PngFile(const std::string& path, const char* mode) : f(std::fopen(path.c_str(), mode)) {}
  ~PngFile() {
    if (f) std::fclose(f);
  }
  PngFile(const PngFile&) = delete;
  PngFile& operator=(const PngFile&) = delete;
};

// Writes a picture-sized PNG: `set_up` sets its header (and palette) and
// `row` gives each row's bytes as libpng takes them.
bool WritePng(const std::string& path, const std::function<void(png_structp, png_infop)>& set_up,
              const std::function<const png_byte*(int y)>& row) {
  PngFile file(path, "wb");
  if (!file.f) return false;
  png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
  png_infop info = png_create_info_struct(png);
  if (setjmp(png_jmpbuf(png))) {
    png_destroy_write_struct(&png, &info);
    return false;
  }
  png_init_io(png, file.f);
  set_up(png, info);
  for (int y = 0; y < kPictureHeight; ++y) png_write_row(png, row(y));
  png_write_end(png, nullptr);
  png_destroy_write_struct(&png, &info);
  return true;
}

// Writes 4-bit palette indices with the 16 colours of the palette as PLTE.
bool WriteIndexedPng(const std::string& path, const Indices& pixels) {
  return WritePng(
      path,
      [](png_structp png, png_infop info) {
        png_set_IHDR(png, info, kPictureWidth, kPictureHeight, 4, PNG_COLOR_TYPE_PALETTE,
                     PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
        png_color palette[16];
        for (int i = 0; i < 16; ++i) {
          palette[i] = {screen::kPalette[static_cast<std::size_t>(i)].r,
                        screen::kPalette[static_cast<std::size_t>(i)].g,
                        screen::kPalette[static_cast<std::size_t>(i)].b};
        }
        png_set_PLTE(png, info, palette, 16);
        png_write_info(png, info);
        png_set_packing(png);  // one byte per index in, four bits per index out
      },
      [&](int y) { return pixels.data() + static_cast<std::size_t>(y) * kPictureWidth; });
}

// The indices of an indexed PNG of the picture's size; nothing for a file
// that is missing, of another size or not indexed.
std::optional<Indices> ReadIndexedPng(const std::string& path, std::string* why) {
  PngFile file(path, "rb");
  if (!file.f) {
    *why = "cannot open " + path;
    return std::nullopt;
  }
  png_structp png = png_create_read_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
  png_infop info = png_create_info_struct(png);
  Indices pixels(static_cast<std::size_t>(kPictureWidth) * kPictureHeight);
  if (setjmp(png_jmpbuf(png))) {
    png_destroy_read_struct(&png, &info, nullptr);
    *why = path + " is not a readable PNG";
    return std::nullopt;
  }
  png_init_io(png, file.f);
  png_read_info(png, info);
  const auto width = png_get_image_width(png, info);
  const auto height = png_get_image_height(png, info);
  const int type = png_get_color_type(png, info);
  const int depth = png_get_bit_depth(png, info);
  if (width != kPictureWidth || height != kPictureHeight || type != PNG_COLOR_TYPE_PALETTE ||
      depth > 8) {
    png_destroy_read_struct(&png, &info, nullptr);
    *why = path + " is not a " + std::to_string(kPictureWidth) + " x " +
           std::to_string(kPictureHeight) + " indexed PNG";
    return std::nullopt;
  }
  png_set_packing(png);
  for (int y = 0; y < kPictureHeight; ++y) {
    png_read_row(png, pixels.data() + static_cast<std::size_t>(y) * kPictureWidth, nullptr);
  }
  png_read_end(png, nullptr);
  png_destroy_read_struct(&png, &info, nullptr);
  return pixels;
}

// An RGB picture of where two pictures differ: red where they do, the
// golden dimmed to a quarter where they agree.
bool WriteDiffPng(const std::string& path, const Indices& golden, const Indices& actual) {
  std::vector<png_byte> row(static_cast<std::size_t>(kPictureWidth) * 3);
  return WritePng(
      path,
      [](png_structp png, png_infop info) {
        png_set_IHDR(png, info, kPictureWidth, kPictureHeight, 8, PNG_COLOR_TYPE_RGB,
                     PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
        png_write_info(png, info);
      },
      [&](int y) {
        for (int x = 0; x < kPictureWidth; ++x) {
          const std::size_t i = static_cast<std::size_t>(y) * kPictureWidth +
                                static_cast<std::size_t>(x);
          png_byte* out = &row[static_cast<std::size_t>(x) * 3];
          if (golden[i] != actual[i]) {
            out[0] = 255, out[1] = 0, out[2] = 0;
          } else {
            const auto& c = screen::kPalette[golden[i] & 15];
            out[0] = c.r / 4, out[1] = c.g / 4, out[2] = c.b / 4;
          }
        }
        return row.data();
      });
}

Indices Shown(const screen::Picture& p) {
  Indices pixels(static_cast<std::size_t>(kPictureWidth) * kPictureHeight);
  for (int y = 0; y < kPictureHeight; ++y)
    for (int x = 0; x < kPictureWidth; ++x)
      pixels[static_cast<std::size_t>(y) * kPictureWidth + static_cast<std::size_t>(x)] = p.At(x, y);
  return pixels;
}

// --- The table.

struct GoldenCase {
  const char* name;  // the golden is tests/goldens/<name>.png
  std::function<void(Started&)> play;
  // The points the picture must show in their colours (within two pixels).
  Figure vertices;
};

// A drag along a row of pixels: button down, moves, button up.
void Drag(Started& r, int x0, int x1, int y) {
  r.input.Move(x0, y).Button(0, true);
  for (int x = x0; x <= x1; x += 4) r.input.Move(x, y).Idle();
  r.input.Button(0, false).Idle();
  r.Continue();
}

const std::vector<GoldenCase>& Cases() {
  static const std::vector<GoldenCase> cases = {
      {"start", [](Started&) {}, kStartingFigure},
      {"hint_questions",
       [](Started& r) {
         r.Keys("3");
         r.Idle();
       },
       kStartingFigure},
      {"outlines_a_then_s",
       [](Started& r) {
         r.Keys("aS");
         r.Idle();
       },
       // The outlines cover the vertices: C-A-E in 13, then B-A-D in 11.
       {{"A", 350, 280, 11},
        {"B", 250, 124.29, 11},
        {"C", 150, 280, 13},
        {"D", 440, 280, 11},
        {"E", 395, 209.93, 13},
        {"CE outlined", 272.5, 244.97, 13},
        {"BD outlined", 345, 202.15, 11}}},
      // Twenty turns of 3 degrees bring the hint triangle onto ABD: its side
      // A-C1 lies over AB.
      {"up_twenty",
       [](Started& r) {
         r.Arrows(Arrow::kUp, 20);
         r.Idle();
       },
       kStartingFigure + Figure{{"A-C1 over AB", 300, 202.15, 9}}},
      // One turn back: C1 at (150.27, 289.41), E1 at (390.86, 207.91).
      {"down_once",
       [](Started& r) {
         r.Arrows(Arrow::kDown, 1);
         r.Idle();
       },
       kStartingFigure + Figure{{"C1", 150.27, 289.41, 9}, {"mid A-C1", 250.14, 284.7, 9}}},
      {"joining_segments_off",
       [](Started& r) {
         r.Keys("d");
         r.Idle();
       },
       kStartingFigure},
      {"key_help_twice",
       [](Started& r) {
         r.Keys("tt");
         r.Idle();
       },
       kStartingFigure},
      {"pen_colours_and_sizes",
       [](Started& r) {
         // The biggest dot in each of the seven colours, then the smallest;
         // the last drags cross the pen help line on row 23.
         r.Keys(std::string(7, '5'));
         for (int i = 0; i < 7; ++i) {
           Drag(r, 20, 120, 100 + 24 * i);
           r.Keys("4");
         }
         r.Keys(std::string(9, '6'));
         for (int i = 0; i < 7; ++i) {
           Drag(r, 480, 620, 100 + 12 * i);
           r.Keys("4");
         }
         Drag(r, 60, 400, 436);
         r.Idle();
       },
       kStartingFigure + Figure{{"first big dot", 70, 100 * 0.899, 9},
                                {"last big dot", 70, 244 * 0.899, 7},
                                {"first small dot", 550, 100 * 0.899, 9},
                                {"last small dot", 550, 172 * 0.899, 7}}},
      {"morph_step_15_pp_75",
       [](Started& r) {
         r.Arrows(Arrow::kRight, 5);
         r.Keys("++++++");
       },
       // Step 15 of the morph with PP 75: D stays on the triangle's C, E on
       // its D; B and C as at PP 60, G turned by 15 degrees more.
       {{"A", 350, 280},
        {"B", 298.24, 106.33},
        {"C", 150, 190.1},
        {"D", 150, 280},
        {"E", 436.93, 300.94},
        {"G", 395, 209.93},
        {"F", 458.64, 267.14}}},
      {"squares_pp_0", [](Started& r) { r.ToSquares(); }, kSquaresAtZero},
      {"squares_pp_15",
       [](Started& r) {
         r.Arrows(Arrow::kRight, 5);
         r.ToSquares();
       },
       kSquaresAtFifteen},
      {"squares_hint_questions",
       [](Started& r) {
         r.ToSquares();
         r.Keys("3");
         r.Idle();
       },
       kSquaresAtZero},
      {"squares_up_thirty",
       [](Started& r) {
         r.ToSquares();
         r.Arrows(Arrow::kUp, 30);
         r.Idle();
       },
       // The hint triangle turned onto BAE: its side A-C1 over AB.
       kSquaresAtZero + Figure{{"A-C1 over AB", 350, 190.1, 9}}},
      {"squares_minus_back_into_morph",
       [](Started& r) {
         r.ToSquares();
         r.Keys("-");
       },
       kSquaresAtZero},
      {"squares_nine_restart",
       [](Started& r) {
         r.ToSquares();
         r.Keys("9");
         r.Idle();
       },
       kStartingFigure},
  };
  return cases;
}

std::filesystem::path GoldenDir() { return LESSON_GOLDEN_DIR; }

std::filesystem::path OutDir() {
  const char* out = std::getenv("KAITEN_GOLDEN_OUT");
  return out && *out ? std::filesystem::path(out) : std::filesystem::path(LESSON_GOLDEN_OUT);
}

bool Updating() {
  const char* update = std::getenv("KAITEN_UPDATE_GOLDENS");
  return update && std::string(update) == "1";
}

TEST(Golden, EveryStateLooksAsCheckedIn) {
  for (const GoldenCase& c : Cases()) {
    SCOPED_TRACE(c.name);
    Started r;
    c.play(r);
    const auto& p = r.picture();
    for (const Vertex& v : c.vertices) {
      EXPECT_TRUE(Near(p, v.x, v.y, v.colour, 2))
          << "vertex " << v.name << " at (" << v.x << ", " << v.y << ")";
    }
    const Indices actual = Shown(p);
    const std::filesystem::path golden_path = GoldenDir() / (std::string(c.name) + ".png");
    if (Updating()) {
      ASSERT_TRUE(WriteIndexedPng(golden_path.string(), actual)) << golden_path;
      continue;
    }
    std::string why;
    const auto golden = ReadIndexedPng(golden_path.string(), &why);
    if (!golden) {
      ADD_FAILURE() << why << " (tests/goldens/update.sh writes the goldens)";
      continue;
    }
    int differ = 0, first_x = -1, first_y = -1;
    for (int y = 0; y < kPictureHeight; ++y)
      for (int x = 0; x < kPictureWidth; ++x) {
        const std::size_t i = static_cast<std::size_t>(y) * kPictureWidth +
                              static_cast<std::size_t>(x);
        if ((*golden)[i] == actual[i]) continue;
        if (differ++ == 0) first_x = x, first_y = y;
      }
    if (differ == 0) continue;
    std::filesystem::create_directories(OutDir());
    const auto actual_path = OutDir() / (std::string(c.name) + ".actual.png");
    const auto diff_path = OutDir() / (std::string(c.name) + ".diff.png");
    WriteIndexedPng(actual_path.string(), actual);
    WriteDiffPng(diff_path.string(), *golden, actual);
    const std::size_t first = static_cast<std::size_t>(first_y) * kPictureWidth +
                              static_cast<std::size_t>(first_x);
    ADD_FAILURE() << differ << " pixels differ from " << golden_path.string() << "; first at ("
                  << first_x << ", " << first_y << "): colour " << int{actual[first]} << ", golden "
                  << int{(*golden)[first]} << "\n  actual: " << actual_path.string()
                  << "\n  diff:   " << diff_path.string();
  }
}

}  // namespace
