// The screen runtime the lesson draws, prints and reads input through. It
// owns the picture, the text position and colour, the key queue and the
// mouse state; a Backend (a window, or a script in tests) feeds it input and
// shows the picture. Nothing here knows about SDL.
#pragma once

#include <array>
#include <cstdint>
#include <stdexcept>
#include <string>
#include <string_view>

#include "screen/picture.h"

namespace screen {

class Screen;

// Thrown to end the program: by EndProgram, when the window is closed, and
// by a scripted backend that has run out of input.
class ProgramEnd : public std::runtime_error {
 public:
  enum class Why { kEndKey, kClosed, kScriptDone };
  explicit ProgramEnd(Why why)
      : std::runtime_error(why == Why::kEndKey    ? "program ended"
                           : why == Why::kClosed  ? "window closed"
                                                  : "script done"),
        why_(why) {}
  Why why() const { return why_; }

 private:
  Why why_;
};

// How long a backend may block in Pump when no event is pending.
enum class Wait {
  kNo,     // just handle what is pending
  kBrief,  // up to about a millisecond: a picture waits to be shown
  kIdle,   // up to a few milliseconds: nothing to do until an event comes
  kTick,   // about a millisecond in all, even if events arrive
  kKey,    // until an event arrives (a backend may wake now and then)
};

class Backend {
 public:
  virtual ~Backend() = default;
  // Handles pending window events, feeding input into the screen.
  virtual void Pump(Screen& screen, Wait wait) = 0;
  // Shows the picture. False if it declined because it showed one too
  // recently (at most once per display frame); it is asked again later.
  virtual bool Show(const Picture& picture) = 0;
  // The lesson asked for a key and none was queued.
  virtual void Starved() {}
};

// Print separator codes: 0 ends the line (the text position moves to the
// start of the next row), 2 keeps the text position just after the text.
enum class Separator { kNewline = 0, kStay = 2 };

struct Point {
  float x, y;
};

class Screen {
 public:
  static constexpr int kKeyQueue = 64;

  explicit Screen(Backend& backend) : backend_(backend) {}
  Screen(const Screen&) = delete;
  Screen& operator=(const Screen&) = delete;

  // --- Operations of the lesson. Coordinates are plane units.
  void SetPlane();  // the plane is fixed at (0, 0)-(639, 399)
  void SetColor(int text_colour) { text_colour_ = text_colour & 15; }
  void ClearScreen();
  void SetTextPos(int column, int row);
  // The picture never shows a text cursor, so hiding it changes nothing.
  void HideCursor() {}
  // Prints at the text position in the text colour. Each cell is opaque:
  // its background becomes colour 0. Text wraps at the right edge.
  void Print(std::string_view utf8, Separator separator);
  void DrawLine(float x1, float y1, float x2, float y2, int colour);
  void FillBox(float x1, float y1, float x2, float y2, int colour);
  // Text drawn into the picture with its top-left corner at (x, y); only
  // the glyph's dots are written, so drawing it again in 0 erases it.
  void DrawLabel(float x, float y, std::string_view utf8, int colour);
  void DrawPolyline(const std::array<Point, 4>& points, int colour);
  // A filled disc of radius r, round on the screen: a pen tip.
  void DrawDot(float x, float y, float r, int colour);
  std::string PollKey();
  std::string WaitKey();
  // Pointer x, or pointer y (axis 1) in units of which 0.899 make one plane
  // unit, so that (x, 0.899 y) is the plane point under the pointer.
  std::int16_t MousePosition(int axis) const;
  // -1 while button b (0 left, 1 right) is down, else 0.
  std::int16_t MouseButton(int button) const;
  static std::string CharOf(int code);
  [[noreturn]] void EndProgram();
  // Handles pending window events and shows the picture if it changed.
  // With no key waiting it may wait for an event (any event ends the wait at
  // once), so a polling lesson does not spin a core: about a millisecond
  // while a changed picture waits for its frame, a few when all is shown.
  void PumpEvents();
  // Handles window events for about a millisecond: one count of a pause.
  void PumpEventsTick();

  // --- Input, from the backend.
  void PushKey(char code);
  void PushText(std::string_view utf8);
  // Pointer in picture pixels; clamped to the 16-bit range.
  void SetPointer(long x, long y);
  void SetButton(int button, bool down);
  void RequestClose() { closed_ = true; }

  // --- Inspection, for the backend, tests and benchmarks.
  const Picture& picture() const { return picture_; }
  int text_colour() const { return text_colour_; }
  int column() const { return column_; }
  int row() const { return row_; }
  int keys_waiting() const { return key_count_; }
  bool closed() const { return closed_; }

 private:
  void Show();
  void Pump(Wait wait);
  bool Reprinted(std::string_view utf8);
  void Remember(std::string_view utf8, int column, int row, int end_column);

  // The last text printed on each row, while it stays on that row: the
  // lesson reprints its standing lines on every pass, and a line whose row
  // band has not changed since is still there, pixel for pixel.
  struct Printed {
    std::array<char, 192> text{};
    std::size_t length = 0;
    int column = -1;
    int colour = -1;
    int end_column = 0;
    std::uint64_t band_changes = 0;
  };
  std::array<Printed, kRows> printed_{};

  Backend& backend_;
  Picture picture_;
  std::uint64_t shown_changes_ = ~std::uint64_t{0};
  int text_colour_ = 7;
  int column_ = 0;
  int row_ = 0;
  std::array<char, kKeyQueue> keys_{};
  int key_head_ = 0;
  int key_count_ = 0;
  std::int16_t pointer_x_ = 0;
  std::int16_t pointer_y_ = 0;
  bool buttons_[2] = {false, false};
  bool closed_ = false;
};

}  // namespace screen
