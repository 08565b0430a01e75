/*
 * Drawing and printing change one picture, whose running change count decides everything that
 * follows. Present composes that picture into the frame and gathers the damage when the count has
 * moved, and Show hands both to the backend once it is ready. Pump lets the backend feed keys,
 * pointer and buttons back in, then offers an unshown frame again. The lesson reads that input
 * from a ring of keys and from button states, and leaves by a ProgramEnd exception.
 */
#include "screen/screen.h"

#include <algorithm>
#include <cmath>
#include <limits>

#include "screen/font.h"
#include "screen/keys.h"

namespace screen {

void Screen::SetPlane() {}

void Screen::ClearScreen() {
  picture_.Clear(0);
  column_ = 0;
  row_ = 0;
}

void Screen::SetTextPos(int column, int row) {
  // The row may be kRows, one past the grid, where text moves the position but draws nothing.
  column_ = std::clamp(column, 0, kColumns - 1);
  row_ = std::clamp(row, 0, kRows);
}

void Screen::Print(std::string_view utf8, Separator separator) {
  if (!Reprinted(utf8)) {
    const int start_column = column_, start_row = row_;
    const std::string_view text = utf8;
    while (!utf8.empty()) {
      const char32_t cp = NextChar(utf8);
      const int width = ColumnsOf(cp);
      // A full row leaves column_ at kColumns; the wrap comes only with the next character.
      if (column_ + width > kColumns) {
        column_ = 0;
        ++row_;
      }
      // Rows below the grid are not shown; the text position stays bounded.
      if (row_ < kRows) picture_.PrintGlyph(cp, column_, row_, text_colour_);
      row_ = std::min(row_, kRows);
      column_ += width;
    }
    // An entry describes a single row, so text that wrapped is not remembered.
    if (row_ == start_row) Remember(text, start_column, start_row, column_);
  }
  if (separator == Separator::kNewline) {
    column_ = 0;
    row_ = std::min(row_ + 1, kRows);
  }
}

bool Screen::Reprinted(std::string_view utf8) {
  if (row_ < 0 || row_ >= kRows) return false;
  const Printed& p = printed_[static_cast<std::size_t>(row_)];
  // The count was taken after the text was drawn, so any later change to the row makes the match
  // fail and the text is drawn again.
  if (p.column != column_ || p.colour != text_colour_ || p.length != utf8.size() ||
      p.row_changes != picture_.RowChanges(row_) ||
      utf8.compare(0, utf8.size(), p.text.data(), p.length) != 0) {
    return false;
  }
  column_ = p.end_column;
  return true;
}

void Screen::Remember(std::string_view utf8, int column, int row, int end_column) {
  if (row < 0 || row >= kRows) return;
  Printed& p = printed_[static_cast<std::size_t>(row)];
  if (utf8.size() > p.text.size()) {
    // column_ is never negative, so -1 keeps this entry from matching.
    p.column = -1;
    return;
  }
  std::copy(utf8.begin(), utf8.end(), p.text.begin());
  p.length = utf8.size();
  p.column = column;
  p.colour = text_colour_;
  p.end_column = end_column;
  p.row_changes = picture_.RowChanges(row);
}

void Screen::DrawLine(float x1, float y1, float x2, float y2, int colour) {
  picture_.Line(x1, y1, x2, y2, colour);
}

void Screen::FillBox(float x1, float y1, float x2, float y2, int colour) {
  picture_.Box(x1, y1, x2, y2, colour);
}

void Screen::DrawLabel(float x, float y, std::string_view utf8, int colour) {
  const double px = x, py = PixelY(y);
  // Written as a negated range test so that NaN is turned away too, before the conversion to int.
  if (!(px > -1.0e6 && px < 1.0e6 && py > -1.0e6 && py < 1.0e6)) return;
  picture_.Text(utf8, static_cast<int>(std::lround(px)), static_cast<int>(std::lround(py)), colour);
}

void Screen::DrawPolyline(const std::array<Point, 4>& points, int colour) {
  for (std::size_t i = 0; i + 1 < points.size(); ++i) {
    picture_.Line(points[i].x, points[i].y, points[i + 1].x, points[i + 1].y, colour);
  }
}

void Screen::DrawDot(float x, float y, float r, int colour) { picture_.Disc(x, y, r, colour); }

std::string Screen::PollKey() {
  if (key_count_ == 0) {
    backend_.Starved();
    return {};
  }
  const char c = keys_[static_cast<std::size_t>(key_head_)];
  key_head_ = (key_head_ + 1) % kKeyQueue;
  --key_count_;
  return std::string(1, c);
}

std::string Screen::WaitKey() {
  Present();
  for (;;) {
    if (key_count_ > 0) return PollKey();
    backend_.Starved();
    // With a frame still unshown the wait must be short, since Ready has to be asked again; a
    // close ends the loop by Pump's exception.
    Pump(unshown_ ? Wait::kBrief : Wait::kEvent);
  }
}

std::int16_t Screen::MousePosition(int axis) const { return axis == 0 ? pointer_x_ : pointer_y_; }

std::int16_t Screen::MouseButton(int button) {
  if (button < 0 || button > 1) return 0;
  const bool down = buttons_[button] || pressed_[button];
  // A press and release between two looks gives -1 once, then 0.
  pressed_[button] = false;
  return down ? std::int16_t{-1} : std::int16_t{0};
}

std::string Screen::CharOf(int code) { return std::string(1, static_cast<char>(code)); }

void Screen::EndProgram() { throw ProgramEnd(ProgramEnd::Why::kEndKey); }

void Screen::PumpEvents() {
  // The lesson pass since the last call changed nothing, its picture is on
  // the screen, and no input waits: the next pass would do the same again.
  const bool still = picture_.Changes() == pumped_changes_ &&
                     picture_.Changes() == presented_changes_;
  // Starts at all ones, so the first call does not block.
  pumped_changes_ = picture_.Changes();
  Wait wait = Wait::kEvent;
  if (key_count_ > 0 || !still) {
    wait = Wait::kNo;
  } else if (unshown_ || buttons_[0] || buttons_[1] || pressed_[0] || pressed_[1]) {
    wait = Wait::kBrief;  // a frame to show soon, or a pen that may move
  }
  Pump(wait);
}

void Screen::PumpEventsTick() {
  Present();
  Pump(Wait::kTick);
}

void Screen::Present() {
  // Unchanged pictures are not composed again, but Show still runs for a frame the backend was not
  // ready for.
  if (picture_.Changes() != presented_changes_) {
    picture_.ComposeInto(*frame_, damage_);
    presented_changes_ = picture_.Changes();
    unshown_ = true;
  }
  Show();
}

void Screen::Pump(Wait wait) {
  backend_.Pump(*this, wait);
  // closed_ is never reset, so each later Pump throws as well.
  if (closed_) throw ProgramEnd(ProgramEnd::Why::kClosed);
  Show();
}

void Screen::Show() {
  // Returning here leaves the damage in place, to grow with the next Present.
  if (!unshown_ || !backend_.Ready()) return;
  if (shown_once_) {
    damage_.Take(changed_);
  } else {
    // The first picture goes out whole, whatever it holds.
    damage_.Clear();
    changed_.assign(1, Rect{0, 0, kPictureWidth, kPictureHeight});
    shown_once_ = true;
  }
  unshown_ = false;
  backend_.Show(*frame_, changed_);
}

void Screen::PushKey(char code) {
  if (key_count_ == kKeyQueue) return;  // a flood: its newest keys go
  // With the head at 62 and 3 keys queued, the new one goes to slot (62 + 3) % 64 = 1.
  keys_[static_cast<std::size_t>((key_head_ + key_count_) % kKeyQueue)] = code;
  ++key_count_;
}

void Screen::PushText(std::string_view utf8) {
  if (const auto key = KeyOfText(utf8)) PushKey(*key);
}

void Screen::SetPointer(long x, long y) {
  constexpr long lo = std::numeric_limits<std::int16_t>::min();
  constexpr long hi = std::numeric_limits<std::int16_t>::max();
  // Clamping comes before the narrowing, so 40000 becomes 32767 instead of wrapping negative.
  pointer_x_ = static_cast<std::int16_t>(std::clamp(x, lo, hi));
  pointer_y_ = static_cast<std::int16_t>(std::clamp(y, lo, hi));
}

void Screen::SetButton(int button, bool down) {
  if (button != 0 && button != 1) return;
  buttons_[button] = down;
  // A release leaves this set; only MouseButton clears it.
  if (down) pressed_[button] = true;
}

}  // namespace screen
