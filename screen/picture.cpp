#include "screen/picture.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>
#if !defined(__EMSCRIPTEN__)
#include <sys/mman.h>

#include <mutex>
#include <vector>
#endif
#if defined(SCREEN_ASAN)
#include <sanitizer/asan_interface.h>
#endif

#include "screen/font.h"
#include "screen/present.h"

namespace screen {
namespace {

// Pixel coordinates beyond this are far outside the picture; clamping to it
// keeps every later conversion to int well defined.
constexpr double kFar = 1.0e6;

bool Finite(double a, double b, double c, double d) {
  return std::isfinite(a) && std::isfinite(b) && std::isfinite(c) && std::isfinite(d);
}

int Round(double v) { return static_cast<int>(std::lround(std::clamp(v, -kFar, kFar))); }

// Liang-Barsky: clips the segment to [lo, hi] on both axes; false if
// nothing is left.
bool ClipSegment(double& x1, double& y1, double& x2, double& y2, double xmax, double ymax) {
  const double dx = x2 - x1, dy = y2 - y1;
  double t0 = 0.0, t1 = 1.0;
  const double p[4] = {-dx, dx, -dy, dy};
  const double q[4] = {x1 - (-0.5), xmax - x1, y1 - (-0.5), ymax - y1};
  for (int i = 0; i < 4; ++i) {
    if (p[i] == 0.0) {
      if (q[i] < 0.0) return false;
      continue;
    }
    const double t = q[i] / p[i];
    if (p[i] < 0.0) {
      if (t > t1) return false;
      t0 = std::max(t0, t);
    } else {
      if (t < t0) return false;
      t1 = std::min(t1, t);
    }
  }
  const double ox = x1, oy = y1;
  x1 = ox + t0 * dx;
  y1 = oy + t0 * dy;
  x2 = ox + t1 * dx;
  y2 = oy + t1 * dy;
  return true;
}

// The word loops below run uninstrumented under AddressSanitizer, where a
// call into an instrumented function is never inlined: they use builtins
// only.
constexpr std::uint64_t kOnes = 0x0101010101010101ULL;

// Bits [from, to) of a 64-bit word, each clamped to 0..64.
constexpr std::uint64_t BitRange(int from, int to) {
  from = from < 0 ? 0 : from;
  to = to > 64 ? 64 : to;
  if (from >= to) return 0;
  const std::uint64_t upto = to == 64 ? ~std::uint64_t{0} : (std::uint64_t{1} << to) - 1;
  return upto & ~((std::uint64_t{1} << from) - 1);
}

// The bits of the words pixels x0..x1-1 lie in, words 0-63 and 64-79.
struct WordBits {
  std::uint64_t low, high;
};
inline WordBits WordsOfPixels(int x0, int x1) {
  if (x0 >= x1) return {0, 0};
  const int w0 = x0 >> 3, w1 = ((x1 - 1) >> 3) + 1;
  return {BitRange(w0, w1), BitRange(w0 - 64, w1 - 64)};
}

// Puts columns x1..x2 in order and clips them to the picture; false if
// they lie wholly left or right of it. No std::min or std::max: their
// reference arguments would give the sanitizers' builds a guarded stack
// slot for each, on every row filled.
inline bool ClipColumns(int& x1, int& x2) {
  if (x1 > x2) {
    const int t = x1;
    x1 = x2;
    x2 = t;
  }
  if (x1 < 0) x1 = 0;
  if (x2 > kPictureWidth - 1) x2 = kPictureWidth - 1;
  return x1 <= x2;
}

// The bytes [from, to) (0 <= from < to <= 8) of a word in memory.
SCREEN_RANGE_CHECKED inline std::uint64_t ByteMask(int from, int to) {
  const std::uint64_t upto = to == 8 ? ~std::uint64_t{0} : (std::uint64_t{1} << (8 * to)) - 1;
  const std::uint64_t mask = upto & ~((std::uint64_t{1} << (8 * from)) - 1);
  if constexpr (std::endian::native == std::endian::big) return __builtin_bswap64(mask);
  return mask;
}

// How many bytes of `d` are not zero.
SCREEN_RANGE_CHECKED inline std::uint64_t NonZeroBytes(std::uint64_t d) {
  // Fold each byte onto its lowest bit, then sum the eight 0/1 bytes in the
  // top byte (a popcount without the instruction, which the baseline x86-64
  // target lacks).
  d |= d >> 4;
  d |= d >> 2;
  d |= d >> 1;
  return ((d & kOnes) * kOnes) >> 56;
}

// Sets pixels x1..x2 of the pixel row `row` to c, in the words `visit`
// marks only (the caller leaves out those it knows hold c); returns how
// many pixels changed. Marks each word it changed in `dirty`; clears, in
// `ink`, each word it leaves all 0. What holds c already is not written: a
// page that only ever held black stays without memory. The caller checks
// the row's range.
SCREEN_RANGE_CHECKED std::uint64_t FillWords(std::uint8_t* row, std::uint64_t visit_low,
                                             std::uint64_t visit_high, int x1, int x2, std::uint8_t c,
                                             std::uint64_t* ink, std::uint64_t* dirty) {
  const std::uint64_t pattern = kOnes * c;
  std::uint64_t n = 0;
  for (int half = 0; half < 2; ++half) {
    for (std::uint64_t m = half == 0 ? visit_low : visit_high; m != 0; m &= m - 1) {
      const int bit = __builtin_ctzll(m);
      const int x = 8 * (64 * half + bit);
      std::uint8_t* at = row + x;
      const int from = x1 > x ? x1 - x : 0, to = x2 + 1 < x + 8 ? x2 + 1 - x : 8;
      const std::uint64_t mask = ByteMask(from, to);
      std::uint64_t w;
      std::memcpy(&w, at, 8);
      const std::uint64_t d = (w ^ pattern) & mask;
      if (d != 0) {
        w = (w & ~mask) | (pattern & mask);
        std::memcpy(at, &w, 8);
        n += NonZeroBytes(d);
        dirty[half] |= std::uint64_t{1} << bit;
      }
      if (w == 0) ink[half] &= ~(std::uint64_t{1} << bit);
    }
  }
  return n;
}

// FillWords over the words `range` marks, of a layer whose words `ink`
// marks as maybe other than 0: a fill in 0 visits those only, any other
// colour inks them all. The caller checks the row's range.
SCREEN_RANGE_CHECKED inline std::uint64_t FillLayerRow(std::uint8_t* row, std::uint64_t* ink,
                                                       std::uint64_t* dirty, WordBits range, int x1,
                                                       int x2, std::uint8_t c) {
  std::uint64_t low = range.low, high = range.high;
  if (c == 0) {
    // Outside its ink the row holds 0 already.
    low &= ink[0];
    high &= ink[1];
    if ((low | high) == 0) return 0;
  } else {
    ink[0] |= low;
    ink[1] |= high;
  }
  return FillWords(row, low, high, x1, x2, c, ink, dirty);
}

// Where [a, a + n) and [b, b + n) first differ (n where they are the same),
// eight bytes at a time: WebAssembly's libc compares byte by byte.
SCREEN_RANGE_CHECKED inline int FirstDifference(const std::uint8_t* a, const std::uint8_t* b, int n) {
  int i = 0;
  for (; i + 8 <= n; i += 8) {
    std::uint64_t x, y;
    std::memcpy(&x, a + i, 8);
    std::memcpy(&y, b + i, 8);
    if (x == y) continue;
    if constexpr (std::endian::native == std::endian::little) {
      return i + __builtin_ctzll(x ^ y) / 8;
    }
    break;
  }
  while (i < n && a[i] == b[i]) ++i;
  return i;
}

// One past where they last differ, given that they differ.
SCREEN_RANGE_CHECKED inline int EndOfDifference(const std::uint8_t* a, const std::uint8_t* b, int n) {
  int i = n;
  for (; i >= 8; i -= 8) {
    std::uint64_t x, y;
    std::memcpy(&x, a + i - 8, 8);
    std::memcpy(&y, b + i - 8, 8);
    if (x == y) continue;
    if constexpr (std::endian::native == std::endian::little) {
      return i - __builtin_clzll(x ^ y) / 8;
    }
    break;
  }
  while (a[i - 1] == b[i - 1]) --i;
  return i;
}

// Composes the words `visit` marks of a pixel row of the picture as shown,
// from its layers' rows `g` and `t`, into the frame's row `out`, and returns
// the columns [first, last) that changed (first == last: none). Text bytes
// are 0 (no ink) or kInk | colour, so bit 4 of each byte tells where the ink
// is. Each run of marked words is composed aside in one pass the compiler
// keeps in vector registers, and only what differs is written: never a page
// that stays black. The caller checks the rows' ranges.
struct Changed {
  int first = 0, last = 0;
};
SCREEN_RANGE_CHECKED Changed ComposeWords(const std::uint8_t* g, const std::uint8_t* t,
                                          std::uint8_t* out, const std::uint64_t* visit,
                                          const std::uint64_t* text_ink) {
  static_assert(Picture::kInk == 0x10);
  // Columns changed so far; first < 0 while none.
  int changed_first = -1, changed_last = 0;
  alignas(8) std::uint8_t composed[kPictureWidth];
  for (int half = 0; half < 2; ++half) {
    std::uint64_t m = visit[half];
    while (m != 0) {
      const int start = __builtin_ctzll(m);
      const std::uint64_t rest = ~(m >> start);
      const int length = rest == 0 ? 64 - start : __builtin_ctzll(rest);
      m = start + length >= 64 ? 0 : m & (~std::uint64_t{0} << (start + length));
      const int x0 = 8 * (64 * half + start), n = 8 * length;
      if (length <= 4) {
        // A short run (a line's crossing of the row): word by word, reading
        // the text layer only where it has ink.
        for (int k = 0; k < length; ++k) {
          const int x = x0 + 8 * k;
          std::uint64_t w, was;
          std::memcpy(&w, g + x, 8);
          if (((text_ink[half] >> (start + k)) & 1) != 0) {
            std::uint64_t tw;
            std::memcpy(&tw, t + x, 8);
            const std::uint64_t ink = ((tw >> 4) & kOnes) * 0xFF;
            w = (tw & ink & (kOnes * 0x0F)) | (w & ~ink);
          }
          std::memcpy(&was, out + x, 8);
          if (w == was) continue;
          std::memcpy(out + x, &w, 8);
          int first = x, last = x + 8;
          if constexpr (std::endian::native == std::endian::little) {
            const std::uint64_t d = w ^ was;
            first = x + __builtin_ctzll(d) / 8;
            last = x + 8 - __builtin_clzll(d) / 8;
          }
          if (changed_first < 0) changed_first = first;
          changed_last = last;
        }
        continue;
      }
      // A long one: composed aside in one pass the compiler keeps in vector
      // registers, then only what differs written.
      for (int x = 0; x < n; x += 8) {
        std::uint64_t tw, gw;
        std::memcpy(&tw, t + x0 + x, 8);
        std::memcpy(&gw, g + x0 + x, 8);
        const std::uint64_t ink = ((tw >> 4) & kOnes) * 0xFF;
        const std::uint64_t w = (tw & ink & (kOnes * 0x0F)) | (gw & ~ink);
        std::memcpy(composed + x, &w, 8);
      }
      const int first = FirstDifference(composed, out + x0, n);
      if (first == n) continue;
      const int last = EndOfDifference(composed, out + x0, n);
      std::memcpy(out + x0 + first, composed + first, static_cast<std::size_t>(last - first));
      if (changed_first < 0) changed_first = x0 + first;
      changed_last = x0 + last;
    }
  }
  if (changed_first < 0) return {};
  return {changed_first, changed_last};
}

// Writes columns c0..c1-1 of one pixel row of a text cell at `t` (column
// c0's pixel): `ink` where `bits` has a dot (column c's dot is bit 15 - (c -
// 1): one pixel in from the cell's edge), else 0. Returns how many pixels
// changed. The caller checks the range.
SCREEN_RANGE_CHECKED std::uint64_t WriteCellRow(std::uint8_t* t, std::uint16_t bits, int c0, int c1,
                                                std::uint8_t ink) {
  std::uint64_t changed = 0;
  for (int c = c0; c < c1; ++c) {
    const bool dot = c >= 1 && (bits & (0x8000u >> (c - 1))) != 0;
    const std::uint8_t v = dot ? ink : 0;
    // What holds its value already is not written: a page of the layer
    // that only ever held blanks stays without memory.
    if (t[c - c0] != v) {
      t[c - c0] = v;
      ++changed;
    }
  }
  return changed;
}

// The eight bytes of columns 8k..8k+7 of a text cell's pixel row, with
// `byte` holding their dots first to last from its top bit: `ink` where a
// dot is, else 0.
SCREEN_RANGE_CHECKED inline std::uint64_t CellWord(unsigned byte, std::uint8_t ink) {
  // Byte i keeps bit 7 - i of `byte`; then each byte that kept it becomes 1.
  std::uint64_t x = (byte & 0xFFu) * kOnes & 0x0102040810204080ULL;
  x = ((x | ((x & 0x7F7F7F7F7F7F7F7FULL) + 0x7F7F7F7F7F7F7F7FULL)) & 0x8080808080808080ULL) >> 7;
  return x * ink;
}

// WriteCellRow for a whole cell of `words` words (one or two) at `t`, eight
// pixels at a time.
SCREEN_RANGE_CHECKED std::uint64_t WriteCellWords(std::uint8_t* t, std::uint16_t bits, int words,
                                                  std::uint8_t ink) {
  // Column c's dot is bit 16 - c: columns 0-7 are bits 16-9, 8-15 bits 8-1.
  const std::uint32_t v = bits;
  std::uint64_t changed = 0;
  for (int k = 0; k < words; ++k) {
    const std::uint64_t w = CellWord(k == 0 ? v >> 9 : v >> 1, ink);
    std::uint64_t was;
    std::memcpy(&was, t + 8 * k, 8);
    if (w == was) continue;
    std::memcpy(t + 8 * k, &w, 8);
    changed += NonZeroBytes(w ^ was);
  }
  return changed;
}

// The text row of each pixel row, -1 between the bands.
constexpr std::array<std::int8_t, kPictureHeight> kRowOfPixel = [] {
  std::array<std::int8_t, kPictureHeight> rows{};
  for (int y = 0; y < kPictureHeight; ++y)
    rows[static_cast<std::size_t>(y)] = static_cast<std::int8_t>(RowOfPixel(y));
  return rows;
}();

}  // namespace

#if defined(SCREEN_ASAN)
void CheckRange(const void* p, std::size_t bytes, bool write) {
  void* bad = __asan_region_is_poisoned(const_cast<void*>(p), bytes);
  if (bad != nullptr) {
    __asan_report_error(__builtin_return_address(0), __builtin_frame_address(0),
                        __builtin_frame_address(0), bad, write ? 1 : 0, bytes);
  }
}

void CheckWithin(const void* object, std::size_t object_bytes, const void* p, std::size_t bytes) {
  const auto o = reinterpret_cast<std::uintptr_t>(object);
  const auto a = reinterpret_cast<std::uintptr_t>(p);
  if (a < o || a - o > object_bytes || bytes > object_bytes - (a - o)) {
    std::fprintf(stderr, "pixel range of %zu bytes at %p lies outside its object (%zu bytes at %p)\n",
                 bytes, p, object_bytes, object);
    std::abort();
  }
}
#endif

#if defined(__EMSCRIPTEN__)
// The page makes one picture: nothing to keep, and the browser's memory has
// no lazy pages.
void KeepFreedZeroedBlocks() {}

void* AllocateZeroed(std::size_t bytes) {
  void* p = std::calloc(1, bytes);
  if (p == nullptr) throw std::bad_alloc();
  return p;
}

void FreeZeroed(void* p, std::size_t) { std::free(p); }
#else
namespace {

// The blocks KeepFreedZeroedBlocks keeps, all zero.
struct KeptBlocks {
  std::mutex mutex;
  bool on = false;
  struct Block {
    void* p;
    std::size_t bytes;
  };
  std::vector<Block> blocks;
  static constexpr std::size_t kMost = 8;
};
KeptBlocks& Kept() {
  static KeptBlocks kept;
  return kept;
}

}  // namespace

void KeepFreedZeroedBlocks() {
  KeptBlocks& kept = Kept();
  const std::lock_guard<std::mutex> lock(kept.mutex);
  kept.on = true;
}

void* AllocateZeroed(std::size_t bytes) {
  {
    KeptBlocks& kept = Kept();
    const std::lock_guard<std::mutex> lock(kept.mutex);
    for (auto it = kept.blocks.begin(); it != kept.blocks.end(); ++it) {
      if (it->bytes != bytes) continue;
      void* p = it->p;
      kept.blocks.erase(it);
#if defined(SCREEN_ASAN)
      ASAN_UNPOISON_MEMORY_REGION(p, bytes);
#endif
      return p;
    }
  }
  // Fresh pages, not ones the allocator may have to clear first.
  void* p = mmap(nullptr, bytes, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
  if (p == MAP_FAILED) throw std::bad_alloc();
  return p;
}

void FreeZeroed(void* p, std::size_t bytes) {
  if (p == nullptr) return;
  {
    KeptBlocks& kept = Kept();
    const std::lock_guard<std::mutex> lock(kept.mutex);
    if (kept.on && kept.blocks.size() < KeptBlocks::kMost) {
      std::memset(p, 0, bytes);
#if defined(SCREEN_ASAN)
      ASAN_POISON_MEMORY_REGION(p, bytes);
#endif
      kept.blocks.push_back({p, bytes});
      return;
    }
  }
  munmap(p, bytes);
}
#endif

// Every member but the layers' storage (and the references into it) is
// copied as it is.
Picture::Picture(const Picture& other)
    : cells_(other.cells_),
      changes_(other.changes_),
      row_changes_(other.row_changes_),
      graphics_row_changes_(other.graphics_row_changes_),
      graphics_ink_(other.graphics_ink_),
      text_ink_(other.text_ink_),
      dirty_(other.dirty_) {
  *layers_ = *other.layers_;
}

Picture& Picture::operator=(const Picture& other) {
  if (this != &other) {
    *layers_ = *other.layers_;
    changes_ = other.changes_;
    row_changes_ = other.row_changes_;
    graphics_row_changes_ = other.graphics_row_changes_;
    graphics_ink_ = other.graphics_ink_;
    text_ink_ = other.text_ink_;
    dirty_ = other.dirty_;
    cells_ = other.cells_;
  }
  return *this;
}

void Picture::TextChanged(int y, int x0, int x1, std::uint64_t n) {
  if (n == 0) return;
  changes_ += n;
  const WordBits w = WordsOfPixels(x0, x1);
  std::uint64_t* dirty = dirty_[static_cast<std::size_t>(y)].bits;
  dirty[0] |= w.low;
  dirty[1] |= w.high;
  const int row = kRowOfPixel[static_cast<std::size_t>(y)];
  if (row >= 0) row_changes_[static_cast<std::size_t>(row)] += n;
}

// A box fill calls this for every pixel row of glyph dots it covers.
SCREEN_RANGE_CHECKED void Picture::ForgetCells(int row, int first, int last) {
  // Uninstrumented: no std::min or std::max, which would not be inlined.
  if (first < 0) first = 0;
  if (last > kColumns - 1) last = kColumns - 1;
  if (row < 0 || row >= kRows || first > last) return;
  char32_t* cells = cells_.data() + row * kColumns;
  {
    const int from = first > 0 ? first - 1 : 0, to = last < kColumns - 1 ? last + 1 : kColumns - 1;
    CheckWithin(cells_.data(), sizeof cells_, cells + from,
                static_cast<std::size_t>(to - from + 1) * sizeof(char32_t));
  }
  if (cells[first] == kWideRest && first > 0) cells[first - 1] = 0;
  if (last + 1 < kColumns && cells[last + 1] == kWideRest) cells[last + 1] = 0;
  for (int i = first; i <= last; ++i) cells[i] = 0;
}

void Picture::Set(int x, int y, int colour) {
  if (!Inside(x, y)) return;
  changes_ += Plot(ForPlotting(), x, y, x, y, static_cast<std::uint8_t>(colour & 15));
}

Picture::Plotting Picture::ForPlotting() {
  return {graphics_.data(), dirty_.data(), graphics_ink_.data(), graphics_row_changes_.data()};
}

// The caller checks that (x, y) lies in the picture. Only the unchecked
// loops call it, so that it inlines into them.
SCREEN_RANGE_CHECKED inline bool Picture::Put(const Plotting& to, int x, int y, std::uint8_t c) {
  std::uint8_t& p = to.graphics[y * kPictureWidth + x];
  if (p == c) return false;
  p = c;
  ++to.row_changes[y];
  const int half = x >> 9;
  const std::uint64_t bit = std::uint64_t{1} << ((x >> 3) & 63);
  to.dirty[y].bits[half] |= bit;
  if (c != 0) to.ink[y].bits[half] |= bit;
  return true;
}

void Picture::Span(int x1, int x2, int y, int colour, bool covering_text) {
  Fill(x1, x2, y, colour, covering_text, covering_text);
}

void Picture::Fill(int x1, int x2, int y, int colour, bool covering_text, bool cells) {
  if (y < 0 || y >= kPictureHeight || !ClipColumns(x1, x2)) return;
  const auto c = static_cast<std::uint8_t>(colour & 15);
  const auto at = static_cast<std::size_t>(y);
  const WordBits range = WordsOfPixels(x1, x2 + 1);
  std::uint8_t* g = graphics_.data() + Index(0, y);
  CheckWithin(graphics_.data(), graphics_.size(), g, kPictureWidth);
  const std::uint64_t drawn = FillLayerRow(g, graphics_ink_[at].bits, dirty_[at].bits, range, x1,
                                           x2, c);
  changes_ += drawn;
  graphics_row_changes_[at] += drawn;
  if (covering_text) {
    // Only the pixel rows that hold glyph dots take the cells' characters.
    const int text_row = kRowOfPixel[at];
    if (cells && text_row >= 0 && y - RowTop(text_row) < kGlyphRows) {
      ForgetCells(text_row, x1 / kCellWidth, x2 / kCellWidth);
    }
    std::uint8_t* t = text_.data() + Index(0, y);
    CheckWithin(text_.data(), text_.size(), t, kPictureWidth);
    const std::uint64_t erased = FillLayerRow(t, text_ink_[at].bits, dirty_[at].bits, range, x1, x2,
                                              0);
    changes_ += erased;
    if (text_row >= 0) row_changes_[static_cast<std::size_t>(text_row)] += erased;
  }
}

void Picture::FillRows(int x1, int x2, int top, int bottom, int colour) {
  if (top < 0) top = 0;
  if (bottom > kPictureHeight - 1) bottom = kPictureHeight - 1;
  if (top > bottom || !ClipColumns(x1, x2)) return;
  // The characters of each text row whose glyph dots the box covers go.
  for (int row = 0; row < kRows; ++row) {
    if (RowTop(row) <= bottom && RowTop(row) + kGlyphRows - 1 >= top) {
      ForgetCells(row, x1 / kCellWidth, x2 / kCellWidth);
    }
  }
  // The rows' loop goes unchecked: every range it touches is checked here.
  CheckRows(top, bottom - top + 1);
  const Rows r{graphics_.data(),    text_.data(),      graphics_ink_.data(),
               text_ink_.data(),    dirty_.data(),     graphics_row_changes_.data(),
               row_changes_.data(), kRowOfPixel.data()};
  changes_ += FillRowRange(r, x1, x2, top, bottom, static_cast<std::uint8_t>(colour & 15));
}

void Picture::CheckRows(int top, int rows) const {
  const auto first = static_cast<std::size_t>(top), n = static_cast<std::size_t>(rows);
  const std::size_t pixels = n * kPictureWidth, words = n * sizeof(Words);
  CheckWithin(graphics_.data(), graphics_.size(), graphics_.data() + Index(0, top), pixels);
  CheckWithin(text_.data(), text_.size(), text_.data() + Index(0, top), pixels);
  CheckWithin(graphics_ink_.data(), sizeof graphics_ink_, graphics_ink_.data() + first, words);
  CheckWithin(text_ink_.data(), sizeof text_ink_, text_ink_.data() + first, words);
  CheckWithin(dirty_.data(), sizeof dirty_, dirty_.data() + first, words);
  CheckWithin(graphics_row_changes_.data(), sizeof graphics_row_changes_,
              graphics_row_changes_.data() + first, n * sizeof(std::uint64_t));
}

SCREEN_RANGE_CHECKED std::uint64_t Picture::FillRowRange(const Rows& r, int x1, int x2, int top,
                                                         int bottom, std::uint8_t c) {
  // In black, a row with no ink of either layer under the box stays as it
  // is (every redraw's box passes over mostly such rows).
  const WordBits range = WordsOfPixels(x1, x2 + 1);
  std::uint64_t n = 0;
  for (int y = top; y <= bottom; ++y) {
    Words& g = r.graphics_ink[y];
    Words& t = r.text_ink[y];
    if (c == 0 && ((g.bits[0] | t.bits[0]) & range.low) == 0 &&
        ((g.bits[1] | t.bits[1]) & range.high) == 0) {
      continue;
    }
    std::uint64_t* dirty = r.dirty[y].bits;
    const std::size_t row = static_cast<std::size_t>(y) * kPictureWidth;
    const std::uint64_t drawn = FillLayerRow(r.graphics + row, g.bits, dirty, range, x1, x2, c);
    r.graphics_row_changes[y] += drawn;
    const std::uint64_t erased = FillLayerRow(r.text + row, t.bits, dirty, range, x1, x2, 0);
    const int text_row = r.row_of_pixel[y];
    if (text_row >= 0) r.row_changes[text_row] += erased;
    n += drawn + erased;
  }
  return n;
}

void Picture::Clear(int colour) { FillRows(0, kPictureWidth - 1, 0, kPictureHeight - 1, colour); }

void Picture::Line(double x1, double y1, double x2, double y2, int colour) {
  double px1 = x1, py1 = PixelY(y1), px2 = x2, py2 = PixelY(y2);
  if (!Finite(px1, py1, px2, py2)) return;
  // Clip to the pixel centres' half-pixel border, so rounding stays inside.
  if (!ClipSegment(px1, py1, px2, py2, kPictureWidth - 0.5, kPictureHeight - 0.5)) {
    return;
  }
  int ax = std::clamp(Round(px1), 0, kPictureWidth - 1);
  int ay = std::clamp(Round(py1), 0, kPictureHeight - 1);
  const int bx = std::clamp(Round(px2), 0, kPictureWidth - 1);
  const int by = std::clamp(Round(py2), 0, kPictureHeight - 1);
  // Both ends lie in the picture, so every pixel between them does.
  CheckWithin(graphics_.data(), graphics_.size(), graphics_.data() + Index(ax, ay), 1);
  CheckWithin(graphics_.data(), graphics_.size(), graphics_.data() + Index(bx, by), 1);
  changes_ += Plot(ForPlotting(), ax, ay, bx, by, static_cast<std::uint8_t>(colour & 15));
}

// Put for each pixel of a line: the loop goes without the sanitizers'
// checks, so Put inlines into it.
SCREEN_RANGE_CHECKED std::uint64_t Picture::Plot(const Plotting& to, int ax, int ay, int bx, int by,
                                                 std::uint8_t c) {
  const int dx = bx > ax ? bx - ax : ax - bx, sx = ax < bx ? 1 : -1;
  const int dy = by > ay ? ay - by : by - ay, sy = ay < by ? 1 : -1;
  int err = dx + dy;
  std::uint64_t n = 0;
  for (;;) {
    n += Put(to, ax, ay, c) ? 1 : 0;
    if (ax == bx && ay == by) break;
    const int e2 = 2 * err;
    if (e2 >= dy) {
      err += dy;
      ax += sx;
    }
    if (e2 <= dx) {
      err += dx;
      ay += sy;
    }
  }
  return n;
}

void Picture::Box(double x1, double y1, double x2, double y2, int colour) {
  if (!Finite(x1, y1, x2, y2)) return;
  int l = Round(x1), r = Round(x2);
  int t = Round(PixelY(y1)), b = Round(PixelY(y2));
  if (l > r) std::swap(l, r);
  if (t > b) std::swap(t, b);
  t = std::max(t, 0);
  b = std::min(b, kPictureHeight - 1);
  FillRows(l, r, t, b, colour);
}

void Picture::Disc(double x, double y, double r, int colour) {
  const double cy = PixelY(y);
  if (!Finite(x, cy, r, 0.0) || r < 0.0) return;
  const int cxi = Round(x), cyi = Round(cy);
  // A disc in pixels looks round on the screen; radius r is in plane units,
  // which are pixels horizontally.
  const int ri = Round(std::min(r, kFar));
  const int top = std::max(cyi - ri, 0);
  const int bottom = std::min(cyi + ri, kPictureHeight - 1);
  const double rr = (ri + 0.5) * (ri + 0.5);
  for (int py = top; py <= bottom; ++py) {
    const double d = py - cyi;
    const double half = std::sqrt(std::max(0.0, rr - d * d));
    const int w = static_cast<int>(half - 0.5 + 1e-9);
    if (w < 0) continue;
    Span(cxi - w, cxi + w, py, colour);
  }
}

void Picture::Glyph(char32_t cp, int x, int y, int colour) {
  const GlyphBits* g = FindGlyph(cp);
  if (g == nullptr) return;
  // A full-width glyph is 14 dots wide in its 16-pixel cell, a half-width
  // glyph 7 in 8: both sit one pixel from the cell's left edge.
  const int width = ColumnsOf(cp) * kCellWidth;
  if (x >= kPictureWidth || x <= -width || y >= kPictureHeight || y <= -kGlyphRows) return;
  // The glyph's pixel rows in the picture, whole rows checked at once.
  const int r0 = y < 0 ? -y : 0;
  const int r1 = kPictureHeight - y < kGlyphRows ? kPictureHeight - y : kGlyphRows;
  CheckRows(y + r0, r1 - r0);
  changes_ += PlotGlyph(ForPlotting(), g->rows, x, y, r0, r1, width,
                        static_cast<std::uint8_t>(colour & 15));
}

// Put for each dot of a glyph's rows r0..r1-1 that lies in the picture.
SCREEN_RANGE_CHECKED std::uint64_t Picture::PlotGlyph(const Plotting& to,
                                                      const std::uint16_t* glyph, int x, int y,
                                                      int r0, int r1, int width, std::uint8_t c) {
  std::uint64_t n = 0;
  for (int r = r0; r < r1; ++r) {
    const unsigned bits = glyph[r];
    if (bits == 0) continue;
    for (int k = 1; k < width; ++k) {
      const int px = x + k;
      if ((bits & (0x8000u >> (k - 1))) == 0 || px < 0 || px >= kPictureWidth) continue;
      n += Put(to, px, y + r, c) ? 1 : 0;
    }
  }
  return n;
}

int Picture::Text(std::string_view utf8, int x, int y, int colour) {
  int columns = 0;
  while (!utf8.empty()) {
    const char32_t cp = NextChar(utf8);
    Glyph(cp, x + columns * kCellWidth, y, colour);
    columns += ColumnsOf(cp);
  }
  return columns;
}

int Picture::PrintGlyph(char32_t cp, int column, int row, int colour) {
  const int columns = ColumnsOf(cp);
  if (row < 0 || row >= kRows) return columns;
  const GlyphBits* g = FindGlyph(cp);
  const auto ink = static_cast<std::uint8_t>(kInk | (colour & 15));
  const int x0 = column * kCellWidth, y0 = RowTop(row);
  const int width = columns * kCellWidth;
  ForgetCells(row, column, column + columns - 1);
  if (column >= 0 && column < kColumns) {
    char32_t* cells = cells_.data() + row * kColumns;
    cells[column] = g != nullptr ? cp : 0;
    if (g != nullptr && columns == 2 && column + 1 < kColumns) cells[column + 1] = kWideRest;
  }
  // Each pixel of the cell is written once with its final value, so
  // printing the same text over itself changes nothing; a cell row that
  // holds its value already is not written at all.
  const int c0 = x0 < 0 ? -x0 : 0;
  const int c1 = kPictureWidth - x0 < width ? kPictureWidth - x0 : width;
  if (c0 >= c1) return columns;
  const int height = kPictureHeight - y0 < kCellHeight ? kPictureHeight - y0 : kCellHeight;
  const WordBits w = WordsOfPixels(x0 + c0, x0 + c1);
  if (c0 == 0 && c1 == width && std::endian::native == std::endian::little) {
    // A whole cell: eight pixels at a time, in an unchecked loop over the
    // ranges checked here. Its pixel rows all lie in text row `row`.
    CheckRows(y0, height);
    const auto y = static_cast<std::size_t>(y0);
    const std::uint64_t changed = WriteCell(text_.data() + Index(x0, y0), text_ink_.data() + y,
                                            dirty_.data() + y, g != nullptr ? g->rows : nullptr,
                                            height, width / 8, ink, w.low, w.high);
    changes_ += changed;
    row_changes_[static_cast<std::size_t>(row)] += changed;
    return columns;
  }
  for (int r = 0; r < height; ++r) {
    const int y = y0 + r;
    const std::uint16_t bits = (g != nullptr && r < kGlyphRows) ? g->rows[r] : 0;
    std::uint8_t* t = text_.data() + Index(x0 + c0, y);
    CheckWithin(text_.data(), text_.size(), t, static_cast<std::size_t>(c1 - c0));
    const std::uint64_t changed = WriteCellRow(t, bits, c0, c1, ink);
    if (changed == 0) continue;
    if (bits != 0) {
      std::uint64_t* inked = text_ink_[static_cast<std::size_t>(y)].bits;
      inked[0] |= w.low;
      inked[1] |= w.high;
    }
    TextChanged(y, x0 + c0, x0 + c1, changed);
  }
  return columns;
}

SCREEN_RANGE_CHECKED std::uint64_t Picture::WriteCell(std::uint8_t* text, Words* text_ink,
                                                      Words* dirty, const std::uint16_t* glyph,
                                                      int height, int words, std::uint8_t ink,
                                                      std::uint64_t low, std::uint64_t high) {
  std::uint64_t n = 0;
  for (int r = 0; r < height; ++r) {
    const std::uint16_t bits = glyph != nullptr && r < kGlyphRows ? glyph[r] : 0;
    const std::uint64_t changed = WriteCellWords(text + r * kPictureWidth, bits, words, ink);
    if (changed == 0) continue;
    if (bits != 0) {
      text_ink[r].bits[0] |= low;
      text_ink[r].bits[1] |= high;
    }
    dirty[r].bits[0] |= low;
    dirty[r].bits[1] |= high;
    n += changed;
  }
  return n;
}

void Picture::ComposeInto(Frame& frame, Damage& damage) {
  // Whole layers and a whole frame, row by row: their loop goes unchecked.
  CheckWithin(graphics_.data(), graphics_.size(), graphics_.data(), frame.pixels.size());
  CheckWithin(text_.data(), text_.size(), text_.data(), frame.pixels.size());
  ComposeRows(graphics_.data(), text_.data(), frame.pixels.data(), dirty_.data(), text_ink_.data(),
              damage);
}

SCREEN_RANGE_CHECKED void Picture::ComposeRows(const std::uint8_t* graphics,
                                               const std::uint8_t* text, std::uint8_t* out,
                                               Words* dirty, const Words* text_ink, Damage& damage) {
  for (int y = 0; y < kPictureHeight; ++y) {
    // No calls to the checked helpers of Words or Index: they would not be
    // inlined here.
    Words& d = dirty[y];
    if ((d.bits[0] | d.bits[1]) == 0) continue;
    const std::size_t at = static_cast<std::size_t>(y) * kPictureWidth;
    const Changed changed = ComposeWords(graphics + at, text + at, out + at, d.bits,
                                         text_ink[y].bits);
    d.bits[0] = 0;
    d.bits[1] = 0;
    if (changed.first < changed.last) damage.Add(y, changed.first, changed.last);
  }
}

}  // namespace screen
