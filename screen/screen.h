// The screen runtime the lesson draws, prints and reads input through. It
// owns the picture, the text position and colour, the key queue and the
// mouse state; a Backend (a window, or a script in tests) feeds it input and
// shows the picture. Nothing here knows about SDL.
#pragma once

#include <array>
#include <memory>
#include <cstdint>
#include <span>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "screen/picture.h"
#include "screen/present.h"

namespace screen {

class Screen;

// Thrown to end the program: by EndProgram, when the window is closed, and
// by a scripted backend that has run out of input.
class ProgramEnd : public std::runtime_error {
 public:
  enum class Why { kEndKey, kClosed, kScriptDone };
  explicit ProgramEnd(Why why)
      : std::runtime_error(why == Why::kEndKey   ? "program ended"
                           : why == Why::kClosed ? "window closed"
                                                 : "script done"),
        why_(why) {}
  Why why() const { return why_; }

 private:
  Why why_;
};

// How long a backend may block in Pump when no event is pending.
enum class Wait {
  kNo,     // just handle what is pending
  kBrief,  // up to about a millisecond: a picture waits for its display
           // frame, or a held button stamps the pen under the pointer
  kTick,   // about a millisecond in all, even if events arrive
  kEvent,  // until an event arrives: nothing can change on screen before
};

// A window, a canvas or a script: it feeds input into the screen and shows
// the screen's frame. The screen keeps the one frame and works out what
// changed in it; a backend keeps no copy of its own.
class Backend {
 public:
  virtual ~Backend() = default;
  // Handles pending window events, feeding input into the screen. An
  // expose or a size change repaints from the frame last shown (the
  // screen's frame, which stays where it is).
  virtual void Pump(Screen& screen, Wait wait) = 0;
  // Whether a picture may be shown now: false while the last one is too
  // recent (at most one per display frame). The screen asks again later,
  // and the changes add up meanwhile.
  virtual bool Ready() { return true; }
  // Shows `frame`, the screen's complete picture: only the pixels in
  // `changed` differ from the picture shown before (the first time, all of
  // it).
  virtual void Show(const Frame& frame, std::span<const Rect> changed) = 0;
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
  // Prints at the text position in the text colour, into the text layer:
  // each cell's old text goes, the graphics under it stay. Text wraps at the
  // right edge.
  void Print(std::string_view utf8, Separator separator);
  void DrawLine(float x1, float y1, float x2, float y2, int colour);
  // Fills a box in the graphics and removes the text inside it.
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
  // -1 while button b (0 left, 1 right) is down, else 0. A press released
  // before this look still counts as down for this one look, so a quick
  // click or a tap stamps its dot.
  std::int16_t MouseButton(int button);
  static std::string CharOf(int code);
  [[noreturn]] void EndProgram();
  // Handles pending window events. It never shows a picture: the picture
  // between two lesson steps may be half drawn. When nothing can change on
  // screen without an event (no key queued, no button held, nothing drawn
  // since the last complete picture and that one shown) it waits for one.
  void PumpEvents();
  // Shows the picture and handles window events for about a millisecond:
  // one count of a pause.
  void PumpEventsTick();
  // The lesson's step is complete: the picture as it stands may be shown.
  // WaitKey and PumpEventsTick imply it.
  void Present();

  // --- Input, from the backend.
  void PushKey(char code);
  void PushText(std::string_view utf8);
  // Pointer in picture pixels; clamped to the 16-bit range.
  void SetPointer(long x, long y);
  void SetButton(int button, bool down);
  void RequestClose() { closed_ = true; }

  // --- Inspection, for the backend, tests and benchmarks.
  const Picture& picture() const { return picture_; }
  // The last complete picture, as composed for the backend.
  const Frame& frame() const { return *frame_; }
  int text_colour() const { return text_colour_; }
  int column() const { return column_; }
  int row() const { return row_; }
  int keys_waiting() const { return key_count_; }
  bool closed() const { return closed_; }

 private:
  // Hands the composed frame and its changes to the backend if it has not
  // shown it yet and is ready for it.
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
    std::uint64_t row_changes = 0;
  };
  std::array<Printed, kRows> printed_{};

  Backend& backend_;
  Picture picture_;
  // On the heap: it is large for a stack frame.
  std::unique_ptr<Frame> frame_ = std::make_unique<Frame>();
  // The pixels of frame_ changed since the backend last showed it, and
  // those as rectangles when it is shown.
  Damage damage_;
  std::vector<Rect> changed_;
  // Picture changes as of the last composed frame; whether that frame still
  // waits for the backend; whether the backend has shown one yet.
  std::uint64_t presented_changes_ = ~std::uint64_t{0};
  bool unshown_ = false;
  bool shown_once_ = false;
  std::uint64_t pumped_changes_ = ~std::uint64_t{0};  // as of the last PumpEvents
  int text_colour_ = 7;
  int column_ = 0;
  int row_ = 0;
  std::array<char, kKeyQueue> keys_{};
  int key_head_ = 0;
  int key_count_ = 0;
  std::int16_t pointer_x_ = 0;
  std::int16_t pointer_y_ = 0;
  bool buttons_[2] = {false, false};
  bool pressed_[2] = {false, false};  // pressed since the last look
  bool closed_ = false;
};

}  // namespace screen
