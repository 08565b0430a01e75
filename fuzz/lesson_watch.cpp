#include "fuzz/lesson_watch.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <set>
#include <utility>

#include "screen/font.h"

namespace fuzz {
namespace {

using lesson::Routine;
using screen::kCellHeight;
using screen::kCellWidth;
using screen::kPictureWidth;

// Every loop pass pumps once and each pump takes input or counts towards
// the end of the script, so a run that takes this many routines has stopped
// reading its input.
constexpr int kMaxSteps = 400000;
// How far below the first pump's frame any later pump may run.
constexpr std::uintptr_t kStackSlack = 64 * 1024;
// The figure area is plane y 70-399; its first pixel row is round(70 / 0.899).
constexpr int kFigureTop = 78;
// Text rows 0-4 lie above it, in pixel rows 0-74.
constexpr int kTopRows = 5;
// The fixed side every figure of the lesson has: plane y 280 from x 150 to
// 350 (triangle A-C, square A-D, the morph's D-A), on pixel row 311.
constexpr int kSideRow = 311, kSideLeft = 150, kSideRight = 350;
// A full comparison of a shown picture with the layers costs a whole-picture
// pass; one show in this many gets it.
constexpr int kFullCheckEvery = 16;

bool SetUpRoutine(Routine r) { return r == Routine::kTriangleLesson || r == Routine::kSquareSetUp; }
bool PenRoutine(Routine r) { return r == Routine::kTriangleLoop || r == Routine::kSquareLesson; }

// The ink of one text cell (8 x 15 pixels), one bit per pixel.
using CellBits = std::pair<std::uint64_t, std::uint64_t>;
void SetBit(CellBits& bits, int i) {
  if (i < 64) {
    bits.first |= std::uint64_t{1} << i;
  } else {
    bits.second |= std::uint64_t{1} << (i - 64);
  }
}

// Every cell's worth of ink that printing one character can leave: both
// halves of each full-width glyph, each half-width glyph, and the blank of a
// character the fonts lack. Drawn as the text layer draws a printed glyph,
// one pixel in from the cell's left edge. Sorted, for binary search.
const std::vector<CellBits>& GlyphCells() {
  static const std::vector<CellBits> cells = [] {
    std::set<CellBits> s;
    s.insert({0, 0});
    for (char32_t cp = 0; cp <= 0xFFFF; ++cp) {
      const screen::GlyphBits* g = screen::FindGlyph(cp);
      if (g == nullptr) continue;
      const int columns = screen::ColumnsOf(cp);
      for (int half = 0; half < columns; ++half) {
        CellBits bits{0, 0};
        for (int r = 0; r < screen::kGlyphRows; ++r) {
          for (int k = 0; k < kCellWidth; ++k) {
            const int c = half * kCellWidth + k;
            if (c >= 1 && (g->rows[r] & (0x8000u >> (c - 1))) != 0) {
              SetBit(bits, r * kCellWidth + k);
            }
          }
        }
        s.insert(bits);
      }
    }
    return std::vector<CellBits>(s.begin(), s.end());
  }();
  return cells;
}

// Whether pixel (x, y) lies on the morph frame the lesson state describes:
// its lines, outlines and labels as Morph draws them.
bool OnMorphFrame(const lesson::State& s, int x, int y) {
  struct P {
    double x, y;
  };
  const auto at = [](lesson::Number px, lesson::Number py) {
    return P{px.value(), screen::PixelY(py.value())};
  };
  const P a = at(s.AX, s.AY), b = at(s.BX, s.BY), c = at(s.CX, s.CY), d = at(s.DX, s.DY),
          e = at(s.EX, s.EY), f = at(s.FX, s.FY), g = at(s.GX, s.GY);
  const P segments[][2] = {{a, b}, {b, c}, {c, d}, {d, a}, {a, g}, {e, f},
                           {g, f}, {e, a}, {d, g}, {b, e}, {a, g}};
  for (const auto& seg : segments) {
    const double dx = seg[1].x - seg[0].x, dy = seg[1].y - seg[0].y;
    const double len2 = dx * dx + dy * dy;
    double t = len2 > 0 ? ((x - seg[0].x) * dx + (y - seg[0].y) * dy) / len2 : 0.0;
    t = std::clamp(t, 0.0, 1.0);
    const double ex = seg[0].x + t * dx - x, ey = seg[0].y + t * dy - y;
    if (ex * ex + ey * ey <= 1.5 * 1.5) return true;
  }
  // Labels: a full-width glyph's cell with its top left at the point.
  const P labels[] = {at(s.AX, s.AY + 10),     at(s.BX + 10, s.BY - 20), at(s.CX, s.CY - 20),
                      at(s.DX, s.DY + 10),     at(s.FX, s.FY + 10),      at(s.GX + 10, s.GY - 20),
                      at(s.EX + 10, s.EY - 20)};
  for (const P& l : labels) {
    const double lx = std::round(l.x), ly = std::round(l.y);
    if (x >= lx && x < lx + 2 * kCellWidth && y >= ly && y < ly + kCellHeight) return true;
  }
  return false;
}

// Whether `shown` is the picture composed from the layers `g` and `t`, as
// the picture composes a pixel: text ink over graphics, eight pixels at a
// time. Each is a whole picture's pixels and the loop reads nothing else,
// so this checker's own loop goes without the sanitizers' checks on every
// load and step, which kept it from being vectorised.
__attribute__((no_sanitize("address", "undefined"))) bool ComposedOf(const std::uint8_t* g,
                                                                     const std::uint8_t* t,
                                                                     const std::uint8_t* shown) {
  static_assert(kPictureWidth % 8 == 0);
  constexpr std::uint64_t kLow7 = 0x7F7F7F7F7F7F7F7FULL, kHigh = 0x8080808080808080ULL,
                          kColour = 0x0F0F0F0F0F0F0F0FULL;
  constexpr std::size_t kBytes = std::size_t{kPictureWidth} * screen::kPictureHeight;
  std::uint64_t differ = 0;
  for (std::size_t i = 0; i < kBytes; i += 8) {
    std::uint64_t gw, tw, sw;
    std::memcpy(&gw, g + i, 8);
    std::memcpy(&tw, t + i, 8);
    std::memcpy(&sw, shown + i, 8);
    // 0xFF in each byte where the text layer has ink, else 0.
    const std::uint64_t ink = ((((tw & kLow7) + kLow7) | tw) & kHigh) >> 7;
    const std::uint64_t mask = ink * 0xFF;
    differ |= sw ^ ((tw & kColour & mask) | (gw & ~mask));
  }
  return differ == 0;
}

}  // namespace

void Fail(const char* what) {
  std::fprintf(stderr, "fuzz invariant broken: %s\n", what);
  std::abort();
}

bool Receivable(char c) {
  const auto u = static_cast<unsigned char>(c);
  return u == 8 || u == 9 || u == 13 || u == 27 || (u >= 28 && u <= 31) || (u >= 0x20 && u <= 0x7E);
}

LessonWatch::LessonWatch(const lesson::Lesson& lesson, const screen::Screen& screen)
    : lesson_(lesson), screen_(screen) {
  GlyphCells();
}

screen::ProgramEnd::Why LessonWatch::Run(lesson::Lesson& lesson,
                                         const std::function<std::uintptr_t()>& deepest) {
  std::uintptr_t first_frame = UINTPTR_MAX;
  Routine r = Routine::kProgramStart;
  try {
    for (;; ++step_) {
      if (step_ == kMaxSteps) Fail("the lesson stopped reading its input");
      const Routine ran = r;
      radius_before_ = lesson_.state().HANKEI.value();
      r = lesson.Step(r);
      if (first_frame == UINTPTR_MAX) first_frame = deepest();
      AfterStep(ran, r, first_frame, deepest());
    }
  } catch (const screen::ProgramEnd& end) {
    // LESSON_FUZZ_TRACE=1: one line on how a run ended, to check seeds by.
    static const bool trace = std::getenv("LESSON_FUZZ_TRACE") != nullptr;
    if (trace) {
      std::fprintf(stderr, "run ended: %s after %d steps in routine %d, %d pictures shown\n",
                   end.what(), step_, static_cast<int>(r), shows_);
    }
    return end.why();
  }
}

void LessonWatch::AfterStep(Routine ran, Routine next, std::uintptr_t first_frame,
                            std::uintptr_t deepest) {
  ran_ = ran;
  next_ = next;
  if (ran == Routine::kTriangleLesson) set_up_ = true;
  CheckState(next);
  CheckAboveFigure(ran);
  if (first_frame != UINTPTR_MAX && deepest + kStackSlack < first_frame) {
    Fail("the stack grew: a routine nests instead of handing on");
  }
}

void LessonWatch::CheckState(Routine next) {
  const lesson::State& s = lesson_.state();
  const auto flag = [](lesson::Number n) { return n.value() == 0.0f || n.value() == 1.0f; };
  if (set_up_) {
    if (!(s.IROIRO.value() >= 1 && s.IROIRO.value() <= 7)) Fail("pen colour IROIRO outside 1..7");
    if (!(s.HANKEI.value() >= 1 && s.HANKEI.value() <= s.HAN.value())) {
      Fail("pen radius HANKEI outside 1..HAN");
    }
  }
  if (!flag(s.AA) || !flag(s.SS) || !flag(s.DD) || !flag(s.TT)) {
    Fail("a display switch (AA, SS, DD, TT) is neither 0 nor 1");
  }
  if (next == Routine::kTriangleLoop || next == Routine::kSquareLesson) {
    // Stored as floats: the sum, stored as the lesson would store it.
    const float sum = s.PP.value() + s.PP2.value();
    if (s.PP1.value() != sum) Fail("PP1 differs from PP + PP2 in a lesson loop");
  }
  if (s.A.size() > 1 || (s.A.size() == 1 && !Receivable(s.A[0]))) {
    Fail("the lesson read a key it cannot receive");
  }
  const int keys = screen_.keys_waiting();
  if (keys < 0 || keys > screen::Screen::kKeyQueue) Fail("key queue count out of range");
  // The position may rest just past the last column, or on the one row
  // below the grid where text is dropped.
  const int column = screen_.column(), row = screen_.row();
  if (column < 0 || column > screen::kColumns || row < 0 || row > screen::kRows) {
    Fail("text position outside the grid");
  }
}

void LessonWatch::CheckAboveFigure(Routine ran) {
  const screen::Picture& p = screen_.picture();
  if (p.Changes() == checked_changes_) return;
  checked_changes_ = p.Changes();
  constexpr std::size_t kWidth = kPictureWidth;
  const std::size_t n = kWidth * kFigureTop;
  const bool first = graphics_.empty();
  if (first) {
    graphics_.assign(n, 0);
    text_.assign(n, 0);
  }
  const bool set_up = SetUpRoutine(ran);
  // Blank pixel rows: one text row's worth.
  static const std::array<std::uint8_t, kWidth * kCellHeight> kBlank{};

  // Graphics: only two things are drawn above the figure area. A pen dot
  // stamped in this pass may land there, in a pen colour, within its radius
  // (which "5" or "6" may have changed by one after the dot). And a morph
  // frame past step 30 (the way back from square mode after "+" there)
  // stands higher than the squares: its lines and labels may reach up
  // there. Nothing is ever erased there but by a set-up. A row equal to
  // the one last checked needs no pixel by pixel look.
  const lesson::State& s = lesson_.state();
  const bool pen = PenRoutine(ran);
  const bool morph = ran == Routine::kMorph;
  const double radius = std::max(radius_before_, s.HANKEI.value()) + 1.0;
  const double dot_x = s.XICHI.value();
  const double dot_y = screen::PixelY(s.YICHI.value());
  const bool band_same = !set_up && std::memcmp(p.GraphicsRow(0), graphics_.data(), n) == 0;
  for (int y = 0; y < kFigureTop && !band_same; ++y) {
    const std::uint8_t* row = p.GraphicsRow(y);
    std::uint8_t* seen = graphics_.data() + static_cast<std::size_t>(y) * kWidth;
    if (set_up) {
      if (std::memcmp(row, kBlank.data(), kWidth) != 0) {
        Fail("a set-up left graphics above the figure area");
      }
      std::memcpy(seen, row, kWidth);
      continue;
    }
    if (std::memcmp(row, seen, kWidth) == 0) continue;
    for (int x = 0; x < kPictureWidth; ++x) {
      const std::uint8_t g = row[x];
      if (g != seen[x]) {
        const bool pen_colour = g >= 3 && g <= 15 && g % 2 == 1;
        const bool by_pen = pen && pen_colour && std::abs(x - dot_x) <= radius + 0.5 &&
                            std::abs(y - dot_y) <= radius + 0.5;
        const bool by_frame = morph && g != 0 && OnMorphFrame(s, x, y);
        if (!by_pen && !by_frame) {
          std::fprintf(stderr, "pixel (%d, %d) %d -> %d after step %d (routine %d)\n", x, y,
                       seen[x], g, step_, static_cast<int>(ran));
          Fail("graphics above the figure area changed other than by the pen or a morph frame");
        }
        seen[x] = g;
      }
    }
  }

  // Text: rows 0-4 change only cell by cell, each changed cell holding one
  // whole printed glyph (half of one, for full-width) in one colour; outside
  // a set-up no cell with text is left blank, so nothing wipes a row. No text
  // lies between row 4 and the figure area.
  for (int y = screen::RowTop(kTopRows - 1) + kCellHeight; y < kFigureTop; ++y) {
    if (std::memcmp(p.TextRow(y), kBlank.data(), kWidth) != 0) {
      Fail("text between the top rows and the figure area");
    }
  }
  // Cells with ink per row, before and after: printing replaces a cell
  // whole, and may leave it blank (the right half of "。"), but the lesson
  // never prints a whole row of blanks over its text. A text row's pixel
  // rows lie one after the other in both layers, so a row that stands as
  // last checked is one comparison.
  const std::size_t row_bytes = kWidth * kCellHeight;
  for (int row = 0; row < kTopRows; ++row) {
    // The picture counts every change of a text row's pixels: a row whose
    // count stands as at the last check is as then.
    const auto at = static_cast<std::size_t>(row);
    if (!first && p.RowChanges(row) == row_changes_[at]) continue;
    row_changes_[at] = p.RowChanges(row);
    const int top = screen::RowTop(row);
    const std::uint8_t* now = p.TextRow(top);
    std::uint8_t* seen = text_.data() + static_cast<std::size_t>(top) * kWidth;
    if (std::memcmp(now, seen, row_bytes) == 0) continue;
    const bool had_ink = std::memcmp(seen, kBlank.data(), row_bytes) != 0;
    int row_ink = 0;
    for (int column = 0; column < screen::kColumns; ++column) {
      static_assert(kCellWidth == 8 && std::endian::native == std::endian::little);
      // A cell is one 8-byte word in each of its pixel rows: first whether
      // it changed and has ink at all, word by word.
      const std::size_t x0 = static_cast<std::size_t>(column * kCellWidth);
      bool changed = false, inked = false;
      for (int r = 0; r < kCellHeight; ++r) {
        const std::size_t i = static_cast<std::size_t>(r) * kWidth + x0;
        std::uint64_t w, was;
        std::memcpy(&w, now + i, 8);
        std::memcpy(&was, seen + i, 8);
        changed |= w != was;
        inked |= w != 0;
      }
      row_ink += inked;
      if (!changed) continue;
      CellBits bits{0, 0};
      std::uint8_t ink = 0;
      bool one_colour = true;
      for (int r = 0; r < kCellHeight; ++r) {
        const std::size_t i = static_cast<std::size_t>(r) * kWidth + x0;
        // The row's pixels in a register, pixel k in byte k.
        std::uint64_t w;
        std::memcpy(&w, now + i, 8);
        std::memcpy(seen + i, &w, 8);
        if (w == 0) continue;
        for (int k = 0; k < kCellWidth; ++k) {
          const auto t = static_cast<std::uint8_t>(w >> (8 * k));
          if (t == 0) continue;
          if (ink != 0 && t != ink) one_colour = false;
          ink = t;
          SetBit(bits, r * kCellWidth + k);
        }
      }
      if (first) continue;
      if (!one_colour) Fail("a text cell above the figure area holds two colours");
      if (!std::binary_search(GlyphCells().begin(), GlyphCells().end(), bits)) {
        Fail("a text cell above the figure area holds part of a glyph: text was cut");
      }
    }
    if (!set_up && had_ink && row_ink == 0) Fail("a text row above the figure area was wiped");
  }
  if (set_up) {
    // Both set-ups print their problem on rows 1-3.
    for (int row = 1; row <= 3; ++row) {
      if (std::memcmp(p.TextRow(screen::RowTop(row)), kBlank.data(), row_bytes) == 0) {
        Fail("a set-up left a problem row empty");
      }
    }
  }
}

void LessonWatch::OnShow(const screen::Frame& frame, bool fresh) {
  ++shows_;
  if (!set_up_) Fail("a picture was shown before the lesson's set-up ended");
  // A whole picture has its figure: the fixed side is drawn over its whole
  // length (hint lines, outlines and pen dots over it are not black either).
  const std::uint8_t* side = frame.Data() + static_cast<std::size_t>(kSideRow) * kPictureWidth;
  if (std::memchr(side + kSideLeft, 0, kSideRight - kSideLeft + 1) != nullptr) {
    Fail("a picture without its figure was shown");
  }
  // ...and its problem text: a text row's pixel rows lie one after the
  // other.
  static const std::array<std::uint8_t, kPictureWidth * kCellHeight> kBlankRow{};
  for (int row = 1; row <= 3; ++row) {
    const std::uint8_t* text = frame.Data() +
                               static_cast<std::size_t>(screen::RowTop(row)) * kPictureWidth;
    if (std::memcmp(text, kBlankRow.data(), kBlankRow.size()) == 0) {
      Fail("a picture without its problem text was shown");
    }
  }
  if (fresh && (shows_ == 1 || shows_ % kFullCheckEvery == 0)) {
    const screen::Picture& p = screen_.picture();
    if (!ComposedOf(p.GraphicsRow(0), p.TextRow(0), frame.Data())) {
      Fail("a shown picture differs from the layers it was composed of");
    }
  }
}

}  // namespace fuzz
