#include "screen/sdl/sdl_backend.h"

#include <SDL.h>

#if defined(__GLIBC__)
#include <malloc.h>
#endif

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <string>
#include <thread>
#include <vector>

#include "screen/image.h"
#include "screen/present.h"
#include "screen/sdl/save_png.h"
#include "screen/sdl/sdl_keys.h"
#include "screen/sdl/x11.h"

namespace screen {
namespace {

constexpr const char* kTitle = "図形の回転と合同";
using Clock = std::chrono::steady_clock;

std::string OneLine(const char* what) {
  std::string s = (what != nullptr && *what != '\0') ? what : "unknown error";
  std::replace(s.begin(), s.end(), '\n', ' ');
  return s;
}

KeyLayout CurrentLayout() { return LayoutFrom(SDL_GetKeyFromScancode); }

// How long the title tells where a saved picture went.
constexpr Uint32 kSavedNoteMs = 6000;

// The SDL event that ends the title's note, or 0 before the first save.
Uint32 note_event = 0;

Uint32 EndNote(Uint32, void*) {
  SDL_Event e{};
  e.type = note_event;
  SDL_PushEvent(&e);
  return 0;
}

// How long a window manager is given to tell the frame of a window not yet
// mapped: long enough for a busy one, short enough not to hold up the start
// where one never answers.
constexpr int kFrameWaitMs = 500;

// How long a move of the window is given to show on the screen, and how
// many times a window that landed elsewhere is moved again.
constexpr int kPlaceWaitMs = 300;
constexpr int kPlaceTries = 3;

// How many window events may come before a manager that has not told the
// frame is given up on.
constexpr int kFrameAsks = 20;

// The largest whole zoom at which the picture and the frame round it fit the
// usable part of the desktop, even where a fractional one would fill it
// better (Fit's zoom is 0 then); at least 1.
int OpeningZoom(const SDL_Rect& usable, const x11::Borders& b) {
  return std::max(1, std::min((usable.w - b.left - b.right) / kPictureWidth,
                              (usable.h - b.top - b.bottom) / kPictureHeight));
}

}  // namespace

struct SdlBackend::Window {
  SDL_Window* window = nullptr;
  SDL_Surface* surface = nullptr;  // re-got after every size change
  int surface_w = 0, surface_h = 0;
  Renderer renderer;  // of the surface: the picture and the pointer
  // 32-bit pixels for a surface of another depth, converted by SDL.
  std::vector<std::uint32_t> staging;
  std::vector<Rect> written;
  std::vector<SDL_Rect> boxes;
  bool direct = true;            // the surface takes the renderer's pixels
  const Frame* shown = nullptr;  // the screen's frame, once one was shown
  bool repaint = false;          // the whole window must be redrawn
  bool resized = false;          // the surface is yet to follow the window
  Clock::duration frame = std::chrono::microseconds(16667);
  Clock::time_point last_show{};
  KeyLayout layout = KeyLayout::kUs;  // for the shifted characters
  // Fullscreen without a window manager that does it: the window itself
  // covers the display, and this is where its pixels were before.
  bool covering = false;
  x11::Place before;
  // The opening size and the desktop it was chosen for; framed once the
  // window manager's frame was fitted in too, or there is none.
  SDL_Rect usable{};
  int opening_zoom = 1;
  bool framed = false;
  int frame_asks = 0;
  // The title tells where the last saved picture went until this tick.
  Uint32 note_until = 0;

  ~Window() {
    x11::IgnoreErrors();
    if (window != nullptr) SDL_DestroyWindow(window);
    SDL_Quit();
  }

