#include "screen/sdl/sdl_backend.h"

#include <SDL.h>
#include <unistd.h>
#if LESSON_HAVE_X11
#include <SDL_syswm.h>
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>

#include <clocale>
#endif

#include <algorithm>
#include <cmath>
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
    // The largest whole zoom that fits, even where a fractional one would
    // fill the desktop better (Fit's zoom is 0 then).
    zoom = std::max(1, std::min(usable.w / kPictureWidth, usable.h / kPictureHeight));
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

  // The state holds a whole picture: built in place on the heap, as a
  // local and a by-value argument it would leave 570 kB of stack resident
  // for good.
  std::unique_ptr<SdlBackend> backend(new SdlBackend(window));
  State& s = backend->s_;
  s.layout = CurrentLayout();
  int w = 0, h = 0;
  SDL_GetWindowSize(window, &w, &h);
  s.viewport = Viewport::Fit(w, h);
  const char* report = std::getenv("KAITEN_REPORT_FIRST_SHOW");
  s.report_first_show = report != nullptr && std::strcmp(report, "1") == 0;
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
      // Returns at once with an event that is pending; otherwise sleeps in
      // the X connection's poll, never spinning.
      if (SDL_WaitEventTimeout(&event, 1) != 0) {
        Handle(screen, event);
        HandlePending(screen);
      }
      break;
    case Wait::kEvent:
      // Nothing can change on screen until an event comes: sleep until then.
      if (SDL_WaitEvent(&event) != 0) {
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

namespace {
// Whether a window manager runs that could make the window fullscreen. With
// none (a kiosk), SDL's fullscreen request changes nothing on the screen
// though SDL then believes the window covers the display.
bool HasWindowManager(SDL_Window* window) {
#if LESSON_HAVE_X11
  SDL_SysWMinfo info;
  SDL_VERSION(&info.version);
  if (SDL_GetWindowWMInfo(window, &info) != SDL_TRUE || info.subsystem != SDL_SYSWM_X11) {
    return true;
  }
  Display* display = info.info.x11.display;
  const Atom check = XInternAtom(display, "_NET_SUPPORTING_WM_CHECK", True);
  if (check == 0) return false;  // no client ever named it: no manager
  Atom type = 0;
  int format = 0;
  unsigned long count = 0, after = 0;
  unsigned char* data = nullptr;
  const bool found =
      XGetWindowProperty(display, DefaultRootWindow(display), check, 0, 1, False, XA_WINDOW,
                         &type, &format, &count, &after, &data) == Success &&
      data != nullptr && count == 1;
  if (data != nullptr) XFree(data);
  return found;
#else
  (void)window;
  return true;
#endif
}
}  // namespace

void SdlBackend::ToggleFullscreen() {
  if (s_.covering || !HasWindowManager(s_.window)) {
    // No manager: move and size the window over the display ourselves, and
    // back again; the server does as it is told at once.
    if (!s_.covering) {
      SDL_Rect bounds{};
      const int display = std::max(0, SDL_GetWindowDisplayIndex(s_.window));
      if (SDL_GetDisplayBounds(display, &bounds) != 0) return;
      SDL_GetWindowSize(s_.window, &s_.before_w, &s_.before_h);
      SDL_SetWindowPosition(s_.window, bounds.x, bounds.y);
      SDL_SetWindowSize(s_.window, bounds.w, bounds.h);
      SDL_RaiseWindow(s_.window);
    } else {
      // Back to its size, centred: with no manager SDL's idea of where the
      // window was is not always where it was.
      SDL_SetWindowSize(s_.window, s_.before_w, s_.before_h);
      SDL_SetWindowPosition(s_.window, SDL_WINDOWPOS_CENTERED, SDL_WINDOWPOS_CENTERED);
    }
    s_.covering = !s_.covering;
    s_.repaint = true;
    return;
  }
  const Uint32 flags = SDL_GetWindowFlags(s_.window);
  const bool full = (flags & SDL_WINDOW_FULLSCREEN_DESKTOP) == SDL_WINDOW_FULLSCREEN_DESKTOP;
  SDL_SetWindowFullscreen(s_.window, full ? 0 : SDL_WINDOW_FULLSCREEN_DESKTOP);
  s_.repaint = true;
}

bool SdlBackend::Surface() {
  // The same surface until the window's size changes; then a new one, with
  // undefined contents, that must be drawn whole.
  // A window too large for a surface in memory (another client may size it
  // so): shrink it to what the displays can show, at most, and try again on
  // the next pump. Keys and the close button keep working. Checked before
  // SDL is asked: SDL works out a surface's size in an int, which overflows
  // from 2 GiB, and no screen shows a fraction of that.
  int w = 0, h = 0;
  SDL_GetWindowSize(s_.window, &w, &h);
  constexpr double kMaxBytes = 512.0 * 1024 * 1024;
  if (4.0 * w * h > kMaxBytes) {
    SDL_Rect all{0, 0, kPictureWidth, kPictureHeight};
    for (int i = 0; i < SDL_GetNumVideoDisplays(); ++i) {
      SDL_Rect b{};
      if (SDL_GetDisplayBounds(i, &b) == 0) SDL_UnionRect(&all, &b, &all);
    }
    int nw = std::min(w, all.w), nh = std::min(h, all.h);
    if (4.0 * nw * nh > kMaxBytes) {  // displays that large: keep the shape
      const double f = std::sqrt(kMaxBytes / (4.0 * nw * nh));
      nw = static_cast<int>(nw * f);
      nh = static_cast<int>(nh * f);
    }
    SDL_SetWindowSize(s_.window, std::max(kPictureWidth, nw), std::max(kPictureHeight, nh));
    s_.surface = nullptr;
    s_.repaint = true;
    return false;
  }
  SDL_Surface* surface = SDL_GetWindowSurface(s_.window);
  if (surface == nullptr) {
    s_.surface = nullptr;
    s_.repaint = true;
    return false;
  }
  if (surface != s_.surface || surface->w != s_.surface_w || surface->h != s_.surface_h) {
    s_.surface = surface;
    s_.surface_w = surface->w;
    s_.surface_h = surface->h;
    const SDL_PixelFormat* f = surface->format;
    // Surfaces of 8-bit channels in 32-bit pixels take the scaler's pixels
    // as they are; any other kind is converted from 32-bit ones.
    s_.direct = f->BytesPerPixel == 4 && f->Rloss == 0 && f->Gloss == 0 && f->Bloss == 0;
    if (s_.direct) {
      s_.scaler.Configure(surface->w, surface->h, f->Rshift, f->Gshift, f->Bshift, f->Amask);
    } else {
      s_.scaler.Configure(surface->w, surface->h, 16, 8, 0, 0xFF000000u);
    }
    s_.viewport = s_.scaler.viewport();
    s_.repaint = true;
  }
  return true;
}

Rect SdlBackend::Write(const Rect& r) {
  SDL_Surface* surface = s_.surface;
  if (s_.direct) {
    return s_.scaler.Render(s_.shown.Data(), r, static_cast<std::uint32_t*>(surface->pixels),
                            surface->pitch);
  }
  const Rect o = s_.scaler.OutputOf(r);
  if (o.Empty()) return o;
  // Render into a staging buffer laid out as the window, then convert just
  // that rectangle into the surface's format.
  const std::size_t need = static_cast<std::size_t>(surface->w) * static_cast<std::size_t>(surface->h);
  if (s_.staging.size() < need) s_.staging.resize(need);
  const int pitch = surface->w * 4;
  s_.scaler.Render(s_.shown.Data(), r, s_.staging.data(), pitch);
  const std::uint32_t* from = s_.staging.data() + static_cast<std::size_t>(o.y0) * surface->w + o.x0;
  auto* to = static_cast<std::uint8_t*>(surface->pixels) +
             static_cast<std::ptrdiff_t>(o.y0) * surface->pitch +
             static_cast<std::ptrdiff_t>(o.x0) * surface->format->BytesPerPixel;
  SDL_ConvertPixels(o.Width(), o.Height(), SDL_PIXELFORMAT_ARGB8888, from, pitch,
                    surface->format->format, to, surface->pitch);
  return o;
}

void SdlBackend::Repaint() {
  if (!Surface()) return;  // tried again on the next pump
  SDL_Surface* surface = s_.surface;
  if (SDL_MUSTLOCK(surface) && SDL_LockSurface(surface) != 0) return;
  SDL_FillRect(surface, nullptr, SDL_MapRGB(surface->format, 0, 0, 0));
  if (s_.painted) Write({0, 0, kPictureWidth, kPictureHeight});
  if (SDL_MUSTLOCK(surface)) SDL_UnlockSurface(surface);
  SDL_UpdateWindowSurface(s_.window);
  s_.repaint = false;
}

bool SdlBackend::Show(const Frame& frame) {
  const auto now = Clock::now();
  if (s_.painted && now - s_.last_show < s_.frame) return false;
  const bool first = !s_.painted;
  if (first || s_.repaint || s_.surface == nullptr) {
    s_.shown = frame;
    s_.painted = true;
    Repaint();  // a window without a surface yet shows the picture later
  } else {
    const std::vector<Rect> changed = TakeChanges(frame, s_.shown);
    if (!changed.empty()) {
      SDL_Surface* surface = s_.surface;
      if (SDL_MUSTLOCK(surface) && SDL_LockSurface(surface) != 0) {
        s_.repaint = true;  // `shown` is ahead of the window now
        return false;
      }
      std::vector<SDL_Rect> boxes;
      boxes.reserve(changed.size());
      for (const Rect& r : changed) {
        const Rect o = Write(r);
        if (!o.Empty()) boxes.push_back({o.x0, o.y0, o.Width(), o.Height()});
      }
      if (SDL_MUSTLOCK(surface)) SDL_UnlockSurface(surface);
      if (!boxes.empty()) {
        SDL_UpdateWindowSurfaceRects(s_.window, boxes.data(), static_cast<int>(boxes.size()));
      }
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
