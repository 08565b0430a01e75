// A fake browser page for the page's backend (screen/web/web_backend.cpp and
// text_page.cpp, built natively against tests/support/web_fake): a clock
// that moves only while the lesson sleeps, the canvas as the page would show
// it, the reader's paragraphs, and page events (keys, the pointer, a new
// canvas size) that run at their time while the lesson sleeps, as the
// browser runs them while the lesson's thread is handed back to it.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <map>
#include <string>
#include <vector>

namespace web_page {

struct Put {
  double at;
  int x, y, w, h;
  bool first;
};

struct Sleep {
  double at;       // when it began
  double ended;    // when the lesson ran again
  int ms;          // what it asked for
  bool for_input;  // a wait that input ends, else a timer
};

struct Page {
  double now = 0;  // milliseconds
  // The browser runs a timer no sooner than this after it is set.
  double least_timeout_ms = 4;
  // The canvas: its size, and its pixels as put (RGBA words, 0 where
  // nothing was put since it got its size).
  int canvas_width = 0, canvas_height = 0;
  std::vector<std::uint32_t> canvas;
  std::vector<Put> puts;
  int first_pictures = 0;  // puts that announced the first picture
  // The reader's paragraphs, one per text row (hidden when empty), and
  // every row handed over, in order.
  std::array<std::string, 24> reader{};
  std::vector<std::pair<int, std::string>> reader_rows;
  std::vector<Sleep> sleeps;
  int wakes = 0;

  // Runs `what` when the clock reaches `at` (in a sleep of the lesson).
  void At(double at, std::function<void()> what) { events.emplace(at, std::move(what)); }
  // Runs the events due by `end` and moves the clock there; a wait that
  // input ends stops at the event that woke it.
  void RunUntil(double end, bool input_ends);
  // The pixel the canvas shows at (x, y).
  std::uint32_t CanvasAt(int x, int y) const {
    return canvas[static_cast<std::size_t>(y) * static_cast<std::size_t>(canvas_width) +
                  static_cast<std::size_t>(x)];
  }

  std::multimap<double, std::function<void()>> events;
  bool waiting = false, woken = false;
};

// The one page, as a fresh one after Reset.
Page& page();
void Reset();

}  // namespace web_page

// What the page calls (screen/web/web_backend.cpp).
extern "C" {
int web_key_down(const char* key, const char* code, int shift, unsigned long key_code);
void web_pointer_at(double x, double y);
void web_button(int down);
double web_fit(int width, int height);
void web_output_size(int width, int height);
const std::uint8_t* web_shown_picture();
int web_canvas_puts();
int web_queued_events();
}
