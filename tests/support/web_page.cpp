// The page's backend and its text for readers, built natively over the fake
// page: their JavaScript and the browser's runtime calls are answered here.
#include "tests/support/web_page.h"

#include <algorithm>
#include <cstring>
#include <stdexcept>

#include "screen/web/text_page.cpp"
#include "screen/web/web_backend.cpp"

namespace web_page {
namespace {
Page the_page;
// A lesson whose clock runs this far is stuck in its waits.
constexpr double kGiveUpMs = 1.0e7;
}  // namespace

Page& page() { return the_page; }

// Assigns over the one object, so references already obtained from page() stay valid and see the
// new state.
void Reset() { the_page = Page{}; }

// Moves the clock to `end`, running on the way each event due by then, in time order. With
// `input_ends` a wake stops it early: a wait from 100 to 150 woken by an event at 120 returns with
// the clock at 120.
void Page::RunUntil(double end, bool input_ends) {
  waiting = input_ends;
  woken = false;
  while (!events.empty() && events.begin()->first <= end) {
    auto what = std::move(events.begin()->second);
    // An event already overdue runs at the present time; the clock never goes back.
    now = std::max(now, events.begin()->first);
    // Removed before it is called, so the event may itself queue others, even earlier ones,
    // without the wrong entry being erased.
    events.erase(events.begin());
    what();
    if (woken) {
      end = now;
      break;
    }
  }
  waiting = false;
  now = std::max(now, end);
  if (now > kGiveUpMs) throw std::runtime_error("the lesson's clock ran past its end");
}

}  // namespace web_page

double emscripten_get_now() { return web_page::page().now; }

void emscripten_sleep(unsigned int ms) {
  web_page::Page& p = web_page::page();
  const double at = p.now;
  // Input events still run during a sleep, but `false` keeps them from shortening it. With a least
  // timeout of 4, a sleep of 1 advances the clock by 4, while the log keeps the 1 asked for.
  p.RunUntil(at + std::max(static_cast<double>(ms), p.least_timeout_ms), false);
  p.sleeps.push_back({at, p.now, static_cast<int>(ms), false});
}

EMSCRIPTEN_RESULT emscripten_set_canvas_element_size(const char*, int width, int height) {
  web_page::Page& p = web_page::page();
  // A canvas given a size is blank.
  p.canvas_width = width;
  p.canvas_height = height;
  p.canvas.assign(static_cast<std::size_t>(width) * static_cast<std::size_t>(height), 0);
  return EMSCRIPTEN_RESULT_SUCCESS;
}

namespace screen {
namespace {

void web_put_picture(const char*, const std::uint8_t* rgba, int width, int height, int x, int y,
                     int w, int h, int first) {
  web_page::Page& p = web_page::page();
  if (width != p.canvas_width || height != p.canvas_height) {
    throw std::logic_error("a picture put at a size the canvas does not have");
  }
  if (x < 0 || y < 0 || w <= 0 || h <= 0 || x + w > width || y + h > height) {
    throw std::logic_error("a put outside the canvas");
  }
  p.puts.push_back({p.now, x, y, w, h, first != 0});
  if (first != 0) ++p.first_pictures;
  for (int row = y; row < y + h; ++row) {
    const std::size_t at = static_cast<std::size_t>(row) * static_cast<std::size_t>(width) +
                           static_cast<std::size_t>(x);
    // `rgba` holds the whole picture, so source and canvas share one offset: at width 640, x 8, y
    // 2 it is pixel 1288, byte 5152.
    std::memcpy(&p.canvas[at], rgba + at * 4, static_cast<std::size_t>(w) * 4);
  }
}

void web_wait_for_input(int ms) {
  web_page::Page& p = web_page::page();
  const double at = p.now;
  p.RunUntil(at + ms, true);
  p.sleeps.push_back({at, p.now, ms, true});
}

void web_wake() {
  web_page::Page& p = web_page::page();
  ++p.wakes;
  // Counted above in any case, but a wake outside an input wait is not remembered for the next
  // one.
  if (p.waiting) p.woken = true;
}

void web_text_row(int row, const char* utf8) {
  web_page::Page& p = web_page::page();
  if (row < 0 || row >= static_cast<int>(p.reader.size())) return;
  p.reader[static_cast<std::size_t>(row)] = utf8;
  p.reader_rows.emplace_back(row, utf8);
}

}  // namespace
}  // namespace screen
