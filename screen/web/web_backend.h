// The lesson in a browser page: the picture on a <canvas>, keys, mouse and
// touch from the page's events (emscripten/html5.h). The program is built
// with Asyncify, so Pump can hand the thread back to the browser and the
// lesson's blocking loops run as they are.
//
// Input is queued by the event callbacks and handed to the screen in Pump.
// A button change always starts a pump and ends it, so the lesson sees every
// press and release, and where the pointer was just before each, for at
// least one pass: a quick tap with the pen still leaves a dot.
//
// The queue is bounded as the desktop's is: at most Screen::kKeyQueue keys
// (more are dropped, as a full key queue drops them), pointer moves in a row
// merged into the last, and at most kMaxButtons button changes. A script
// that sends a flood of events in one task costs a fixed amount of memory.
#pragma once

#include <emscripten/html5.h>

#include <cstdint>
#include <deque>
#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

#include "screen/screen.h"

namespace screen {

class WebBackend : public Backend {
 public:
  // canvas: CSS selector of the page's canvas. Listens to the page's events
  // until destroyed.
  explicit WebBackend(std::string canvas);
  ~WebBackend() override;
  WebBackend(const WebBackend&) = delete;
  WebBackend& operator=(const WebBackend&) = delete;

  // The backend listening now, or nullptr: the page's on-screen keys reach
  // the lesson through it.
  static WebBackend* Current() { return current_; }

  void Pump(Screen& screen, Wait wait) override;
  bool Show(const Frame& frame) override;

  // A key by its KeyboardEvent.key name ("ArrowLeft", "a", "＋"). False for
  // keys the lesson never reads, which the page keeps for itself.
  bool Key(std::string_view key);
  // A keydown: its key, or, when an input method holds the key ("Process",
  // key code 229), its code ("Digit3", "KeyA", "NumpadAdd").
  bool KeyDown(std::string_view key, std::string_view code, bool shift, unsigned long key_code);
  // Pointer in client (CSS) pixels of the page, mapped onto the picture.
  void PointerAt(double client_x, double client_y);
  void Button(bool down);

  // Pictures put on the canvas so far.
  int shows() const { return shows_; }
  // Events waiting for the lesson's next pump.
  std::size_t queued() const { return events_.size(); }

  static constexpr int kMaxButtons = 64;

 private:
  enum class Kind { kKey, kMove, kButton };
  struct Event {
    Kind kind;
    long a = 0, b = 0;  // kKey: the character; kMove: x, y; kButton: down
  };
  void Queue(Event e);
  // Hands queued input to the screen.
  void Deliver(Screen& screen);
  // Hands the thread to the browser for about ms milliseconds (0: just
  // let it run what is pending).
  void Sleep(int ms);
  // Hands the thread to the browser until input comes, at most ms.
  void WaitForInput(int ms);

  static EM_BOOL OnKey(int type, const EmscriptenKeyboardEvent* e, void* self);

  static WebBackend* current_;

  std::string canvas_;
  std::deque<Event> events_;
  int queued_keys_ = 0;
  int queued_buttons_ = 0;
  std::vector<std::uint8_t> rgba_;
  int shows_ = 0;
  double last_show_ = 0;
  double last_yield_ = 0;
  double tick_due_ = 0;
  bool button_down_ = false;
};

}  // namespace screen
