// The window backend: one SDL window whose surface is written straight from
// the palette picture through the scaler, no renderer and no GL, so it
// starts fast and stays small. Only what changed since the last picture goes
// to the window. Keys, the pointer and the close button go into the screen.
// Text input is off: every key is read from its key-down (see sdl_keys.h).
//
// Set KAITEN_REPORT_FIRST_SHOW=1 in the environment to have it print one
// line "first-show <ms since process start>" to stderr when the first
// picture reaches the window (the start-up measurement reads it). The
// process start comes from the kernel in 10 ms ticks.
#pragma once

#include <array>
#include <chrono>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "screen/present.h"
#include "screen/scaler.h"
#include "screen/screen.h"
#include "screen/sdl/sdl_keys.h"
#include "screen/viewport.h"

struct SDL_Window;
struct SDL_Surface;
union SDL_Event;

namespace screen {

class SdlBackend : public Backend {
 public:
  // The window, shown at the largest whole zoom that fits the desktop; or
  // nullptr with a one-line reason in `error` (no display, no window).
  static std::unique_ptr<SdlBackend> Open(std::string& error);
  ~SdlBackend() override;
  SdlBackend(const SdlBackend&) = delete;
  SdlBackend& operator=(const SdlBackend&) = delete;

  void Pump(Screen& screen, Wait wait) override;
  bool Show(const Frame& frame) override;

 private:
  using Clock = std::chrono::steady_clock;

  struct State {
    SDL_Window* window = nullptr;
    SDL_Surface* surface = nullptr;  // re-got after every size change
    int surface_w = 0, surface_h = 0;
    Viewport viewport;               // of the window, for the pointer
    Scaler scaler;                   // of the surface, for the picture
    // The picture as last written to the window: to write only what changed
    // and to repaint after an expose or a resize without the core.
    Frame shown;
    // 32-bit pixels for a surface of another depth, converted by SDL.
    std::vector<std::uint32_t> staging;
    bool direct = true;              // the surface takes the scaler's pixels
    bool painted = false;            // `shown` holds a picture
    bool repaint = false;            // the whole window must be redrawn
    Clock::duration frame = std::chrono::microseconds(16667);
    Clock::time_point last_show{};
    KeyLayout layout = KeyLayout::kUs;  // for the shifted characters
    bool fullscreen = false;
    // Fullscreen without a window manager: the window itself covers the
    // display, and this is the size it had before.
    bool covering = false;
    int before_w = 0, before_h = 0;
    bool report_first_show = false;
  };

  explicit SdlBackend(SDL_Window* window) { s_.window = window; }
  void Handle(Screen& screen, const SDL_Event& event);
  bool HandlePending(Screen& screen);
  void KeyDown(Screen& screen, const SDL_Event& event);
  void ToggleFullscreen();
  void ReadFrameRate();
  // Gets the window surface after a size change; false if there is none.
  bool Surface();
  // Writes what shows picture pixels `r` to the surface; the window pixels
  // it wrote, or an empty rectangle.
  Rect Write(const Rect& r);
  void Repaint();
  void ReportFirstShow() const;

  State s_;
};

}  // namespace screen
