// The lesson in a browser page: the picture on a <canvas> at the canvas's
// size in device pixels, through the shared renderer (whole zooms, or
// area-weighted fractional ones), only the changed rectangles copied. The
// page (web/site/page.js) listens to the keys, the pointer and the canvas's
// size and calls the functions exported at the end of web_backend.cpp; keys
// go straight into the screen's key queue, the pen through a PenQueue. The
// program is built with Asyncify, so Pump can hand the thread back to the
// browser and the lesson's blocking loops run as they are.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "screen/present.h"
#include "screen/screen.h"
#include "screen/web/pen_queue.h"
#include "screen/web/text_mirror.h"

namespace screen {

class WebBackend : public Backend {
 public:
  // canvas: CSS selector of the page's canvas, drawn at the size the page
  // last gave (web_output_size) until it gives another.
  explicit WebBackend(std::string canvas);
  ~WebBackend() override;
  WebBackend(const WebBackend&) = delete;
  WebBackend& operator=(const WebBackend&) = delete;

  // The backend of the running lesson, or nullptr: the page's input
  // reaches the lesson through it.
  static WebBackend* Current() { return current_; }
  // The screen the page's keys go to; until then they are dropped.
  void Attach(Screen& screen) { screen_ = &screen; }

  void Pump(Screen& screen, Wait wait) override;
  bool Ready() override;
  void Show(const Frame& frame, std::span<const Rect> changed) override;

  // A key for the lesson, or nothing. False for nothing: the page keeps
  // the key for itself.
  bool Key(std::optional<char> key);
  // The pointer at canvas pixel (x, y), mapped onto the picture as it is
  // drawn there.
  void PointerAt(double x, double y);
  void Button(bool down);
  // The canvas's size in device pixels, from the page's layout; taken at
  // the next pump (the canvas is then drawn again whole).
  void Resize(int width, int height);

  // The screen's frame, which the canvas shows (or is about to, within a
  // display frame; nullptr before a screen is attached), copies of
  // rectangles to the canvas so far, and the input waiting for the lesson
  // (keys in the screen's queue, and the pen's moves and changes).
  const Frame* shown() const { return screen_ != nullptr ? &screen_->frame() : shown_; }
  int puts() const { return puts_; }
  std::size_t queued() const;

 private:
  void ApplySize();
  // Draws the whole canvas (bars too) and puts all of it.
  void PutAll();
  // Copies output rectangle r of out_ onto the canvas.
  void Put(const Rect& r, bool first);
  // Hands the thread to the browser for about ms milliseconds (0: just
  // let it run what is pending).
  void Sleep(int ms);
  // Hands the thread to the browser until input comes, at most ms.
  void WaitForInput(int ms);

  static WebBackend* current_;

  std::string canvas_;
  Screen* screen_ = nullptr;
  PenQueue pen_;
  Renderer renderer_;
  const Frame* shown_ = nullptr;          // the screen's frame, once one was shown
  std::unique_ptr<std::uint32_t[]> out_;  // the canvas's pixels, RGBA in memory
  std::vector<Rect> written_;
  int out_width_ = 0, out_height_ = 0;
  int shows_ = 0;
  // The printed text, as the page's text for a device's reader.
  TextMirror text_;
  int puts_ = 0;
  double last_show_ = 0;
  double last_yield_ = 0;
  double tick_due_ = 0;
};

}  // namespace screen
