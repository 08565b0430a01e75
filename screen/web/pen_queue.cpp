#include "screen/web/pen_queue.h"

namespace screen {

void PenQueue::Move(long x, long y) {
  // Only the last place counts until something else happens there.
  if (!events_.empty() && !events_.back().button) {
    events_.back() = {false, x, y};
    return;
  }
  events_.push_back({false, x, y});
}

void PenQueue::Button(bool down) {
  if (down == down_) return;
  down_ = down;
  if (buttons_ >= kMaxButtons) {
    // Changes alternate, so this one undoes the last queued one: drop both,
    // and the button still ends in this event's state.
    for (std::size_t i = events_.size(); i-- > 0;) {
      if (!events_[i].button) continue;
      events_.erase(events_.begin() + static_cast<std::ptrdiff_t>(i));
      --buttons_;
      // Moves that met where it was: only the later place counts.
      if (i > 0 && i < events_.size() && !events_[i - 1].button && !events_[i].button) {
        events_.erase(events_.begin() + static_cast<std::ptrdiff_t>(i - 1));
      }
      break;
    }
    return;
  }
  ++buttons_;
  events_.push_back({true, down ? 1 : 0});
}

void PenQueue::Deliver(Screen& screen) {
  bool first = true;
  while (!events_.empty()) {
    const Event e = events_.front();
    if (e.button && !first) break;  // a button change starts a pump...
    if (e.button) {
      screen.SetButton(0, e.a != 0);
      --buttons_;
    } else {
      screen.SetPointer(e.a, e.b);
    }
    events_.pop_front();
    first = false;
    if (e.button) break;  // ...and ends it
  }
}

}  // namespace screen
