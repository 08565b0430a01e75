// The window backend: one SDL window whose surface is written straight from
// the screen's frame through the renderer, no SDL renderer and no GL, so it
// starts fast and stays small. Only what changed since the last picture goes
// to the window. Keys, the pointer and the close button go into the screen.
// Text input is off: every key is read from its key-down (see sdl_keys.h).
// This header names no SDL type: the program includes it.
#pragma once

#include <functional>
#include <memory>
#include <span>
#include <string>

#include "screen/screen.h"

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
  bool Ready() override;
  void Show(const Frame& frame, std::span<const Rect> changed) override;

  // Called once, when the first picture has reached the window.
  std::function<void()> on_first_picture;

 private:
  struct Window;
  explicit SdlBackend(std::unique_ptr<Window> window);
  std::unique_ptr<Window> w_;
};

}  // namespace screen
