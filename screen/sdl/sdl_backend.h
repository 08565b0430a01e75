// The window backend: one SDL window whose surface is written straight from
// the palette picture, no renderer and no GL, so it starts fast and stays
// small. Keys, the pointer and the close button go into the screen. Text
// input is off: every key is read from its key-down (see sdl_keys.h).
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
  bool Show(const Picture& picture) override;

 private:
  using Clock = std::chrono::steady_clock;

  struct State {
    SDL_Window* window = nullptr;
    SDL_Surface* surface = nullptr;  // re-got after every size change
    Viewport viewport;               // of the window, for the pointer
    std::array<std::uint32_t, 16> colours{};  // palette in the surface format
    // The picture as last written to the window: to write only what changed
    // and to repaint after an expose or a resize without the core.
    std::vector<std::uint8_t> shown;
    std::vector<std::uint32_t> row;  // one zoomed row in surface pixels, any depth
    bool painted = false;            // `shown` holds a picture
    bool repaint = false;            // the whole window must be redrawn
    Clock::duration frame = std::chrono::microseconds(16667);
    Clock::time_point last_show{};
    KeyLayout layout = KeyLayout::kUs;  // for the shifted characters
    bool fullscreen = false;
    bool report_first_show = false;
  };

  explicit SdlBackend(State state) : s_(std::move(state)) {}
  void Handle(Screen& screen, const SDL_Event& event);
  bool HandlePending(Screen& screen);
  void KeyDown(Screen& screen, const SDL_Event& event);
  void ToggleFullscreen();
  void ReadFrameRate();
  // Gets the window surface after a size change; false if there is none.
  bool Surface();
  // Writes picture rows [y0, y1) and columns [x0, x1) to the surface.
  void Write(const std::uint8_t* pixels, int x0, int x1, int y0, int y1);
  void Repaint();
  void ReportFirstShow() const;

  State s_;
};

}  // namespace screen
