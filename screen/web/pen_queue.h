// The page's pen between two pumps: pointer moves and button changes, held
// until the lesson's next pump. A button change always starts a pump and
// ends it, so the lesson sees every press and release, and where the
// pointer was just before each, for at least one pass: a quick tap with the
// pen still leaves a dot. Keys do not wait here: they go straight into the
// screen's key queue.
//
// Bounded as the key queue is: pointer moves in a row merge into the last,
// and at most kMaxButtons button changes wait, so a script that sends a
// flood of events in one task costs a fixed amount of memory. Built for the
// page, and natively for its tests: nothing here knows about the browser.
#pragma once

#include <cstddef>
#include <deque>

#include "screen/screen.h"

namespace screen {

class PenQueue {
 public:
  static constexpr int kMaxButtons = 64;

  // The pointer at picture pixel (x, y).
  void Move(long x, long y);
  // The pen down or up; nothing when it is so already.
  void Button(bool down);
  // Hands the screen what waits: moves, up to and including the next button
  // change (one button change a pump).
  void Deliver(Screen& screen);

  bool empty() const { return events_.empty(); }
  std::size_t size() const { return events_.size(); }

 private:
  struct Event {
    bool button;
    long a = 0, b = 0;  // a move's x and y; a button change's down in a
  };
  std::deque<Event> events_;
  int buttons_ = 0;
  bool down_ = false;
};

}  // namespace screen
