// In-process figures: one loop pass without a key, one redraw of each
// figure, one morph frame, one pen dot, and the memory after thousands of
// round trips between the two lessons.
#include <benchmark/benchmark.h>

#include <fstream>
#include <string>

#include "lesson/lesson.h"
#include "screen/keys.h"

namespace {

using lesson::Routine;

// A backend with nothing to deliver and nowhere to show: what is left is the
// lesson's own work and the runtime's drawing.
class Quiet : public screen::Backend {
 public:
  void Pump(screen::Screen&, screen::Wait) override {}
  bool Show(const screen::Frame&) override { return true; }
};

struct Bench {
  Quiet backend;
  screen::Screen screen{backend};
  lesson::Lesson lesson{screen};
  Routine next = Routine::kProgramStart;

  Bench() { RunUntil(Routine::kTriangleLoop); }
  // Steps until the lesson is about to run `r` with no key waiting.
  void RunUntil(Routine r) {
    do next = lesson.Step(next);
    while (next != r || screen.keys_waiting() > 0);
  }
  void Keys(const std::string& keys, Routine until) {
    for (char c : keys) screen.PushKey(c);
    RunUntil(until);
  }
};

long ResidentKb() {
  std::ifstream status("/proc/self/status");
  std::string key;
  long value = 0;
  while (status >> key) {
    if (key == "VmRSS:") {
      status >> value;
      return value;
    }
  }
  return -1;
}

void BM_PassWithoutKey(benchmark::State& state) {
  Bench b;
  for (auto _ : state) b.next = b.lesson.Step(Routine::kTriangleLoop);
}
BENCHMARK(BM_PassWithoutKey);

void BM_TriangleRedraw(benchmark::State& state) {
  Bench b;
  for (auto _ : state) {
    b.screen.PushKey(screen::kRightCode);
    b.next = b.lesson.Step(Routine::kTriangleLoop);
  }
}
BENCHMARK(BM_TriangleRedraw);

void BM_MorphFrame(benchmark::State& state) {
  Bench b;
  b.Keys("++++++", Routine::kMorph);  // step 15
  for (auto _ : state) {
    b.screen.PushKey('x');  // a key without meaning: the same frame again
    b.next = b.lesson.Step(Routine::kMorph);
  }
}
BENCHMARK(BM_MorphFrame);

void BM_SquareRedraw(benchmark::State& state) {
  Bench b;
  b.Keys(std::string(11, '+'), Routine::kSquareLesson);
  for (auto _ : state) {
    b.screen.PushKey(screen::kRightCode);
    b.next = b.lesson.Step(Routine::kSquareLesson);
    b.next = b.lesson.Step(b.next);  // SquareLabels
  }
}
BENCHMARK(BM_SquareRedraw);

void BM_PenDot(benchmark::State& state) {
  Bench b;
  b.screen.SetPointer(320, 300);
  for (auto _ : state) b.lesson.MarkerDot();
}
BENCHMARK(BM_PenDot);

void BM_RoundTrips(benchmark::State& state) {
  Bench b;
  const std::string there(11, '+');
  const std::string back(12, '-');
  long before = 0;
  long after = 0;
  for (auto _ : state) {
    before = ResidentKb();
    for (int i = 0; i < 10000; ++i) {
      b.Keys(there, Routine::kSquareLesson);
      b.Keys(back, Routine::kTriangleLoop);
    }
    after = ResidentKb();
  }
  // A label, not counters: counters print rounded to thousands.
  state.SetLabel("10000 trips, rss_before_kB=" + std::to_string(before) +
                 " rss_after_kB=" + std::to_string(after));
}
BENCHMARK(BM_RoundTrips)->Iterations(1)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
