#include "fuzz/queued_input.h"

#include "fuzz/lesson_watch.h"
#include "screen/keys.h"

namespace fuzz {
namespace {

constexpr int kOps = 11;
// Every key takes a lesson pass and may redraw the figure, about a
// millisecond under the sanitizers: the cap keeps one run to tens of
// milliseconds. It is a few more than the queue holds, so that a flood can
// still overflow it, and three times the keys of the deepest way through
// the lesson (to the squares and back). Empty batches cost a pass without
// drawing; enough of them to outlast the squares' set-up pause (1500
// counts). The rest costs nothing and is bounded by the input's length.
constexpr int kMaxKeys = 80;
constexpr std::size_t kMaxBatches = 4096;
constexpr char kControlCodes[8] = {8, 9, 13, 27, 28, 29, 30, 31};

}  // namespace

// Text counts as a key here even if it later gives none. Past the cap keys are dropped silently,
// while pointer, window and close events still go in.
void QueuedInput::Add(Event e) {
  const bool key = e.kind == Kind::kText || e.kind == Kind::kCode;
  if (key && keys_ >= kMaxKeys) return;
  if (key) ++keys_;
  batches_.back().push_back(std::move(e));
}

// At the cap no batch is opened, so later events pile up in the last one instead of being lost.
void QueuedInput::EndBatch() {
  if (batches_.size() < kMaxBatches) batches_.emplace_back();
}

void QueuedInput::Decode(Reader& in) {
  while (!in.empty()) {
    ++operations_;
    switch (in.Byte() % kOps) {
      case 0: {
        const std::size_t n = in.Byte() & 15;
        Add({Kind::kText, in.Bytes(n)});
        break;
      }
      case 1: {
        const std::size_t n = in.Byte();
        for (std::size_t i = 0; i < n; ++i) {
          const auto c = static_cast<char>(in.Byte());
          if (static_cast<unsigned char>(c) < 0x20) {
            // The low three bits pick the code: byte 0x0A gives index 2, which is 13.
            Add({Kind::kCode, {}, kControlCodes[c & 7]});
          } else {
            Add({Kind::kText, std::string(1, c)});
          }
        }
        break;
      }
      case 2: {
        const std::uint8_t b = in.Byte();
        const int times = (b >> 2) + 1;
        const char code = screen::ArrowCode(static_cast<screen::Arrow>(b & 3));
        for (int i = 0; i < times; ++i) Add({Kind::kCode, {}, code});
        break;
      }
      case 3: {
        const int n = in.Byte() & 63;
        // With n = 2 this runs three times: the current batch ends, two empty ones follow, and the
        // third new one takes the next operations.
        for (int i = 0; i <= n; ++i) EndBatch();
        break;
      }
      case 4: {
        const long x = in.I16();
        Add({Kind::kMove, {}, x, in.I16()});
        break;
      }
      case 5: {
        const auto x = static_cast<long>(in.I64());
        Add({Kind::kMove, {}, x, static_cast<long>(in.I64())});
        break;
      }
      case 6: {
        const long x = in.I32();
        Add({Kind::kWindowMove, {}, x, in.I32()});
        break;
      }
      case 7: {
        const long w = in.I32();
        Add({Kind::kResize, {}, w, in.I32()});
        break;
      }
      case 8: {
        const std::uint8_t b = in.Byte();
        Add({Kind::kButton, {}, (b >> 1) - 1, b & 1});
        break;
      }
      case 9:
        // Rare, so that long inputs mostly run on to their end.
        if ((in.Byte() & 31) == 0) Add({Kind::kClose, {}});
        break;
      default: Add({Kind::kBusy, {}, in.Byte() & 7}); break;
    }
  }
}

void QueuedInput::Accepted(screen::Screen& screen, char key) {
  if (!Receivable(key)) Fail("a backend queued a key the lesson cannot receive");
  // A full queue drops the new key, not the oldest, and the model does the same, so the counts
  // must still agree.
  if (static_cast<int>(model_.size()) < screen::Screen::kKeyQueue) model_.push_back(key);
  if (screen.keys_waiting() != static_cast<int>(model_.size())) {
    Fail("the key queue did not take a key, or took one past its size");
  }
}

void QueuedInput::Deliver(screen::Screen& screen, const Event& e) {
  switch (e.kind) {
    case Kind::kText: {
      screen.PushText(e.text);
      const auto key = screen::KeyOfText(e.text);
      if (key) {
        Accepted(screen, *key);
      } else if (screen.keys_waiting() != static_cast<int>(model_.size())) {
        Fail("text that gives no key changed the key queue");
      }
      break;
    }
    case Kind::kCode:
      screen.PushKey(static_cast<char>(e.a));
      Accepted(screen, static_cast<char>(e.a));
      break;
    case Kind::kMove: screen.SetPointer(e.a, e.b); break;
    case Kind::kWindowMove:
      screen.SetPointer(viewport_.PictureX(static_cast<int>(e.a)),
                        viewport_.PictureY(static_cast<int>(e.b)));
      break;
    case Kind::kResize: {
      const int w = static_cast<int>(e.a), h = static_cast<int>(e.b);
      // Only the mapping for later window moves changes; the screen is not told of the size.
      viewport_ = screen::Viewport::Fit(w, h);
      const screen::Viewport& v = viewport_;
      if (v.width < 1 || v.height < 1 || v.left < 0 || v.top < 0 || v.zoom < 0) {
        Fail("a viewport with no size or negative bars");
      }
      if (w > 0 && h > 0 && (v.left + v.width > w || v.top + v.height > h)) {
        Fail("a viewport larger than its window");
      }
      break;
    }
    case Kind::kButton: screen.SetButton(static_cast<int>(e.a), e.b != 0); break;
    case Kind::kClose:
      screen.RequestClose();
      close_sent_ = true;
      break;
    // This replaces the count, so Busy 5 followed by Busy 2 declines two pictures, not seven.
    case Kind::kBusy: decline_ = static_cast<int>(e.a); break;
  }
}

void QueuedInput::Pump(screen::Screen& screen, screen::Wait) {
  ++pumps_;
  const auto frame = reinterpret_cast<std::uintptr_t>(__builtin_frame_address(0));
  // The stack grows downwards, so the lowest address is the deepest frame.
  if (frame < deepest_frame_) deepest_frame_ = frame;
  if (close_sent_) Fail("the lesson ran on after the window was closed");
  // The lesson has read keys since the last pump, oldest first.
  const int waiting = screen.keys_waiting();
  if (waiting < 0 || waiting > static_cast<int>(model_.size())) {
    Fail("the key queue grew between pumps");
  }
  char read = 0;
  // The surplus in the model is what was read: with 5, 6, 1 queued and one waiting, 5 and 6 are
  // popped and last_read must hold 6.
  while (static_cast<int>(model_.size()) > waiting) {
    read = model_.front();
    model_.pop_front();
  }
  if (read != 0 && last_read != nullptr) {
    const std::string& a = *last_read;
    const bool same = a.size() == 1 && (a[0] == read || (read == screen::kRightCode && a[0] == '+') ||
                                        (read == screen::kLeftCode && a[0] == '-'));
    if (!same) Fail("the lesson read another key than the oldest one queued");
  }
  // Still false on the pump that plays the last batch, so the lesson can act on it before Starved
  // ends the run.
  drained_ = next_ >= batches_.size();
  if (drained_) return;
  for (const Event& e : batches_[next_]) {
    Deliver(screen, e);
    if (close_sent_) break;  // the screen ends the program when this pump returns
  }
  ++next_;
}

bool QueuedInput::Ready() {
  if (decline_ > 0) {
    --decline_;
    // After a refusal the next picture shown may have been composed earlier, so it must not be
    // compared with the current layers.
    fresh_ = false;
    return false;
  }
  return true;
}

void QueuedInput::Show(const screen::Frame& frame, std::span<const screen::Rect>) {
  if (on_show) on_show(frame, fresh_);
  fresh_ = true;
}

void QueuedInput::Starved() {
  if (drained_ && next_ >= batches_.size()) {
    throw screen::ProgramEnd(screen::ProgramEnd::Why::kScriptDone);
  }
}

}  // namespace fuzz
