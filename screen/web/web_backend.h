// The lesson in a browser page: the picture on a <canvas> at the canvas's
// size in device pixels, through the shared scaler (whole zooms, or
// area-weighted fractional ones), only the changed rectangles copied; keys
// from the page's keydown events (emscripten/html5.h), mouse and touch from
// listeners of our own that keep fractions of a CSS pixel. The program is built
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
#include <memory>
#include <span>
#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

#include "screen/present.h"
#include "screen/scaler.h"
#include "screen/screen.h"
#include "screen/web/text_mirror.h"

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
  bool Ready() override;
  void Show(const Frame& frame, std::span<const Rect> changed) override;

  // A key by its KeyboardEvent.key name ("ArrowLeft", "a", "＋"). False for
  // keys the lesson never reads, which the page keeps for itself.
  bool Key(std::string_view key);
  // A keydown: its key, or, when an input method holds the key ("Process",
  // key code 229), its code ("Digit3", "KeyA", "NumpadAdd").
  bool KeyDown(std::string_view key, std::string_view code, bool shift, unsigned long key_code);
  // Pointer in client (CSS) pixels of the page, mapped onto the picture.
  void PointerAt(double client_x, double client_y);
  void Button(bool down);

  // The canvas's size in device pixels, from the page's layout; taken at
  // the next pump (the canvas is then drawn again whole).
  void Resize(int width, int height);

  // Pictures shown so far, copies of rectangles to the canvas, and the
  // picture the canvas shows.
  int shows() const { return shows_; }
  int puts() const { return puts_; }
  // nullptr before the first picture.
  const Frame* shown() const { return shown_; }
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
  void ApplySize();
  // Renders the whole shown picture and puts all of the canvas.
  void PutAll();
  // Copies output rectangle r of out_ onto the canvas.
  void Put(const Rect& r, bool first);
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
  Renderer renderer_;
  std::vector<Rect> written_;
  const Frame* shown_ = nullptr;  // the screen's frame, once shown
  std::unique_ptr<std::uint32_t[]> out_;  // the canvas's pixels, RGBA in memory
  int out_width_ = 0, out_height_ = 0;
  int want_width_ = 0, want_height_ = 0;
  int shows_ = 0;
  int puts_ = 0;
  double last_show_ = 0;
  double last_yield_ = 0;
  double tick_due_ = 0;
  bool button_down_ = false;
  // The printed text, as the page's text for a device's reader.
  TextMirror text_;
};

}  // namespace screen
