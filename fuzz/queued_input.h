// A backend for the fuzz target that plays decoded input in batches: each
// pump hands the screen one whole batch at once, however many keys the queue
// already holds, so keys pile up while the lesson draws or pauses, overflow
// the queue, and arrive with pointer and button changes in between. It
// checks the queue against a model of it on every pump, and that nothing
// pumps after a close.
#pragma once

#include <cstdint>
#include <deque>
#include <functional>
#include <span>
#include <string>
#include <vector>

#include "fuzz/reader.h"
#include "screen/screen.h"
#include "screen/viewport.h"

namespace fuzz {

class QueuedInput : public screen::Backend {
 public:
  // The input is a string of operations, each an opcode byte (modulo 11)
  // and its arguments; a batch ends at each Idle.
  //   0 Type      n = b & 15, then n raw bytes (any UTF-8, malformed or empty)
  //   1 Keys      n = b, then n bytes, each one key: below 0x20 a control
  //               code (8, 9, 13, 27, 28-31 by its low three bits), else
  //               typed alone (bytes 0x7F-0xFF give nothing)
  //   2 Press     b: arrow b & 3, repeated (b >> 2) + 1 times, at once
  //   3 Idle      b: the batch ends, then (b & 63) empty batches follow
  //   4 Move      two int16: inside the pointer's range
  //   5 Move      two int64: far beyond it
  //   6 MoveInWindow  two int32, through the viewport of the window size
  //   7 Resize    two int32 (zero and negative sizes included)
  //   8 Button    b: button (b >> 1) - 1 (so -1, 0, 1 and others), down b & 1
  //   9 Close     b: closes the window when b & 31 is 0
  //  10 Busy      b: the next (b & 7) pictures offered are declined, as a
  //               display that showed one too recently would
  // Keys past the 80th and batches past the 4096th are dropped.
  void Decode(Reader& in);

  void Pump(screen::Screen& screen, screen::Wait wait) override;
  bool Ready() override;
  void Show(const screen::Frame& frame, std::span<const screen::Rect> changed) override;
  void Starved() override;

  // With every picture accepted; `fresh` as LessonWatch::OnShow takes it.
  std::function<void(const screen::Frame&, bool fresh)> on_show;
  // The lesson's last key read (its A): it must be the oldest key the model
  // holds when the lesson took one. The morph reads the right and left
  // arrows as "+" and "-".
  const std::string* last_read = nullptr;
  std::uintptr_t deepest_frame() const { return deepest_frame_; }
  bool close_sent() const { return close_sent_; }
  std::uint64_t pumps() const { return pumps_; }
  // What Decode made of the input: operations, batches and keys.
  std::size_t operations() const { return operations_; }
  std::size_t batches() const { return batches_.size(); }
  int keys() const { return keys_; }

 private:
  enum class Kind { kText, kCode, kMove, kWindowMove, kResize, kButton, kClose, kBusy };
  struct Event {
    Kind kind;
    std::string text;
    long a = 0, b = 0;
  };
  using Batch = std::vector<Event>;
  void Add(Event e);
  void EndBatch();
  void Deliver(screen::Screen& screen, const Event& e);
  void Accepted(screen::Screen& screen, char key);

  std::vector<Batch> batches_{1};
  std::size_t next_ = 0;
  int keys_ = 0;
  std::size_t operations_ = 0;
  bool drained_ = false;
  bool close_sent_ = false;
  int decline_ = 0;
  bool fresh_ = true;
  screen::Viewport viewport_ = screen::Viewport::Fit(screen::kPictureWidth, screen::kPictureHeight);
  // The keys the screen should hold, oldest first.
  std::deque<char> model_;
  std::uint64_t pumps_ = 0;
  std::uintptr_t deepest_frame_ = UINTPTR_MAX;
};

}  // namespace fuzz