  void ReadFrameRate();
  bool HandlePending(Screen& screen);
  void Handle(Screen& screen, const SDL_Event& event);
  void KeyDown(Screen& screen, const SDL_Event& event);
  void ToggleFullscreen();
  void SavePicture();
  void Cover(bool on);
  void FitFrame(int wait_ms);
  const Viewport& Placement();
  bool Surface();
  void Flush(SDL_Surface* surface);
  void Repaint();
  void Draw(std::span<const Rect> changed);
};

std::unique_ptr<SdlBackend> SdlBackend::Open(std::string& error) {
  x11::WatchErrors();
  // The window surface must be the plain X image, not one a renderer keeps.
  SDL_SetHint(SDL_HINT_FRAMEBUFFER_ACCELERATION, "0");
  // A lesson left open should not keep the screen awake.
  SDL_SetHint(SDL_HINT_VIDEO_ALLOW_SCREENSAVER, "1");
  // Only a desktop's window systems: SDL would otherwise fall back to an
  // offscreen driver and run on with no window anyone can see, and the
  // Wayland library complains on stderr where there is no compositor. An
  // SDL_VIDEODRIVER set by the user still wins.
  const auto set = [](const char* name) {
    const char* value = std::getenv(name);
    return value != nullptr && *value != '\0' ? std::string(value) : std::string();
  };
  const std::string display = set("DISPLAY"), wayland = set("WAYLAND_DISPLAY");
  // Where no display is named, the likely cause is a shell outside the
  // desktop session.
  const std::string hint = display.empty() ? " (is DISPLAY set?)" : "";
  std::string drivers;
  if (std::getenv("SDL_VIDEODRIVER") == nullptr) {
    if (!display.empty()) drivers = "x11";
    if (!wayland.empty()) drivers += drivers.empty() ? "wayland" : ",wayland";
    if (drivers.empty()) {
      error = "no display is named" + hint;
      return nullptr;
    }
    SDL_SetHint(SDL_HINT_VIDEODRIVER, drivers.c_str());
  }
  if (SDL_Init(SDL_INIT_VIDEO) != 0) {
    // Name the displays tried; SDL's own words say little more.
    if (drivers.empty()) {
      error = OneLine(SDL_GetError()) + hint;
    } else {
      std::string tried;
      if (!display.empty()) tried = "the display " + OneLine(display.c_str());
      if (!display.empty() && !wayland.empty()) tried += " nor to ";
      if (!wayland.empty()) tried += "the Wayland display " + OneLine(wayland.c_str());
      error = "cannot connect to " + tried + hint;
    }
    SDL_Quit();
    return nullptr;
  }
  x11::WatchConnection();
  SDL_Rect usable{0, 0, kPictureWidth, kPictureHeight};
  const bool usable_known = SDL_GetDisplayUsableBounds(0, &usable) == 0;
  const int zoom = OpeningZoom(usable, {});
  // Made hidden, so that it can be sized to its frame before anyone sees it.
  SDL_Window* window = SDL_CreateWindow(kTitle, SDL_WINDOWPOS_CENTERED, SDL_WINDOWPOS_CENTERED,
                                        kPictureWidth * zoom, kPictureHeight * zoom,
                                        SDL_WINDOW_RESIZABLE | SDL_WINDOW_HIDDEN);
  if (window == nullptr) {
    error = OneLine(SDL_GetError());
    SDL_Quit();
    return nullptr;
  }
  SDL_SetWindowMinimumSize(window, kPictureWidth, kPictureHeight);
  x11::StoreTitle(window, kTitle);
  // Every key is read from its key-down. SDL starts text input on desktops,
  // which hands each key press to the input method first: with a Japanese
  // one on, "3" or "a" would only be composed, reaching the lesson after
  // Enter or never, and its suggestion box would open over the lesson.
  SDL_StopTextInput();

  auto w = std::make_unique<Window>();
  w->window = window;
  w->layout = CurrentLayout();
  w->usable = usable;
  w->opening_zoom = zoom;
  // The frame must fit on the desktop too. A window manager tells its size
  // on request before the window is mapped; one that does not is asked
  // again once the window is on the screen.
  w->framed = !usable_known;
  if (!w->framed) w->FitFrame(kFrameWaitMs);
  SDL_ShowWindow(window);
  if (!w->framed) w->FitFrame(0);
  std::unique_ptr<SdlBackend> backend(new SdlBackend(std::move(w)));
  Window& s = *backend->w_;
  if (!s.Surface()) {
    error = "no window surface: " + OneLine(SDL_GetError());
    return nullptr;
  }
  s.ReadFrameRate();
  s.Repaint();  // black until the first picture
  return backend;
}

SdlBackend::SdlBackend(std::unique_ptr<Window> window) : w_(std::move(window)) {}
SdlBackend::~SdlBackend() = default;

void SdlBackend::Window::ReadFrameRate() {
  SDL_DisplayMode mode{};
  int hz = 60;
  const int display = SDL_GetWindowDisplayIndex(window);
  if (display >= 0 && SDL_GetCurrentDisplayMode(display, &mode) == 0 && mode.refresh_rate > 0) {
    hz = mode.refresh_rate;
  }
  frame = std::chrono::duration_cast<Clock::duration>(std::chrono::seconds(1)) / hz;
}

bool SdlBackend::Window::HandlePending(Screen& screen) {
  bool any = false;
  SDL_Event event;
  while (SDL_PollEvent(&event) != 0) {
    Handle(screen, event);
    any = true;
  }
  return any;
}

void SdlBackend::Pump(Screen& screen, Wait wait) {
  Window& s = *w_;
  // Every look at the X connection costs system calls, and a polling lesson
  // pumps a thousand times a second: each way below looks once per wait.
  SDL_Event event;
  switch (wait) {
    case Wait::kNo: s.HandlePending(screen); break;
    case Wait::kBrief:
      // Returns at once with an event that is pending; otherwise sleeps in
      // the X connection's poll, never spinning.
      if (SDL_WaitEventTimeout(&event, 1) != 0) {
        s.Handle(screen, event);
        s.HandlePending(screen);
      }
      break;
    case Wait::kEvent:
      // Nothing can change on screen until an event comes: sleep until then.
      if (SDL_WaitEvent(&event) != 0) {
        s.Handle(screen, event);
        s.HandlePending(screen);
      }
      break;
    case Wait::kTick: {
      // A pause counts these, so each takes its millisecond whatever arrives.
      const auto end = Clock::now() + std::chrono::milliseconds(1);
      s.HandlePending(screen);
      for (auto left = end - Clock::now(); left > Clock::duration::zero() && !screen.closed();
           left = end - Clock::now()) {
        std::this_thread::sleep_for(left);
        s.HandlePending(screen);
      }
      break;
    }
  }
  if (s.repaint) s.Repaint();
}

void SdlBackend::Window::Handle(Screen& screen, const SDL_Event& event) {
  switch (event.type) {
    case SDL_QUIT: screen.RequestClose(); break;
    case SDL_WINDOWEVENT:
      switch (event.window.event) {
        case SDL_WINDOWEVENT_CLOSE: screen.RequestClose(); break;
        case SDL_WINDOWEVENT_SIZE_CHANGED:
          resized = true;
          repaint = true;
          break;
        case SDL_WINDOWEVENT_EXPOSED: repaint = true; break;
        case SDL_WINDOWEVENT_DISPLAY_CHANGED: ReadFrameRate(); break;
        default: break;
      }
      if (!framed) FitFrame(0);
      break;
    case SDL_KEYDOWN: KeyDown(screen, event); break;
    case SDL_KEYMAPCHANGED: layout = CurrentLayout(); break;
    case SDL_MOUSEMOTION: {
      const Viewport& v = Placement();
      screen.SetPointer(v.PictureX(event.motion.x), v.PictureY(event.motion.y));
      break;
    }
    case SDL_MOUSEBUTTONDOWN:
    case SDL_MOUSEBUTTONUP: {
      const Viewport& v = Placement();
      screen.SetPointer(v.PictureX(event.button.x), v.PictureY(event.button.y));
      const bool down = event.type == SDL_MOUSEBUTTONDOWN;
      if (event.button.button == SDL_BUTTON_LEFT) screen.SetButton(0, down);
      if (event.button.button == SDL_BUTTON_RIGHT) screen.SetButton(1, down);
      break;
    }
    default:
      // The last save's note ends: the title is the lesson's again.
      if (note_event != 0 && event.type == note_event &&
          SDL_TICKS_PASSED(SDL_GetTicks(), note_until)) {
        SDL_SetWindowTitle(window, kTitle);
        x11::StoreTitle(window, kTitle);
      }
      break;
  }
}

void SdlBackend::Window::KeyDown(Screen& screen, const SDL_Event& event) {
  const SDL_Keysym& key = event.key.keysym;
  const bool alt = (key.mod & KMOD_ALT) != 0;
  if (key.scancode == SDL_SCANCODE_F11 ||
      (alt && (key.scancode == SDL_SCANCODE_RETURN || key.scancode == SDL_SCANCODE_KP_ENTER))) {
    if (event.key.repeat == 0) ToggleFullscreen();
    return;
  }
  // Ctrl+S keeps the picture (the lesson reads no key with Ctrl held).
  if ((key.mod & KMOD_CTRL) != 0 && !alt && (key.sym == SDLK_s || key.scancode == SDL_SCANCODE_S)) {
    if (event.key.repeat == 0) SavePicture();
    return;
  }
  // Auto-repeat repeats, as it did when the keys came as text.
  if (const auto c = KeyOfKeyDown(key.scancode, key.sym, key.mod, layout)) screen.PushKey(*c);
}

void SdlBackend::Window::ToggleFullscreen() {
  if (covering || !x11::ManagerFullscreen(window)) {
    Cover(!covering);
    return;
  }
  const Uint32 flags = SDL_GetWindowFlags(window);
  const bool full = (flags & SDL_WINDOW_FULLSCREEN_DESKTOP) == SDL_WINDOW_FULLSCREEN_DESKTOP;
  SDL_SetWindowFullscreen(window, full ? 0 : SDL_WINDOW_FULLSCREEN_DESKTOP);
  repaint = true;
}

// The picture as shown, pen marks and all, as a PNG at the largest whole
// zoom not above the window's picture, into the pictures folder. Where it
// went (or why it did not) goes to standard error and, for a few seconds,
// into the title: the lesson's picture is the pupil's and is not drawn on.
void SdlBackend::Window::SavePicture() {
  if (shown == nullptr) return;
  const Viewport& v = Placement();
  const std::string folder = PicturesFolder([](const char* name) { return std::getenv(name); });
  const SaveResult r = screen::SavePicture(*shown, ImageZoom(v.width, v.height), folder,
                                           std::time(nullptr));
  std::string title = kTitle;
  if (r.ok) {
    std::fprintf(stderr, "kaiten: saved the picture as %s\n", r.path.c_str());
    title += "　―　保存しました：" + r.path;
  } else {
    std::fprintf(stderr, "kaiten: could not save the picture: %s\n", r.error.c_str());
    // The system's words are English: the title says it in the pupil's.
    title += "　―　保存できませんでした：" + folder + "（" +
             screen::SaveFailureInJapanese(r.cause) + "）";
  }
  SDL_SetWindowTitle(window, title.c_str());
  x11::StoreTitle(window, title.c_str());
  if (note_event == 0) note_event = SDL_RegisterEvents(1);
  if (note_event == static_cast<Uint32>(-1)) return;  // the note stays
  note_until = SDL_GetTicks() + kSavedNoteMs;
  SDL_AddTimer(kSavedNoteMs, EndNote, nullptr);
}

// Without a manager that makes windows fullscreen (none, as in a kiosk, or
// one like twm that keeps its frame), the window covers the display itself:
// sized to it, raised, and moved so that its own pixels start at the
// display's corner, the frame, if any, pushed off the screen. And back to
// where its pixels were before.
void SdlBackend::Window::Cover(bool on) {
  x11::Place now;
  const bool measured = x11::WhereIs(window, now);
  if (!measured) {
    SDL_GetWindowPosition(window, &now.x, &now.y);
    SDL_GetWindowSize(window, &now.w, &now.h);
  }
  x11::Place want = before;
  if (on) {
    SDL_Rect bounds{};
    const int display = std::max(0, SDL_GetWindowDisplayIndex(window));
    if (SDL_GetDisplayBounds(display, &bounds) != 0) return;
    before = now;
    want = {bounds.x, bounds.y, bounds.w, bounds.h};
  }
  covering = on;
  repaint = true;
  SDL_SetWindowSize(window, want.w, want.h);
  if (on) SDL_RaiseWindow(window);
  if (!measured) {
    SDL_SetWindowPosition(window, want.x, want.y);
    return;
  }
  // A manager puts the frame's corner where the window asks to go, less
  // the frame SDL knows of; what it does is looked at, not assumed: where
  // the pixels land elsewhere, the window is moved again by what is off.
  int dx = 0, dy = 0, known_top = 0, known_left = 0;
  x11::FrameOffset(window, dx, dy);
  if (SDL_GetWindowBordersSize(window, &known_top, &known_left, nullptr, nullptr) != 0) {
    known_top = known_left = 0;
  }
  int ask_x = want.x - dx + known_left, ask_y = want.y - dy + known_top;
  for (int i = 0; i < kPlaceTries; ++i) {
    x11::Place was, at;
    if (!x11::WhereIs(window, was)) return;
    if (was.x == want.x && was.y == want.y) return;
    SDL_SetWindowPosition(window, ask_x, ask_y);
    if (!x11::WaitMoved(window, was, kPlaceWaitMs, at)) return;  // refused, or gone
    ask_x += want.x - at.x;
    ask_y += want.y - at.y;
  }
}

// Once the window manager's frame is known: where the opening window and its
// frame do not fit the desktop, the window takes the largest zoom at which
// they do, centred with its frame. Done once, and only to a window still at
// its opening size: one the user or the manager has sized is left alone.
void SdlBackend::Window::FitFrame(int wait_ms) {
  x11::Borders b;
  const Uint32 flags = SDL_GetWindowFlags(window);
  if ((flags & (SDL_WINDOW_FULLSCREEN | SDL_WINDOW_MAXIMIZED)) != 0 || covering) {
    framed = true;
    return;
  }
  // A manager that does not tell its frame (twm) has put the window in one
  // by the time it is on the screen: the window tree shows it.
  const bool mapped = (flags & SDL_WINDOW_HIDDEN) == 0;
  const bool tells = x11::HasWindowManager(window);
  if (!x11::FrameExtents(window, b, wait_ms) && (tells || !mapped || !x11::TreeFrame(window, b))) {
    // No frame on a window on the screen where no manager tells: none. A
    // manager that has not told yet is asked again on the window's next
    // few events, then given up on.
    if ((mapped && !tells) || ++frame_asks > kFrameAsks) framed = true;
    return;
  }
  framed = true;
  int w = 0, h = 0;
  SDL_GetWindowSize(window, &w, &h);
  if (w != kPictureWidth * opening_zoom || h != kPictureHeight * opening_zoom) return;
  const int zoom = OpeningZoom(usable, b);
  const int fw = kPictureWidth * zoom + b.left + b.right;
  const int fh = kPictureHeight * zoom + b.top + b.bottom;
  // A window not yet on the screen is centred with its frame whatever its
  // zoom; one the manager has placed is moved only when it shrinks.
  if (zoom == opening_zoom && (flags & SDL_WINDOW_HIDDEN) == 0) return;
  if (zoom != opening_zoom) SDL_SetWindowSize(window, kPictureWidth * zoom, kPictureHeight * zoom);
  opening_zoom = zoom;
  // The frame centred. The manager places the frame where the window is
  // asked to go; SDL takes off from the asked position the frame it knows
  // of (none before it has seen the window mapped), so that is added back.
  int known_top = 0, known_left = 0;
  if (SDL_GetWindowBordersSize(window, &known_top, &known_left, nullptr, nullptr) != 0) {
    known_top = known_left = 0;
  }
  SDL_SetWindowPosition(window, usable.x + std::max(0, (usable.w - fw) / 2) + known_left,
                        usable.y + std::max(0, (usable.h - fh) / 2) + known_top);
  repaint = true;
}

// Where the picture sits in the window, for the pointer: the renderer's,
// brought up to a size change first.
const Viewport& SdlBackend::Window::Placement() {
  if (resized) Surface();
  return renderer.viewport();
}

bool SdlBackend::Window::Surface() {
  resized = false;
  // The same surface until the window's size changes; then a new one, with
  // undefined contents, that must be drawn whole.
  // A window too large for a surface in memory (another client may size it
  // so): shrink it to what the displays can show, at most, and try again on
  // the next pump. Keys and the close button keep working. Checked before
  // SDL is asked: SDL works out a surface's size in an int, which overflows
  // from 2 GiB, and no screen shows a fraction of that.
  int w = 0, h = 0;
  SDL_GetWindowSize(window, &w, &h);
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
    SDL_SetWindowSize(window, std::max(kPictureWidth, nw), std::max(kPictureHeight, nh));
    surface = nullptr;
    repaint = true;
    return false;
  }
  SDL_Surface* now = SDL_GetWindowSurface(window);
  if (now == nullptr) {
    surface = nullptr;
    repaint = true;
    return false;
  }
  if (now != surface || now->w != surface_w || now->h != surface_h) {
    // Where the X server shares no memory with the program (a remote
    // display), SDL keeps the window's pixels in the heap, and freed there
    // a large one's pages stay with the program: given back when it shrinks.
    const bool shrunk = 1LL * now->w * now->h < 1LL * surface_w * surface_h;
    surface = now;
    surface_w = now->w;
    surface_h = now->h;
    const SDL_PixelFormat* f = now->format;
    // Surfaces of 8-bit channels in 32-bit pixels take the renderer's pixels
    // as they are; any other kind is converted from 32-bit ones.
    direct = f->BytesPerPixel == 4 && f->Rloss == 0 && f->Gloss == 0 && f->Bloss == 0;
    if (direct) {
      renderer.Configure(now->w, now->h, f->Rshift, f->Gshift, f->Bshift, f->Amask);
      staging = {};
    } else {
      renderer.Configure(now->w, now->h, 16, 8, 0, 0xFF000000u);
    }
#if defined(__GLIBC__)
    if (shrunk) malloc_trim(0);
#endif
    repaint = true;
  }
  return true;
}

