// Soak run: the lesson headless for a long time, watching the resident
// memory and the deepest stack frame. Phase one works the pen in triangle
// mode (left button held, pointer moving, arrows repeating between idle
// passes); phase two goes triangle -> squares -> triangle over and over;
// phase three sizes the renderer a window draws through to a huge window
// and back. Exits 1 if memory grows by more than kMaxGrowthKiB from the
// first to the last chunk of a phase (the renderer's heap by more than
// kMaxHeapGrowth at the window's own size), if the stack gets deeper after
// a phase's first chunk, or if the lesson stops doing what the script asks.
//   soak [passes, default 1000000] [round trips, default 5000] [resizes, default 20]
#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <memory>
#include <string>
#if defined(__GLIBC__)
#include <malloc.h>
#endif

#include "lesson/lesson.h"
#include "screen/headless.h"
#include "screen/keys.h"
#include "screen/present.h"

namespace {

using lesson::Routine;
using screen::Arrow;
using Clock = std::chrono::steady_clock;

constexpr int kChunks = 10;
constexpr long kMaxGrowthKiB = 1024;
constexpr long kBatch = 1024;
// Bytes of heap the renderer may hold beyond its first level at the same
// size: what a huge window needed must be given back.
constexpr long kMaxHeapGrowth = 4096;

long ResidentKiB() {
  std::ifstream status("/proc/self/status");
  std::string line;
  while (std::getline(status, line)) {
    if (line.rfind("VmRSS:", 0) == 0) return std::strtol(line.c_str() + 6, nullptr, 10);
  }
  return -1;
}

struct Rig {
  screen::Headless input;
  screen::Screen screen{input};
  lesson::Lesson lesson{screen};
};

// Watches one phase: memory and stack after each chunk, against the first.
class Phase {
 public:
  Phase(const char* name, const char* unit, double unit_scale, std::uintptr_t base)
      : name_(name), scale_(unit_scale), base_(base) {
    std::printf("\n%-9s %5s %9s %9s %7s %10s %8s\n", "phase", "chunk", "done", "VmRSS KiB", "+KiB",
                unit, "stack B");
  }

  void Chunk(int index, long done, long units, Clock::duration took, const screen::Headless& input) {
    const long rss = ResidentKiB();
    const std::uintptr_t deepest = input.deepest_frame();
    if (index == 0) {
      first_rss_ = rss;
      first_deepest_ = deepest;
    }
    last_rss_ = rss;
    if (deepest != first_deepest_) stack_moved_ = true;
    const double each = std::chrono::duration<double>(took).count() * scale_ /
                        static_cast<double>(units);
    std::printf("%-9s %2d/%-2d %9ld %9ld %7ld %10.2f %8ld\n", name_, index + 1, kChunks, done, rss,
                rss - first_rss_, each, static_cast<long>(base_ - deepest));
    std::fflush(stdout);
  }

  bool Passed() const {
    bool ok = true;
    if (last_rss_ - first_rss_ > kMaxGrowthKiB) {
      std::printf("FAIL %s: resident memory grew by %ld KiB (bound %ld)\n", name_,
                  last_rss_ - first_rss_, kMaxGrowthKiB);
      ok = false;
    }
    if (stack_moved_) {
      std::printf("FAIL %s: the deepest stack frame changed after the first chunk\n", name_);
      ok = false;
    }
    return ok;
  }

