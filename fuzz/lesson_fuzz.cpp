// Drives the whole lesson headless from arbitrary bytes and checks, after
// every routine, that the lesson numbers, the key queue, the text position
// and the stack stay where the program relies on them being.
//
// The input is a string of operations, each an opcode byte (taken modulo
// kOps) and its arguments; bytes missing at the end read as zero.
//   0 Type      n = b & 15, then n raw bytes (any UTF-8, malformed or empty)
//   1 Keys      n = b & 31, then n bytes, each typed alone
//   2 Press     b: arrow b & 3, repeated (b >> 2 & 15) + 1 times
//   3 Idle      b: (b & 63) + 1 passes
//   4 Move      two int16 (little endian): inside the pointer's range
//   5 Move      two int64: far beyond it
//   6 MoveInWindow  two int32
//   7 Resize    two int32 (zero and negative sizes included)
//   8 Button    b: button (b >> 1) - 1 (so -1, 0, 1 and others), down b & 1
//   9 Close
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>

#include "lesson/lesson.h"
#include "screen/headless.h"
#include "screen/keys.h"

namespace {

using lesson::Routine;

constexpr int kOps = 10;
// Keys and idle passes each take one pass of a lesson loop; capping them
// keeps one run short. Pointer and window events cost nothing and are not
// capped.
constexpr int kMaxPasses = 4096;
// Every loop pass reads one scripted event, so a run that takes this many
// routines has stopped reading its script.
constexpr int kMaxSteps = 200000;
// How far below the first pump's frame any later pump may run.
constexpr std::uintptr_t kStackSlack = 64 * 1024;

class Reader {
 public:
  Reader(const std::uint8_t* data, std::size_t size) : data_(data), size_(size) {}
  bool empty() const { return pos_ >= size_; }
  std::uint8_t Byte() { return pos_ < size_ ? data_[pos_++] : 0; }
  std::uint64_t Bits(int bytes) {
    std::uint64_t v = 0;
    for (int i = 0; i < bytes; ++i) v |= std::uint64_t{Byte()} << (8 * i);
    return v;
  }
  std::int16_t I16() { return static_cast<std::int16_t>(Bits(2)); }
  std::int32_t I32() { return static_cast<std::int32_t>(Bits(4)); }
  std::int64_t I64() { return static_cast<std::int64_t>(Bits(8)); }
  std::string Bytes(std::size_t n) {
    std::string s;
    for (std::size_t i = 0; i < n; ++i) s.push_back(static_cast<char>(Byte()));
    return s;
  }

 private:
  const std::uint8_t* data_;
  std::size_t size_;
  std::size_t pos_ = 0;
};

void Decode(Reader& in, screen::Headless& script) {
  int passes = 0;
  while (!in.empty() && passes < kMaxPasses) {
    switch (in.Byte() % kOps) {
      case 0: {
        const std::size_t n = in.Byte() & 15;
        script.Type(in.Bytes(n));
        ++passes;
        break;
      }
      case 1: {
        const std::string keys = in.Bytes(in.Byte() & 31);
        script.Keys(keys);
        passes += static_cast<int>(keys.size());
        break;
      }
      case 2: {
        const std::uint8_t b = in.Byte();
        const int times = ((b >> 2) & 15) + 1;
        script.Press(static_cast<screen::Arrow>(b & 3), times);
        passes += times;
        break;
      }
      case 3: {
        const int n = (in.Byte() & 63) + 1;
        script.Idle(n);
        passes += n;
        break;
      }
      case 4: {
        const long x = in.I16();
        script.Move(x, in.I16());
        break;
      }
      case 5: {
        const auto x = static_cast<long>(in.I64());
        script.Move(x, static_cast<long>(in.I64()));
        break;
      }
      case 6: {
        const int x = in.I32();
        script.MoveInWindow(x, in.I32());
        break;
      }
      case 7: {
        const int w = in.I32();
        script.Resize(w, in.I32());
        break;
      }
      case 8: {
        const std::uint8_t b = in.Byte();
        script.Button((b >> 1) - 1, (b & 1) != 0);
        break;
      }
      default: script.Close(); break;
    }
  }
}

struct Rig {
  screen::Headless input;
  screen::Screen screen{input};
  lesson::Lesson lesson{screen};
};

[[noreturn]] void Broken(const char* what, int step, Routine ran, Routine next) {
  std::fprintf(stderr, "lesson_fuzz: %s after step %d (ran routine %d, next %d)\n",
               what, step, static_cast<int>(ran), static_cast<int>(next));
  std::abort();
}

bool Flag(lesson::Number n) { return n.value() == 0.0f || n.value() == 1.0f; }

void Check(const Rig& rig, bool set_up, std::uintptr_t first_frame, int step,
           Routine ran, Routine next) {
  const lesson::State& s = rig.lesson.state();
  const auto fail = [&](const char* what) { Broken(what, step, ran, next); };
  if (set_up) {
    if (!(s.IROIRO.value() >= 1 && s.IROIRO.value() <= 7)) fail("pen colour IROIRO outside 1..7");
    if (!(s.HANKEI.value() >= 1 && s.HANKEI.value() <= s.HAN.value())) {
      fail("pen radius HANKEI outside 1..HAN");
    }
  }
  if (!Flag(s.AA) || !Flag(s.SS) || !Flag(s.DD) || !Flag(s.TT)) {
    fail("a display switch (AA, SS, DD, TT) is neither 0 nor 1");
  }
  if (next == Routine::kTriangleLoop || next == Routine::kSquareLesson) {
    // Stored as floats: the sum, stored as the lesson would store it.
    const float sum = s.PP.value() + s.PP2.value();
    if (s.PP1.value() != sum) fail("PP1 differs from PP + PP2 in a lesson loop");
  }
  const int keys = rig.screen.keys_waiting();
  if (keys < 0 || keys > screen::Screen::kKeyQueue) fail("key queue count out of range");
  // The position may rest just past the last column, or on the one row
  // below the grid where text is dropped.
  const int column = rig.screen.column(), row = rig.screen.row();
  if (column < 0 || column > screen::kColumns || row < 0 || row > screen::kRows) {
    fail("text position outside the grid");
  }
  const std::uintptr_t deepest = rig.input.deepest_frame();
  if (first_frame != UINTPTR_MAX && deepest + kStackSlack < first_frame) {
    fail("the stack grew: a routine nests instead of handing on");
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  // The picture is large: keep it off the stack.
  auto rig = std::make_unique<Rig>();
  Reader in(data, size);
  Decode(in, rig->input);

  bool set_up = false;
  std::uintptr_t first_frame = UINTPTR_MAX;
  Routine r = Routine::kProgramStart;
  try {
    for (int step = 0;; ++step) {
      if (step == kMaxSteps) Broken("the lesson stopped reading its script", step, r, r);
      const Routine ran = r;
      r = rig->lesson.Step(r);
      if (ran == Routine::kTriangleLesson) set_up = true;
      if (first_frame == UINTPTR_MAX) first_frame = rig->input.deepest_frame();
      Check(*rig, set_up, first_frame, step, ran, r);
    }
  } catch (const screen::ProgramEnd&) {
    // Every way the program ends is fine here: the "1" key, a closed
    // window, or the script running out.
  }
  return 0;
}