// Converts the rectangles just drawn into the staging buffer into the
// surface's format, where the surface does not take the renderer's pixels.
void SdlBackend::Window::Flush(SDL_Surface* s) {
  if (direct) return;
  const int pitch = s->w * 4;
  for (const Rect& o : written) {
    const std::uint32_t* from = staging.data() + static_cast<std::size_t>(o.y0) * s->w + o.x0;
    auto* to = static_cast<std::uint8_t*>(s->pixels) + static_cast<std::ptrdiff_t>(o.y0) * s->pitch +
               static_cast<std::ptrdiff_t>(o.x0) * s->format->BytesPerPixel;
    SDL_ConvertPixels(o.Width(), o.Height(), SDL_PIXELFORMAT_ARGB8888, from, pitch,
                      s->format->format, to, s->pitch);
  }
}

void SdlBackend::Window::Repaint() {
  if (!Surface()) return;  // tried again on the next pump
  SDL_Surface* s = surface;
  if (SDL_MUSTLOCK(s) && SDL_LockSurface(s) != 0) return;
  if (direct) {
    renderer.DrawWhole(shown, static_cast<std::uint32_t*>(s->pixels), s->pitch);
  } else {
    staging.resize(static_cast<std::size_t>(s->w) * static_cast<std::size_t>(s->h));
    written.assign(1, renderer.DrawWhole(shown, staging.data(), s->w * 4));
    Flush(s);
  }
  if (SDL_MUSTLOCK(s)) SDL_UnlockSurface(s);
  SDL_UpdateWindowSurface(window);
  repaint = false;
}

