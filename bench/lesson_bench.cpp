// In-process figures: one loop pass without a key, one redraw of each
// figure, one morph frame, one pen dot, the memory after thousands of round
// trips between the two lessons, and what showing a picture costs: composing
// the text layer over the graphics, and scaling what changed to the window.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <fstream>
#include <memory>
#include <span>
#include <string>
#include <vector>

#include "lesson/lesson.h"
#include "screen/keys.h"
#include "screen/present.h"
#include "screen/scaler.h"

namespace {

using lesson::Routine;

// A backend with nothing to deliver and nowhere to show: what is left is the
// lesson's own work and the runtime's drawing.
class Quiet : public screen::Backend {
 public:
  void Pump(screen::Screen&, screen::Wait) override {}
  void Show(const screen::Frame&, std::span<const screen::Rect>) override {}
};

// A backend that does what the window's does with a picture, into memory:
// the rectangles the screen sends, drawn by the renderer into a
// window-sized buffer. It shows every picture (no frame pacing).
class Presenting : public screen::Backend {
 public:
  Presenting(int w, int h)
      : pixels_(static_cast<std::size_t>(w) * static_cast<std::size_t>(h)), w_(w) {
    renderer_.Configure(w, h, 16, 8, 0, 0xFF000000u);
  }
  void Pump(screen::Screen&, screen::Wait) override {}
  void Show(const screen::Frame& frame, std::span<const screen::Rect> changed) override {
    renderer_.Draw(frame, changed, pixels_.data(), w_ * 4, written_);
    for (const screen::Rect& o : written_) area_ += o.Width() * o.Height();
    rects_ += static_cast<long long>(changed.size());
  }
  long long area() const { return area_; }
  long long rects() const { return rects_; }

 private:
  screen::Renderer renderer_;
  std::vector<screen::Rect> written_;
  std::vector<std::uint32_t> pixels_;
  int w_;
  long long area_ = 0;
  long long rects_ = 0;
};

template <class B = Quiet>
struct BenchWith {
  template <class... Args>
  explicit BenchWith(Args... args) : backend(args...) {
    RunUntil(Routine::kTriangleLoop);
  }
  B backend;
  screen::Screen screen{backend};
  lesson::Lesson lesson{screen};
  Routine next = Routine::kProgramStart;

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

using Bench = BenchWith<>;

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

// Composing the shown picture after a redraw that changed every row of the
// figure area (the most an arrow key's redraw can change): the text layer
// over the graphics in each changed row. The picture is the lesson's own,
// its text rows included.
void BM_ComposeAfterRedraw(benchmark::State& state) {
  const Bench b;
  auto picture = std::make_unique<screen::Picture>(b.screen.picture());
  screen::Frame frame;
  screen::Damage damage;
  picture->ComposeInto(frame, damage);
  int turn = 0;
  for (auto _ : state) {
    state.PauseTiming();
    picture->Box(0, 70, 639, 399, ++turn % 2);  // every figure row changes
    state.ResumeTiming();
    picture->ComposeInto(frame, damage);
    benchmark::DoNotOptimize(frame.pixels.data());
  }
}
BENCHMARK(BM_ComposeAfterRedraw);

// One arrow key shown in a window of the given size: the redraw, Present
// (composing the text layer over it), the changes found against the picture
// shown before, and those scaled into the window's pixels. Less
// BM_TriangleRedraw, this is what presenting one picture costs.
void BM_TurnShownAt(benchmark::State& state) {
  BenchWith<Presenting> b(static_cast<int>(state.range(0)), static_cast<int>(state.range(1)));
  const long long area0 = b.backend.area();
  const long long rects0 = b.backend.rects();
  for (auto _ : state) {
    b.screen.PushKey(screen::kRightCode);
    b.next = b.lesson.Step(Routine::kTriangleLoop);
  }
  const auto per_key = [&](long long n) {
    return benchmark::Counter(static_cast<double>(n) / static_cast<double>(state.iterations()));
  };
  state.counters["px_per_key"] = per_key(b.backend.area() - area0);
  state.counters["rects_per_key"] = per_key(b.backend.rects() - rects0);
}
BENCHMARK(BM_TurnShownAt)->Args({1280, 890})->Args({1366, 768})->Args({3840, 2160});

// Scaling the lesson's starting picture into a 1366 x 768 window (the
// fractional zoom 1.73): the whole picture, as after a resize, and one
// changed rectangle of 40 x 20 picture pixels, about a label's size.
void BM_ScalerRender(benchmark::State& state) {
  const Bench b;
  const int w = static_cast<int>(state.range(0)), h = static_cast<int>(state.range(1));
  screen::Scaler scaler;
  scaler.Configure(w, h, 16, 8, 0, 0xFF000000u);
  std::vector<std::uint32_t> out(static_cast<std::size_t>(w) * static_cast<std::size_t>(h));
  const screen::Rect whole{0, 0, screen::kPictureWidth, screen::kPictureHeight};
  const screen::Rect label{400, 250, 440, 270};
  const screen::Rect r = state.range(2) != 0 ? whole : label;
  for (auto _ : state) {
    scaler.Render(b.screen.frame().Data(), r, out.data(), w * 4);
    benchmark::DoNotOptimize(out.data());
  }
}
BENCHMARK(BM_ScalerRender)
    ->ArgNames({"w", "h", "whole"})
    ->Args({1366, 768, 1})
    ->Args({1366, 768, 0})
    ->Args({3840, 2160, 1});

}  // namespace

BENCHMARK_MAIN();
