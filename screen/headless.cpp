/*
 * Plays a queue of scripted input into a screen and keeps count of what the screen shows in
 * return. The builder methods append events and return the object, so calls can be chained; Pump
 * later takes events from the front in the same order. Show records the latest picture, and
 * Starved ends the program once a pump has found the queue empty.
 */
#include "screen/headless.h"

#include <cstdint>

namespace screen {

Headless& Headless::Type(std::string utf8) {
  script_.push_back({Kind::kText, std::move(utf8)});
  return *this;
}

Headless& Headless::Keys(std::string_view ascii) {
  // One event per character, so each key gets a pump of its own.
  for (char c : ascii) Type(std::string(1, c));
  return *this;
}

Headless& Headless::Press(Arrow arrow, int times) {
  for (int i = 0; i < times; ++i) {
    script_.push_back({Kind::kCode, {}, ArrowCode(arrow)});
  }
  return *this;
}

Headless& Headless::Idle(int passes) {
  for (int i = 0; i < passes; ++i) script_.push_back({Kind::kIdle, {}});
  return *this;
}

Headless& Headless::Move(long x, long y) {
  script_.push_back({Kind::kMove, {}, x, y});
  return *this;
}

Headless& Headless::MoveInWindow(int x, int y) {
  script_.push_back({Kind::kWindowMove, {}, x, y});
  return *this;
}

Headless& Headless::Resize(int width, int height) {
  script_.push_back({Kind::kResize, {}, width, height});
  return *this;
}

Headless& Headless::Button(int button, bool down) {
  script_.push_back({Kind::kButton, {}, button, down ? 1 : 0});
  return *this;
}

Headless& Headless::Close() {
  script_.push_back({Kind::kClose, {}});
  return *this;
}

void Headless::Pump(Screen& screen, Wait) {
  ++pumps_;
  const auto frame = reinterpret_cast<std::uintptr_t>(__builtin_frame_address(0));
  if (frame < deepest_frame_) deepest_frame_ = frame;
  // Noted before any event is taken, so the pump that delivers the last key does not count as
  // drained. With 'a' alone queued, the first pump delivers it and only the second sets this.
  drained_ = script_.empty();
  // Pointer and window events apply at once; a key or an idle pass ends the
  // pump, and keys wait while the lesson has not read the last one.
  while (!script_.empty()) {
    Event& e = script_.front();
    const bool consumes = e.kind == Kind::kText || e.kind == Kind::kCode || e.kind == Kind::kIdle;
    // The event stays at the front of the queue and is tried again at the next pump.
    if (consumes && screen.keys_waiting() > 0) return;
    switch (e.kind) {
      case Kind::kText: screen.PushText(e.text); break;
      case Kind::kCode: screen.PushKey(static_cast<char>(e.a)); break;
      case Kind::kIdle: break;
      case Kind::kMove: screen.SetPointer(e.a, e.b); break;
      case Kind::kWindowMove:
        // Converted when played, not when queued, so a Resize earlier in the script decides the
        // mapping.
        screen.SetPointer(viewport_.PictureX(static_cast<int>(e.a)),
                          viewport_.PictureY(static_cast<int>(e.b)));
        break;
      case Kind::kResize:
        viewport_ = Viewport::Fit(static_cast<int>(e.a), static_cast<int>(e.b));
        break;
      case Kind::kButton: screen.SetButton(static_cast<int>(e.a), e.b != 0); break;
      case Kind::kClose: screen.RequestClose(); break;
    }
    script_.pop_front();
    if (consumes) return;
  }
}

void Headless::Show(const Frame& frame, std::span<const Rect> changed) {
  for (const Rect& r : changed) {
    ++rects_sent_;
    pixels_sent_ += static_cast<std::uint64_t>(r.Width()) * static_cast<std::uint64_t>(r.Height());
  }
  // Only the address is kept, so the frame must outlive later calls to shown().
  shown_ = &frame;
  ++shows_;
  if (on_show) on_show(frame);
}

const Frame& Headless::shown() const {
  // Static, so the returned reference stays valid.
  static const Frame blank{};
  return shown_ != nullptr ? *shown_ : blank;
}

void Headless::Starved() {
  // The second test spares events queued since the last pump.
  if (drained_ && script_.empty()) throw ProgramEnd(ProgramEnd::Why::kScriptDone);
}

}  // namespace screen