void SdlBackend::Window::Draw(std::span<const Rect> changed) {
  SDL_Surface* s = surface;
  if (SDL_MUSTLOCK(s) && SDL_LockSurface(s) != 0) {
    repaint = true;  // the window is behind the frame now
    return;
  }
  if (direct) {
    renderer.Draw(*shown, changed, static_cast<std::uint32_t*>(s->pixels), s->pitch, written);
  } else {
    staging.resize(static_cast<std::size_t>(s->w) * static_cast<std::size_t>(s->h));
    renderer.Draw(*shown, changed, staging.data(), s->w * 4, written);
    Flush(s);
  }
  if (SDL_MUSTLOCK(s)) SDL_UnlockSurface(s);
  boxes.clear();
  for (const Rect& o : written) boxes.push_back({o.x0, o.y0, o.Width(), o.Height()});
  if (!boxes.empty()) {
    SDL_UpdateWindowSurfaceRects(window, boxes.data(), static_cast<int>(boxes.size()));
  }
}

bool SdlBackend::Ready() {
  return w_->shown == nullptr || Clock::now() - w_->last_show >= w_->frame;
}

void SdlBackend::Show(const Frame& frame, std::span<const Rect> changed) {
  Window& s = *w_;
  const auto now = Clock::now();
  const bool first = s.shown == nullptr;
  s.shown = &frame;
  // A window whose surface is new or missing is drawn whole (or later).
  if (first || s.repaint || s.surface == nullptr) {
    s.Repaint();
  } else if (!changed.empty()) {
    s.Draw(changed);
  }
  s.last_show = now;
  if (first && on_first_picture) on_first_picture();
}

}  // namespace screen