 private:
  const char* name_;
  double scale_;
  std::uintptr_t base_;
  long first_rss_ = 0, last_rss_ = 0;
  std::uintptr_t first_deepest_ = 0;
  bool stack_moved_ = false;
};

[[noreturn]] void Wrong(const char* what, long at) {
  std::printf("FAIL: %s (at %ld)\n", what, at);
  std::exit(1);
}

// Into triangle mode: the set-up and one idle pass of the loop.
Routine Start(Rig& rig) {
  rig.input.Idle();
  Routine r = Routine::kProgramStart;
  while (r != Routine::kTriangleLoop) r = rig.lesson.Step(r);
  return rig.lesson.Step(r);
}

// Every pass the pointer moves; arrows come in runs of eight, as a held key
// repeats, each run followed by eight idle passes. Each pass of the loop
// reads exactly one scripted key or idle event, so a batch is done when the
// script is empty.
bool PenPhase(Rig& rig, long passes, std::uintptr_t base) {
  Phase phase("triangle", "us/pass", 1e6, base);
  rig.input.Button(0, true);
  Routine r = Start(rig);
  static constexpr Arrow kRuns[] = {Arrow::kRight, Arrow::kUp, Arrow::kLeft, Arrow::kDown};
  long turn = 0, hint = 0;  // net arrow presses, for what PP and PP2 must be
  long done = 0;
  for (int c = 0; c < kChunks; ++c) {
    const long n = passes / kChunks + (c < passes % kChunks ? 1 : 0);
    // Fed in small batches, so that the script's own memory stays small
    // and the same from chunk to chunk; only the passes are timed.
    Clock::duration took{};
    long steps = 0;
    for (long i = done; i < done + n;) {
      const long batch_end = std::min(done + n, i + kBatch);
      for (; i < batch_end; ++i) {
        rig.input.Move((i * 7) % screen::kPictureWidth, (i * 3) % screen::kPictureHeight);
        const long slot = i % 64;
        if (slot % 16 < 8) {
          const Arrow a = kRuns[slot / 16];
          rig.input.Press(a);
          turn += a == Arrow::kRight ? 1 : a == Arrow::kLeft ? -1 : 0;
          hint += a == Arrow::kUp ? 1 : a == Arrow::kDown ? -1 : 0;
          // Left and right start a fresh hint turn.
          if (a == Arrow::kRight || a == Arrow::kLeft) hint = 0;
        } else {
          rig.input.Idle();
        }
      }
      const auto t0 = Clock::now();
      for (long k = 0; !rig.input.done(); ++k) {
        if (k == kBatch) Wrong("the loop stopped reading its script", i);
        r = rig.lesson.Step(r);
        ++steps;
      }
      took += Clock::now() - t0;
    }
    if (steps != n) Wrong("a pass did not read exactly one scripted event", done);
    done += n;
    const auto& s = rig.lesson.state();
    if (r != Routine::kTriangleLoop) Wrong("left triangle mode", done);
    if (s.PP.value() != static_cast<float>(60 + 3 * turn) ||
        s.PP2.value() != static_cast<float>(3 * hint)) {
      Wrong("the arrows did not turn the figure as pressed", done);
    }
    phase.Chunk(c, done, n, took, rig.input);
  }
  rig.input.Button(0, false);
  return phase.Passed();
}

// 11 "+" reach square mode; "-" there goes back into the morph at step 30
// and 11 more pass step 0 into a fresh triangle mode, whose loop takes the
// closing idle pass.
bool RoundTripPhase(Rig& rig, long trips, std::uintptr_t base) {
  Phase phase("squares", "ms/trip", 1e3, base);
  Routine r = Routine::kTriangleLoop;
  long done = 0;
  for (int c = 0; c < kChunks; ++c) {
    const long n = trips / kChunks + (c < trips % kChunks ? 1 : 0);
    const auto t0 = Clock::now();
    for (long t = 0; t < n; ++t) {
      rig.input.Keys(std::string(11, '+')).Keys(std::string(12, '-')).Idle();
      bool squares = false, fresh = false;
      for (long steps = 0;; ++steps) {
        if (steps > 100000) Wrong("a round trip did not come back", done);
        const Routine ran = r;
        r = rig.lesson.Step(r);
        squares |= ran == Routine::kSquareLesson;
        fresh |= squares && ran == Routine::kTriangleLesson;
        if (fresh && ran == Routine::kTriangleLoop && rig.input.done()) break;
      }
      if (r != Routine::kTriangleLoop || rig.lesson.state().PP.value() != 60.0f) {
        Wrong("a round trip did not end in a fresh triangle mode", done);
      }
      ++done;
    }
    phase.Chunk(c, done, n, Clock::now() - t0, rig.input);
  }
  return phase.Passed();
}

// Heap in use, from the arena and in blocks of their own: -1 where the C
// library does not say.
long HeapInUse() {
#if defined(__GLIBC__)
  const auto m = ::mallinfo2();
  return static_cast<long>(m.uordblks + m.hblkhd);
#else
  return -1;
#endif
}

// The renderer sized to a window of 1280 x 890 and drawn, then to one of
// 8000 x 8000 and drawn whole, and back, `trips` times. Its heap at
// 1280 x 890 after each chunk is held against the first.
bool ResizePhase(const screen::Frame& frame, long trips) {
  constexpr int kWidth = 1280, kHeight = 890, kHuge = 8000;
  std::printf("\n%-9s %5s %9s %11s %7s %10s\n", "phase", "chunk", "done", "renderer B", "+B",
              "ms/trip");
  if (HeapInUse() < 0) {
    std::printf("resizes: the heap in use is not known here; skipped\n");
    return true;
  }
  // One output for every size, allocated before the first measure, so only
  // the renderer's own memory is counted; not zeroed, so not touched
  // before it is drawn.
  const std::unique_ptr<std::uint32_t[]> out(new std::uint32_t[std::size_t{kHuge} * kHuge]);
  const long outside = HeapInUse();
  screen::Renderer renderer;
  const auto at = [&](int w, int h) {
    renderer.Configure(w, h, 16, 8, 0, 0xFF000000u);
    renderer.DrawWhole(&frame, out.get(), w * 4);
  };
  at(kWidth, kHeight);
  const long first = HeapInUse() - outside;
  long last = first, done = 0;
  for (int c = 0; c < kChunks; ++c) {
    const long n = trips / kChunks + (c < trips % kChunks ? 1 : 0);
    const auto t0 = Clock::now();
    for (long t = 0; t < n; ++t) {
      at(kHuge, kHuge);
      at(kWidth, kHeight);
    }
    const double ms = std::chrono::duration<double, std::milli>(Clock::now() - t0).count();
    done += n;
    last = HeapInUse() - outside;
    std::printf("%-9s %2d/%-2d %9ld %11ld %7ld %10.2f\n", "resizes", c + 1, kChunks, done, last,
                last - first, n > 0 ? ms / static_cast<double>(n) : 0.0);
    std::fflush(stdout);
  }
  if (last - first > kMaxHeapGrowth) {
    std::printf("FAIL resizes: the renderer's heap at %d x %d grew by %ld bytes (bound %ld)\n",
                kWidth, kHeight, last - first, kMaxHeapGrowth);
    return false;
  }
  return true;
}

long Arg(int argc, char** argv, int i, long fallback) {
  if (argc <= i) return fallback;
  const long v = std::strtol(argv[i], nullptr, 10);
  if (v < kChunks) {
    std::fprintf(stderr, "soak: counts below %d make no chunks\n", kChunks);
    std::exit(2);
  }
  return v;
}

}  // namespace

int main(int argc, char** argv) {
  const long passes = Arg(argc, argv, 1, 1000000);
  const long trips = Arg(argc, argv, 2, 5000);
  const long resizes = Arg(argc, argv, 3, 20);
  // Stack depths print as bytes below this frame.
  const auto base = reinterpret_cast<std::uintptr_t>(__builtin_frame_address(0));
  auto rig = std::make_unique<Rig>();  // the picture is large: not on the stack
  try {
    const bool pen = PenPhase(*rig, passes, base);
    const bool trip = RoundTripPhase(*rig, trips, base);
    const bool resize = ResizePhase(rig->screen.frame(), resizes);
    if (!pen || !trip || !resize) return 1;
  } catch (const screen::ProgramEnd& e) {
    std::printf("FAIL: the program ended: %s\n", e.what());
    return 1;
  }
  std::printf("\nsoak: passed\n");
  return 0;
}
