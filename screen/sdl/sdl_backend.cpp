#include "screen/sdl/sdl_backend.h"

#include <SDL.h>
#include <unistd.h>
#if LESSON_HAVE_X11
#include <SDL_syswm.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>

#include <clocale>
#endif

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <fstream>
#include <iterator>
#include <sstream>
#include <stdexcept>
#include <thread>

#include "screen/palette.h"
#include "screen/sdl/sdl_keys.h"

namespace screen {
namespace {

constexpr const char* kTitle = "図形の回転と合同";

std::string OneLine(const char* what) {
  std::string s = (what != nullptr && *what != '\0') ? what : "unknown error";
  std::replace(s.begin(), s.end(), '\n', ' ');
  return s;
}

KeyLayout CurrentLayout() { return LayoutFrom(SDL_GetKeyFromScancode); }

// Milliseconds since this process started, or -1 where the kernel does not
// tell. The start is known to a clock tick (10 ms on most systems).
long long MsSinceProcessStart() {
#ifdef __linux__
  std::ifstream in("/proc/self/stat");
  std::string stat((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  const auto paren = stat.rfind(')');  // the name may hold spaces and parens
  if (paren == std::string::npos) return -1;
  std::istringstream fields(stat.substr(paren + 1));
  std::string field;
  // Field 22, the start in ticks since boot, is the 20th after the name.
  for (int i = 0; i < 20 && fields >> field; ++i) {
  }
  if (!fields) return -1;
  const long hz = sysconf(_SC_CLK_TCK);
  timespec now{};
  if (hz <= 0 || clock_gettime(CLOCK_BOOTTIME, &now) != 0) return -1;
  const long long start_ms = std::stoll(field) * 1000 / hz;
  return static_cast<long long>(now.tv_sec) * 1000 + now.tv_nsec / 1000000 - start_ms;
#else
  return -1;
#endif
}

}  // namespace

#if LESSON_HAVE_X11
namespace {
// SDL wakes its own wait by sending an event to the window over a second X
// connection. One sent just before the lesson ended can reach the server
// after the window is gone: the server answers BadWindow, and when SDL
// closes that connection Xlib's default handler would end a program that
// ended cleanly with status 1. So once the window is being taken down, X
// errors are ignored; before that they go to Xlib's own handler as ever.
// Set before SDL starts, so SDL's handlers pass errors on to this one.
XErrorHandler x_default_handler = nullptr;
bool x_closing = false;

int OnXError(Display* display, XErrorEvent* error) {
  if (x_closing || x_default_handler == nullptr) return 0;
  return x_default_handler(display, error);
}

// SDL stores WM_NAME as the title's UTF-8 bytes marked as Latin-1, which
// the tools that read WM_NAME (xprop, xdotool search --name, older window
// managers and taskbars) show garbled; only _NET_WM_NAME is right. Store
// WM_NAME and WM_ICON_NAME as compound text, which every X client decodes.
// Xlib converts by the locale's character sets: in a UTF-8 locale the kanji
// become JIS X 0208, so one is set for the conversion alone.
void StoreTitleForXTools(SDL_Window* window) {
  SDL_SysWMinfo info;
  SDL_VERSION(&info.version);
  if (SDL_GetWindowWMInfo(window, &info) != SDL_TRUE || info.subsystem != SDL_SYSWM_X11) return;
  Display* display = info.info.x11.display;
  const char* now = std::setlocale(LC_CTYPE, nullptr);
  const std::string was = now != nullptr ? now : "C";
  std::setlocale(LC_CTYPE, "C.UTF-8");
  char* list[] = {const_cast<char*>(kTitle)};
  XTextProperty text{};
  const int status = Xutf8TextListToTextProperty(display, list, 1, XCompoundTextStyle, &text);
  std::setlocale(LC_CTYPE, was.c_str());
  if (status != Success) {  // a count of characters it could not convert, or an error
    if (text.value != nullptr) XFree(text.value);
    return;
  }
  XSetWMName(display, info.info.x11.window, &text);
  XSetWMIconName(display, info.info.x11.window, &text);
  XFree(text.value);
  XFlush(display);
}
}  // namespace
#endif

std::unique_ptr<SdlBackend> SdlBackend::Open(std::string& error) {
#if LESSON_HAVE_X11
  if (x_default_handler == nullptr) x_default_handler = XSetErrorHandler(OnXError);
  x_closing = false;
#endif
  // The window surface must be the plain X image, not one a renderer keeps.
  SDL_SetHint(SDL_HINT_FRAMEBUFFER_ACCELERATION, "0");
  // A lesson left open should not keep the screen awake.
  SDL_SetHint(SDL_HINT_VIDEO_ALLOW_SCREENSAVER, "1");
  // Only a desktop's window systems: SDL would otherwise fall back to an
  // offscreen driver and run on with no window anyone can see, and the
  // Wayland library complains on stderr where there is no compositor. An
  // SDL_VIDEODRIVER set by the user still wins.
  std::string drivers;
  if (std::getenv("SDL_VIDEODRIVER") == nullptr) {
    const char* display = std::getenv("DISPLAY");
    const char* wayland = std::getenv("WAYLAND_DISPLAY");
    if (display != nullptr && *display != '\0') drivers = "x11";
    if (wayland != nullptr && *wayland != '\0') drivers += drivers.empty() ? "wayland" : ",wayland";
    if (drivers.empty()) {
      error = "neither DISPLAY nor WAYLAND_DISPLAY is set";
      return nullptr;
    }
    SDL_SetHint(SDL_HINT_VIDEODRIVER, drivers.c_str());
  }
  if (SDL_Init(SDL_INIT_VIDEO) != 0) {
    error = OneLine(SDL_GetError());
    if (const char* display = std::getenv("DISPLAY"); display != nullptr && drivers == "x11") {
      error = "no X display at " + OneLine(display) + " (" + error + ")";
    }
    SDL_Quit();
    return nullptr;
  }
  int zoom = 1;
  SDL_Rect usable{};
  if (SDL_GetDisplayUsableBounds(0, &usable) == 0) {
    zoom = Viewport::Fit(usable.w, usable.h).zoom;
  }
  SDL_Window* window = SDL_CreateWindow(
      kTitle, SDL_WINDOWPOS_CENTERED, SDL_WINDOWPOS_CENTERED,
      kPictureWidth * zoom, kPictureHeight * zoom, SDL_WINDOW_RESIZABLE);
  if (window == nullptr) {
    error = OneLine(SDL_GetError());
    SDL_Quit();
    return nullptr;
  }
  SDL_SetWindowMinimumSize(window, kPictureWidth, kPictureHeight);
#if LESSON_HAVE_X11
  StoreTitleForXTools(window);
#endif
  // Every key is read from its key-down. SDL starts text input on desktops,
  // which hands each key press to the input method first: with a Japanese
  // one on, "3" or "a" would only be composed, reaching the lesson after
  // Enter or never, and its suggestion box would open over the lesson.
  SDL_StopTextInput();

  State s;
  s.window = window;
  s.layout = CurrentLayout();
  int w = 0, h = 0;
  SDL_GetWindowSize(window, &w, &h);
  s.viewport = Viewport::Fit(w, h);
  s.shown.assign(static_cast<std::size_t>(kPictureWidth) * kPictureHeight, 0);
  const char* report = std::getenv("KAITEN_REPORT_FIRST_SHOW");
  s.report_first_show = report != nullptr && std::strcmp(report, "1") == 0;
  std::unique_ptr<SdlBackend> backend(new SdlBackend(std::move(s)));
  if (!backend->Surface()) {
    error = "no window surface: " + OneLine(SDL_GetError());
    return nullptr;
  }
  backend->ReadFrameRate();
  backend->Repaint();  // black until the first picture
  return backend;
}

SdlBackend::~SdlBackend() {
#if LESSON_HAVE_X11
  x_closing = true;
#endif
  if (s_.window != nullptr) SDL_DestroyWindow(s_.window);
  SDL_Quit();
}

void SdlBackend::ReadFrameRate() {
  SDL_DisplayMode mode{};
  int hz = 60;
  const int display = SDL_GetWindowDisplayIndex(s_.window);
  if (display >= 0 && SDL_GetCurrentDisplayMode(display, &mode) == 0 &&
      mode.refresh_rate > 0) {
    hz = mode.refresh_rate;
  }
  s_.frame = std::chrono::duration_cast<Clock::duration>(std::chrono::seconds(1)) / hz;
}

bool SdlBackend::HandlePending(Screen& screen) {
  bool any = false;
  SDL_Event event;
  while (SDL_PollEvent(&event) != 0) {
    Handle(screen, event);
    any = true;
  }
  return any;
}

void SdlBackend::Pump(Screen& screen, Wait wait) {
  // Every look at the X connection costs system calls, and a polling lesson
  // pumps a thousand times a second: each way below looks once per wait.
  SDL_Event event;
  switch (wait) {
    case Wait::kNo:
      HandlePending(screen);
      break;
    case Wait::kBrief:
    case Wait::kIdle:
    case Wait::kKey:
      // Returns at once with an event that is pending; otherwise sleeps in
      // the X connection's poll, never spinning. Any event ends the wait, so
      // a longer one costs no answer time, only fewer wake-ups.
      if (SDL_WaitEventTimeout(&event, wait == Wait::kKey    ? 100
                                       : wait == Wait::kIdle ? 8
                                                             : 1) != 0) {
        Handle(screen, event);
        HandlePending(screen);
      }
      break;
    case Wait::kTick: {
      // A pause counts these, so each takes its millisecond whatever arrives.
      const auto end = Clock::now() + std::chrono::milliseconds(1);
      HandlePending(screen);
      for (auto left = end - Clock::now(); left > Clock::duration::zero() && !screen.closed();
           left = end - Clock::now()) {
        std::this_thread::sleep_for(left);
        HandlePending(screen);
      }
      break;
    }
  }
  if (s_.repaint) Repaint();
}

void SdlBackend::Handle(Screen& screen, const SDL_Event& event) {
  switch (event.type) {
    case SDL_QUIT:
      screen.RequestClose();
      break;
    case SDL_WINDOWEVENT:
      switch (event.window.event) {
        case SDL_WINDOWEVENT_CLOSE:
          screen.RequestClose();
          break;
        case SDL_WINDOWEVENT_SIZE_CHANGED:
          s_.viewport = Viewport::Fit(event.window.data1, event.window.data2);
          s_.repaint = true;
          break;
        case SDL_WINDOWEVENT_EXPOSED:
          s_.repaint = true;
          break;
        case SDL_WINDOWEVENT_DISPLAY_CHANGED:
          ReadFrameRate();
          break;
        default:
          break;
      }
      break;
    case SDL_KEYDOWN:
      KeyDown(screen, event);
      break;
    case SDL_KEYMAPCHANGED:
      s_.layout = CurrentLayout();
      break;
    case SDL_MOUSEMOTION:
      screen.SetPointer(s_.viewport.PictureX(event.motion.x),
                        s_.viewport.PictureY(event.motion.y));
      break;
    case SDL_MOUSEBUTTONDOWN:
    case SDL_MOUSEBUTTONUP: {
      screen.SetPointer(s_.viewport.PictureX(event.button.x),
                        s_.viewport.PictureY(event.button.y));
      const bool down = event.type == SDL_MOUSEBUTTONDOWN;
      if (event.button.button == SDL_BUTTON_LEFT) screen.SetButton(0, down);
      if (event.button.button == SDL_BUTTON_RIGHT) screen.SetButton(1, down);
      break;
    }
    default:
      break;
  }
}

void SdlBackend::KeyDown(Screen& screen, const SDL_Event& event) {
  const SDL_Keysym& key = event.key.keysym;
  const bool alt = (key.mod & KMOD_ALT) != 0;
  if (key.scancode == SDL_SCANCODE_F11 ||
      (alt && (key.scancode == SDL_SCANCODE_RETURN || key.scancode == SDL_SCANCODE_KP_ENTER))) {
    if (event.key.repeat == 0) ToggleFullscreen();
    return;
  }
  // Auto-repeat repeats, as it did when the keys came as text.
  if (const auto c = KeyOfKeyDown(key.scancode, key.sym, key.mod, s_.layout)) screen.PushKey(*c);
}

void SdlBackend::ToggleFullscreen() {
  const Uint32 flags = SDL_GetWindowFlags(s_.window);
  const bool full = (flags & SDL_WINDOW_FULLSCREEN_DESKTOP) == SDL_WINDOW_FULLSCREEN_DESKTOP;
  SDL_SetWindowFullscreen(s_.window, full ? 0 : SDL_WINDOW_FULLSCREEN_DESKTOP);
  s_.repaint = true;
}

bool SdlBackend::Surface() {
  // The same surface until the window's size changes; then a new one, with
  // undefined contents, that must be drawn whole.
  SDL_Surface* surface = SDL_GetWindowSurface(s_.window);
  if (surface == nullptr) return false;
  if (surface != s_.surface) {
    s_.surface = surface;
    for (std::size_t i = 0; i < kPalette.size(); ++i) {
      s_.colours[i] = SDL_MapRGB(surface->format, kPalette[i].r, kPalette[i].g, kPalette[i].b);
    }
    s_.repaint = true;
  }
  return true;
}

void SdlBackend::Write(const std::uint8_t* pixels, int x0, int x1, int y0, int y1) {
  SDL_Surface* surface = s_.surface;
  const Viewport v = Viewport::Fit(surface->w, surface->h);
  const int z = v.zoom;
  const int bpp = surface->format->BytesPerPixel;
  // A window smaller than the picture (before the minimum size took hold)
  // shows its top-left part.
  const int dx0 = v.left + x0 * z;
  const int dx1 = std::min(surface->w, v.left + x1 * z);
  if (dx1 <= dx0) return;
  const int span = dx1 - dx0;
  const std::size_t row_bytes = static_cast<std::size_t>(span) * static_cast<std::size_t>(bpp);
  s_.row.resize((row_bytes + 3) / 4);
  auto* base = static_cast<std::uint8_t*>(surface->pixels);
  for (int y = y0; y < y1; ++y) {
    const int dy = v.top + y * z;
    if (dy >= surface->h) break;
    const std::uint8_t* src = pixels + static_cast<std::size_t>(y) * kPictureWidth;
    if (bpp == 4) {
      std::uint32_t* out = s_.row.data();
      for (int i = 0; i < span; ++i) out[i] = s_.colours[src[x0 + i / z] & 15];
    } else {
      auto* out = reinterpret_cast<std::uint8_t*>(s_.row.data());
      for (int i = 0; i < span; ++i) {
        const std::uint32_t c = s_.colours[src[x0 + i / z] & 15];
        if (bpp == 2) {
          const auto c16 = static_cast<std::uint16_t>(c);
          std::memcpy(out + i * 2, &c16, 2);
        } else if (bpp == 1) {
          out[i] = static_cast<std::uint8_t>(c);
        } else {  // 3 bytes, in the order SDL keeps them
#if SDL_BYTEORDER == SDL_BIG_ENDIAN
          out[i * 3] = static_cast<std::uint8_t>(c >> 16);
          out[i * 3 + 1] = static_cast<std::uint8_t>(c >> 8);
          out[i * 3 + 2] = static_cast<std::uint8_t>(c);
#else
          out[i * 3] = static_cast<std::uint8_t>(c);
          out[i * 3 + 1] = static_cast<std::uint8_t>(c >> 8);
          out[i * 3 + 2] = static_cast<std::uint8_t>(c >> 16);
#endif
        }
      }
    }
    for (int k = 0; k < z && dy + k < surface->h; ++k) {
      std::memcpy(base + static_cast<std::ptrdiff_t>(dy + k) * surface->pitch +
                      static_cast<std::ptrdiff_t>(dx0) * bpp,
                  s_.row.data(), row_bytes);
    }
  }
}

void SdlBackend::Repaint() {
  if (!Surface()) return;  // tried again on the next pump
  SDL_Surface* surface = s_.surface;
  if (SDL_MUSTLOCK(surface) && SDL_LockSurface(surface) != 0) return;
  SDL_FillRect(surface, nullptr, SDL_MapRGB(surface->format, 0, 0, 0));
  if (s_.painted) Write(s_.shown.data(), 0, kPictureWidth, 0, kPictureHeight);
  if (SDL_MUSTLOCK(surface)) SDL_UnlockSurface(surface);
  SDL_UpdateWindowSurface(s_.window);
  s_.repaint = false;
}

bool SdlBackend::Show(const Picture& picture) {
  const auto now = Clock::now();
  if (s_.painted && now - s_.last_show < s_.frame) return false;
  if (!Surface()) {
    throw std::runtime_error("the window has no surface: " + OneLine(SDL_GetError()));
  }
  const std::uint8_t* pixels = picture.Data();
  const bool first = !s_.painted;
  if (first || s_.repaint) {
    std::copy_n(pixels, s_.shown.size(), s_.shown.begin());
    s_.painted = true;
    Repaint();
  } else {
    // Only the box around what changed goes to the window.
    int y0 = kPictureHeight, y1 = 0, x0 = kPictureWidth, x1 = 0;
    for (int y = 0; y < kPictureHeight; ++y) {
      const std::size_t at = static_cast<std::size_t>(y) * kPictureWidth;
      const std::uint8_t* now_row = pixels + at;
      std::uint8_t* old_row = s_.shown.data() + at;
      const auto first_diff = std::mismatch(now_row, now_row + kPictureWidth, old_row);
      if (first_diff.first == now_row + kPictureWidth) continue;
      int last = kPictureWidth;
      while (now_row[last - 1] == old_row[last - 1]) --last;
      y0 = std::min(y0, y);
      y1 = y + 1;
      x0 = std::min(x0, static_cast<int>(first_diff.first - now_row));
      x1 = std::max(x1, last);
      std::copy(now_row, now_row + kPictureWidth, old_row);
    }
    if (y1 > y0) {
      SDL_Surface* surface = s_.surface;
      if (SDL_MUSTLOCK(surface) && SDL_LockSurface(surface) != 0) {
        s_.repaint = true;  // `shown` is ahead of the window now
        return false;
      }
      Write(s_.shown.data(), x0, x1, y0, y1);
      if (SDL_MUSTLOCK(surface)) SDL_UnlockSurface(surface);
      const Viewport v = Viewport::Fit(surface->w, surface->h);
      SDL_Rect box{v.left + x0 * v.zoom, v.top + y0 * v.zoom, (x1 - x0) * v.zoom,
                   (y1 - y0) * v.zoom};
      box.w = std::min(box.w, surface->w - box.x);
      box.h = std::min(box.h, surface->h - box.y);
      if (box.w > 0 && box.h > 0) SDL_UpdateWindowSurfaceRects(s_.window, &box, 1);
    }
  }
  s_.last_show = now;
  if (first && s_.report_first_show) ReportFirstShow();
  return true;
}

void SdlBackend::ReportFirstShow() const {
  std::fprintf(stderr, "first-show %lld\n", MsSinceProcessStart());
  std::fflush(stderr);
}

}  // namespace screen
