// A backend with no window: it plays a script of input, one key (or one
// idle pass) per event pump, and ends the program with kScriptDone once the
// lesson asks for a key after the script ran out. Tests and benchmarks drive
// the lesson through it and read the picture.
#pragma once

#include <cstdint>
#include <deque>
#include <functional>
#include <string>

#include "screen/keys.h"
#include "screen/screen.h"
#include "screen/viewport.h"

namespace screen {

class Headless : public Backend {
 public:
  // Typed text: a character, as a window would deliver it (through the same
  // key mapping, so "Ａ" gives "A" and "あ" gives nothing).
  Headless& Type(std::string utf8);
  // Each character of an ASCII string typed in turn.
  Headless& Keys(std::string_view ascii);
  Headless& Press(Arrow arrow, int times = 1);
  // Passes with nothing typed.
  Headless& Idle(int passes = 1);
  // Pointer in picture pixels (the units MousePosition reports).
  Headless& Move(long x, long y);
  // Pointer in window pixels of a window of the current size.
  Headless& MoveInWindow(int x, int y);
  Headless& Resize(int width, int height);
  Headless& Button(int button, bool down);
  Headless& Close();

  bool done() const { return script_.empty(); }
  int shows() const { return shows_; }
  // What the screen sent so far: the changed rectangles of every picture
  // shown (the first one whole) and their pixels.
  std::uint64_t rects_sent() const { return rects_sent_; }
  std::uint64_t pixels_sent() const { return pixels_sent_; }
  // The last picture shown: the screen's frame, blank before the first.
  const Frame& shown() const;
  // Called with every picture shown.
  std::function<void(const Frame&)> on_show;
  std::uint64_t pumps() const { return pumps_; }
  const Viewport& viewport() const { return viewport_; }
  // The deepest stack frame any pump ran in: a lesson that nests its
  // routines instead of handing control on shows it growing.
  std::uintptr_t deepest_frame() const { return deepest_frame_; }

  void Pump(Screen& screen, Wait wait) override;
  void Show(const Frame& frame, std::span<const Rect> changed) override;
  void Starved() override;

 private:
  enum class Kind { kText, kCode, kIdle, kMove, kWindowMove, kResize, kButton, kClose };
  struct Event {
    Kind kind;
    std::string text;
    long a = 0, b = 0;
  };
  std::deque<Event> script_;
  Viewport viewport_ = Viewport::Fit(kPictureWidth, kPictureHeight);
  bool drained_ = false;
  int shows_ = 0;
  const Frame* shown_ = nullptr;
  std::uint64_t rects_sent_ = 0;
  std::uint64_t pixels_sent_ = 0;
  std::uint64_t pumps_ = 0;
  std::uintptr_t deepest_frame_ = UINTPTR_MAX;
};

}  // namespace screen
