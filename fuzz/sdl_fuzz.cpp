// The lesson over the SDL window backend, with SDL's dummy video driver (no
// display; its window surface is plain memory, so a write outside it is an
// AddressSanitizer finding). The input decodes into batches of window
// events; each pump of the lesson pushes one batch into SDL's queue and lets
// the backend handle it, waiting as the lesson asks in the first few pumps
// and without waiting after that. Besides LessonWatch's checks on
// the lesson and every picture shown, after every pump and show the window
// surface is sampled: it shows the last picture shown, at the zoom and bars
// the window size gives, and black around it; and a close ends the run.
//
// Operations (opcode byte modulo 14):
//   0 key       b (even: down, odd: up; b & 2: any keycode, an int32 that
//               follows, else SDL's for the scancode), scancode (u16 % 512),
//               modifiers (u16), repeat (b & 4)
//   1 keymap    SDL_KEYMAPCHANGED
//   2 text      n = b % 32, then n raw bytes (any UTF-8 or none); the window
//               reads keys from key-downs, so text must change nothing
//   3 motion    x, y (int32)
//   4 button    button (byte), down (b & 1), x, y (int32)
//   5 resize    SDL_SetWindowSize to w, h, each from a u16 v: with the
//               top six bits set, 32 * (v & 0x3ff) (0 to 32736); else
//               with v & 0x400, 320 + (v & 0x3ff) (320 to 1343: below the
//               minimum size, whole and fractional zooms up to 2); else
//               320 + (v & 0x1ff) (320 to 831). Most windows stay small,
//               so that a repaint costs little: a side of a huge window is
//               megabytes of bars to paint, on every change that follows
//   6 size event  an SDL_WINDOWEVENT_SIZE_CHANGED with any data (int32)
//   7 window event  any window event id (b & 15) with any data; a close
//               only when one more byte has b & 31 of 0
//   8 fullscreen  F11, or Alt+Return (b & 1), repeat (b & 2)
//   9 quit      b: SDL_QUIT when b & 31 is 0
//  10 idle      the batch ends, then (b & 63) empty batches follow
//  11 keypad    a keypad key (b % 12) down, then its text as SDL sends it
//  12 frame     a display frame passes (told, not slept), so the next
//               picture is painted
//  13 typed     the key-downs a US keyboard types the byte b with (Shift
//               for capitals and shifted forms), with its text and key-up
// Keys past the 128th and window changes (5, 6, 7 but a close, 8) past the
// 6th are read and dropped.
#include <SDL.h>
#include <dirent.h>
#include <sanitizer/asan_interface.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <memory>
#include <mutex>
#include <optional>
#include <stdexcept>
#include <string_view>
#include <utility>
#include <string>
#include <vector>

#include "fuzz/lesson_watch.h"
#include "fuzz/reader.h"
#include "lesson/lesson.h"
#include "screen/palette.h"
#include "screen/sdl/sdl_backend.h"

namespace {

using screen::kPictureHeight;
using screen::kPictureWidth;

constexpr int kOps = 14;
// Caps that keep one run to tens of milliseconds under the sanitizers.
// Every key-down may redraw the figure; the cap leaves room for a flood
// that overflows the key queue. Every window change (a size, a size or
// expose event, fullscreen) repaints the whole window, a few milliseconds
// at the sizes below and far more for a huge one; those past the cap are
// read and dropped.
constexpr int kMaxKeys = 128;
constexpr int kMaxWindowChanges = 6;
constexpr std::size_t kMaxBatches = 4096;
// How many of a run's first pumps wait as the lesson asks (see Pump).
constexpr int kRealWaits = 8;
constexpr int kSamples = 96;

struct Action {
  enum Kind { kEvent, kResize, kFrameWait } kind;
  SDL_Event event;
  int w = 0, h = 0;
};
using Batch = std::vector<Action>;

SDL_Event KeyEvent(Uint32 type, int scancode, Uint16 mod, Uint8 repeat,
                   std::optional<SDL_Keycode> sym = std::nullopt) {
  SDL_Event e{};
  e.type = type;
  e.key.state = type == SDL_KEYDOWN ? SDL_PRESSED : SDL_RELEASED;
  e.key.repeat = repeat;
  e.key.keysym.scancode = static_cast<SDL_Scancode>(scancode);
  e.key.keysym.sym = sym ? *sym : SDL_GetKeyFromScancode(e.key.keysym.scancode);
  e.key.keysym.mod = mod;
  return e;
}

// The unshifted key a US keyboard types `c` with, and whether Shift is held.
std::pair<char, bool> UsKeyOf(char c) {
  static constexpr std::string_view kShifted = "!@#$%^&*()_+{}|:\"~<>?";
  static constexpr std::string_view kPlain = "1234567890-=[]\\;'`,./";
  if (c >= 'A' && c <= 'Z') return {static_cast<char>(c - 'A' + 'a'), true};
  if (const auto i = kShifted.find(c); i != std::string_view::npos) return {kPlain[i], true};
  return {c, false};
}

// One side of a window size (opcode 5).
int WindowSide(std::uint16_t raw) {
  if ((raw & 0xFC00) == 0xFC00) return 32 * (raw & 0x3FF);
  return 320 + (raw & ((raw & 0x400) != 0 ? 0x3FF : 0x1FF));
}

SDL_Event TextEvent(const std::string& text) {
  SDL_Event e{};
  e.type = SDL_TEXTINPUT;
  std::memcpy(e.text.text, text.data(), std::min(text.size(), sizeof e.text.text - 1));
  return e;
}

class Driver : public screen::Backend {
 public:
  explicit Driver(std::unique_ptr<screen::SdlBackend> sdl) : sdl_(std::move(sdl)) {
    for (Uint32 id = 1; id < 64 && window_ == nullptr; ++id) window_ = SDL_GetWindowFromID(id);
    if (window_ == nullptr) fuzz::Fail("the window backend opened no window");
  }

  void Decode(fuzz::Reader& in);
  void Pump(screen::Screen& screen, screen::Wait wait) override;
  bool Ready() override;
  void Show(const screen::Frame& frame, std::span<const screen::Rect> changed) override;
  void Starved() override {
    if (drained_ && next_ >= batches_.size()) {
      throw screen::ProgramEnd(screen::ProgramEnd::Why::kScriptDone);
    }
  }

  fuzz::LessonWatch* watch = nullptr;
  std::uintptr_t deepest_frame() const { return deepest_frame_; }
  // SDL's queue took a close event.
  bool close_sent() const { return close_sent_; }

 private:
  void Add(const SDL_Event& e, bool key = false) {
    if (key && ++keys_ > kMaxKeys) return;
    batches_.back().push_back({Action::kEvent, e});
  }
  void EndBatch() {
    if (batches_.size() < kMaxBatches) batches_.emplace_back();
  }
  // Whether one more window change is taken.
  bool WindowChange() { return ++window_changes_ <= kMaxWindowChanges; }
  void CheckSurface();

  std::unique_ptr<screen::SdlBackend> sdl_;
  SDL_Window* window_ = nullptr;
  std::vector<Batch> batches_{1};
  std::size_t next_ = 0;
  int keys_ = 0;
  int window_changes_ = 0;
  int real_waits_ = 0;
  bool waited_idle_ = false;
  bool ticked_ = false;
  // A display frame has passed since the last picture shown.
  bool frame_passed_ = false;
  bool drained_ = false;
  bool close_sent_ = false;
  bool fresh_ = true;
  // The screen's frame once one was shown; while a newer one waits for the
  // window (it was not ready), the window may show either.
  const screen::Frame* shown_ = nullptr;
  bool ahead_ = false;
  std::uint32_t samples_seed_ = 1;
  std::uintptr_t deepest_frame_ = UINTPTR_MAX;
};

void Driver::Decode(fuzz::Reader& in) {
  samples_seed_ = 0x9E3779B9u;
  while (!in.empty()) {
    switch (in.Byte() % kOps) {
      case 0: {
        const std::uint8_t b = in.Byte();
        std::optional<SDL_Keycode> sym;
        if ((b & 2) != 0) sym = in.I32();
        const int scancode = in.U16() % SDL_NUM_SCANCODES;
        const Uint16 mod = in.U16();
        Add(KeyEvent(b % 2 == 0 ? SDL_KEYDOWN : SDL_KEYUP, scancode, mod, (b >> 2) & 1, sym), true);
        break;
      }
      case 1: {
        SDL_Event e{};
        e.type = SDL_KEYMAPCHANGED;
        Add(e);
        break;
      }
      case 2: {
        const std::size_t n = in.Byte() % 32;
        Add(TextEvent(in.Bytes(n)), true);
        break;
      }
      case 3: {
        SDL_Event e{};
        e.type = SDL_MOUSEMOTION;
        e.motion.x = in.I32();
        e.motion.y = in.I32();
        Add(e);
        break;
      }
      case 4: {
        SDL_Event e{};
        e.button.button = in.Byte();
        const bool down = (in.Byte() & 1) != 0;
        e.type = down ? SDL_MOUSEBUTTONDOWN : SDL_MOUSEBUTTONUP;
        e.button.state = down ? SDL_PRESSED : SDL_RELEASED;
        e.button.x = in.I32();
        e.button.y = in.I32();
        Add(e);
        break;
      }
      case 5: {
        const int w = WindowSide(in.U16());
        const int h = WindowSide(in.U16());
        if (WindowChange()) batches_.back().push_back({Action::kResize, {}, w, h});
        break;
      }
      case 6:
      case 7: {
        SDL_Event e{};
        e.type = SDL_WINDOWEVENT;
        e.window.event = in.Byte() & 15;
        // A close as rare as a quit.
        if (e.window.event == SDL_WINDOWEVENT_CLOSE && (in.Byte() & 31) != 0) break;
        e.window.data1 = in.I32();
        e.window.data2 = in.I32();
        if (e.window.event == SDL_WINDOWEVENT_CLOSE || WindowChange()) Add(e);
        break;
      }
      case 8: {
        const std::uint8_t b = in.Byte();
        if (!WindowChange()) break;
        const bool alt = (b & 1) != 0;
        Add(KeyEvent(SDL_KEYDOWN, alt ? SDL_SCANCODE_RETURN : SDL_SCANCODE_F11,
                     alt ? KMOD_LALT : KMOD_NONE, (b >> 1) & 1),
            true);
        if (alt) Add(TextEvent("\r"), true);
        break;
      }
      case 9: {
        // Rare, so that long inputs mostly run on to their end.
        if ((in.Byte() & 31) != 0) break;
        SDL_Event e{};
        e.type = SDL_QUIT;
        Add(e);
        break;
      }
      case 10: {
        const int n = in.Byte() & 63;
        for (int i = 0; i <= n; ++i) EndBatch();
        break;
      }
      case 11: {
        static constexpr SDL_Scancode kKeypad[12] = {SDL_SCANCODE_KP_0,    SDL_SCANCODE_KP_1,
                                                     SDL_SCANCODE_KP_2,    SDL_SCANCODE_KP_3,
                                                     SDL_SCANCODE_KP_4,    SDL_SCANCODE_KP_5,
                                                     SDL_SCANCODE_KP_6,    SDL_SCANCODE_KP_7,
                                                     SDL_SCANCODE_KP_8,    SDL_SCANCODE_KP_9,
                                                     SDL_SCANCODE_KP_PLUS, SDL_SCANCODE_KP_MINUS};
        static constexpr char kText[] = "0123456789+-";
        const int k = in.Byte() % 12;
        Add(KeyEvent(SDL_KEYDOWN, kKeypad[k], KMOD_NUM, 0), true);
        Add(TextEvent(std::string(1, kText[k])), true);
        break;
      }
      case 12: batches_.back().push_back({Action::kFrameWait, {}}); break;
      default: {
        const char c = static_cast<char>(in.Byte());
        const auto [plain, shift] = UsKeyOf(c);
        const SDL_Scancode code = SDL_GetScancodeFromKey(static_cast<SDL_Keycode>(plain));
        const Uint16 mod = shift ? KMOD_LSHIFT : KMOD_NONE;
        Add(KeyEvent(SDL_KEYDOWN, code, mod, 0), true);
        Add(TextEvent(std::string(1, c)), true);
        Add(KeyEvent(SDL_KEYUP, code, mod, 0));
        break;
      }
    }
  }
}

void Driver::Pump(screen::Screen& screen, screen::Wait wait) {
  const auto frame = reinterpret_cast<std::uintptr_t>(__builtin_frame_address(0));
  if (frame < deepest_frame_) deepest_frame_ = frame;
  if (screen.closed()) fuzz::Fail("the lesson ran on after the window was closed");
  drained_ = next_ >= batches_.size();
  bool closing = false;
  bool pushed = false;
  if (!drained_) {
    for (Action& a : batches_[next_]) {
      switch (a.kind) {
        case Action::kEvent:
          if (SDL_PushEvent(&a.event) != 1) break;
          pushed = true;
          if (a.event.type == SDL_QUIT ||
              (a.event.type == SDL_WINDOWEVENT && a.event.window.event == SDL_WINDOWEVENT_CLOSE)) {
            closing = true;
          }
          break;
        case Action::kResize: SDL_SetWindowSize(window_, a.w, a.h); break;
        case Action::kFrameWait:
          // A display frame passes: the window takes the next picture, as
          // it would have after sleeping out its frame limit.
          frame_passed_ = true;
          break;
      }
    }
    ++next_;
  }
  // The first pumps of a run wait as the lesson asks (a millisecond at
  // most: an event wait only with events pushed): each that has events to
  // hand over, which end the wait at once, one with none, which waits its
  // millisecond, and one pause tick with events, which takes its
  // millisecond whatever arrives. The rest never wait.
  screen::Wait w = screen::Wait::kNo;
  const bool tick = pushed && wait == screen::Wait::kTick;
  if (real_waits_ < kRealWaits && (pushed || !waited_idle_) && !(tick && ticked_)) {
    ++real_waits_;
    waited_idle_ |= !pushed;
    ticked_ |= tick;
    w = wait == screen::Wait::kEvent && !pushed ? screen::Wait::kBrief : wait;
  }
  sdl_->Pump(screen, w);
  const bool quiet = drained_ || batches_[next_ - 1].empty();
  if (closing) {
    close_sent_ = true;
    if (!screen.closed()) fuzz::Fail("a close did not reach the screen");
  }
  if (screen.keys_waiting() < 0 || screen.keys_waiting() > screen::Screen::kKeyQueue) {
    fuzz::Fail("key queue count out of range");
  }
  // A pump with nothing to hand over changes nothing in the window.
  if (!quiet) CheckSurface();
}

bool Driver::Ready() {
  if (sdl_->Ready() || frame_passed_) return true;
  fresh_ = false;
  ahead_ = true;
  return false;
}

void Driver::Show(const screen::Frame& frame, std::span<const screen::Rect> changed) {
  sdl_->Show(frame, changed);
  if (watch != nullptr) watch->OnShow(frame, fresh_);
  fresh_ = true;
  frame_passed_ = false;
  shown_ = &frame;
  ahead_ = false;
  CheckSurface();
}

// The window surface holds the last picture shown where the viewport of
// its size puts it, black around it: at a whole zoom each window pixel is
// the colour of the picture pixel under it; at a fractional one a blend of
// the picture pixels it covers, so each channel lies between theirs.
void Driver::CheckSurface() {
  if (shown_ == nullptr || ahead_) return;
  // A size change the backend has yet to handle (it may have sized the
  // window itself, as it shrinks one too large for a surface): it paints
  // the new surface on its next pump.
  SDL_Event pending;
  if (SDL_PeepEvents(&pending, 1, SDL_PEEKEVENT, SDL_WINDOWEVENT, SDL_WINDOWEVENT) > 0) return;
  SDL_Surface* s = SDL_GetWindowSurface(window_);
  if (s == nullptr) return;  // none to be had at this size
  if (s->format->BytesPerPixel != 4) fuzz::Fail("the dummy surface is not 32-bit");
  const screen::Viewport v = screen::Viewport::Fit(s->w, s->h);
  if (v.left < 0 || v.top < 0 || v.width < 1 || v.height < 1 || v.left + v.width > s->w ||
      v.top + v.height > s->h) {
    fuzz::Fail("the viewport does not fit its window");
  }
  const auto channels = [&](std::uint32_t pixel, int out[3]) {
    Uint8 r, g, b;
    SDL_GetRGB(pixel, s->format, &r, &g, &b);
    out[0] = r, out[1] = g, out[2] = b;
  };
  const auto check = [&](int x, int y) {
    if (x < 0 || y < 0 || x >= s->w || y >= s->h) return;
    std::uint32_t pixel;
    std::memcpy(&pixel,
                static_cast<const std::uint8_t*>(s->pixels) +
                    static_cast<std::ptrdiff_t>(y) * s->pitch + static_cast<std::ptrdiff_t>(x) * 4,
                4);
    int got[3];
    channels(pixel, got);
    const bool inside = x >= v.left && y >= v.top && x < v.left + v.width && y < v.top + v.height;
    if (!inside) {
      if (got[0] != 0 || got[1] != 0 || got[2] != 0) {
        fuzz::Fail("the window shows something outside the picture");
      }
      return;
    }
    // The picture pixels the window pixel covers (one more each side at a
    // fractional zoom, for rounding).
    const long long ox = x - v.left, oy = y - v.top;
    const int slack = v.Whole() ? 0 : 1;
    const int px0 = static_cast<int>(ox * kPictureWidth / v.width) - slack;
    const int px1 = static_cast<int>(((ox + 1) * kPictureWidth - 1) / v.width) + slack;
    const int py0 = static_cast<int>(oy * kPictureHeight / v.height) - slack;
    const int py1 = static_cast<int>(((oy + 1) * kPictureHeight - 1) / v.height) + slack;
    int lo[3] = {255, 255, 255}, hi[3] = {0, 0, 0};
    for (int py = std::max(py0, 0); py <= std::min(py1, kPictureHeight - 1); ++py) {
      for (int px = std::max(px0, 0); px <= std::min(px1, kPictureWidth - 1); ++px) {
        const screen::Rgb c = screen::kPalette[shown_->At(px, py) & 15];
        const int rgb[3] = {c.r, c.g, c.b};
        for (int k = 0; k < 3; ++k) {
          lo[k] = std::min(lo[k], rgb[k]);
          hi[k] = std::max(hi[k], rgb[k]);
        }
      }
    }
    for (int k = 0; k < 3; ++k) {
      if (got[k] < lo[k] - 1 || got[k] > hi[k] + 1) {
        std::fprintf(stderr,
                     "window pixel (%d, %d) of %dx%d, viewport %d,%d %dx%d zoom %d: channel %d is %d, "
                     "the picture pixels under it span %d-%d\n",
                     x, y, s->w, s->h, v.left, v.top, v.width, v.height, v.zoom, k, got[k], lo[k],
                     hi[k]);
        fuzz::Fail("the window shows another picture than the last one shown");
      }
    }
  };
  // The corners of the surface and of the picture, then spread samples.
  for (const int x : {0, v.left - 1, v.left, v.left + v.width - 1, v.left + v.width, s->w - 1}) {
    for (const int y : {0, v.top - 1, v.top, v.top + v.height - 1, v.top + v.height, s->h - 1}) {
      check(x, y);
    }
  }
  for (int i = 0; i < kSamples; ++i) {
    samples_seed_ = samples_seed_ * 1664525u + 1013904223u;
    const int x = static_cast<int>((samples_seed_ >> 8) % static_cast<std::uint32_t>(s->w));
    samples_seed_ = samples_seed_ * 1664525u + 1013904223u;
    const int y = static_cast<int>((samples_seed_ >> 8) % static_cast<std::uint32_t>(s->h));
    check(x, y);
  }
}

// The dummy display has no size limit, so a window the fuzzer makes huge
// asks for a surface of gigabytes. SDL's allocations above 64 MiB fail, as
// they would for want of memory, and the backend then has no surface.
constexpr std::size_t kMaxAllocation = std::size_t{64} << 20;

// SDL makes a new window surface, megabytes of it, after every size change.
// Fresh from the sanitizer's allocator each is new memory, every page of it
// a fault as SDL clears it; so SDL's large blocks are kept when freed and
// handed out again. While kept a block is poisoned whole, so a use after
// SDL freed it is still reported; handed out, only the bytes asked for are
// unpoisoned, so a write past them is too.
class BlockCache {
 public:
  void* Allocate(std::size_t n) {
    if (n > kMaxAllocation) return nullptr;
    if (n < kLarge) return std::malloc(n);
    {
      std::lock_guard<std::mutex> lock(mutex_);
      // The smallest kept block that holds n bytes.
      Block* best = nullptr;
      for (Block& b : kept_) {
        if (b.p != nullptr && b.capacity >= n && (best == nullptr || b.capacity < best->capacity)) {
          best = &b;
        }
      }
      if (best != nullptr && Track(best->p, best->capacity, n)) {
        void* p = std::exchange(best->p, nullptr);
        ASAN_UNPOISON_MEMORY_REGION(p, n);
        return p;
      }
    }
    // Rounded up, so that a slightly larger surface later fits too.
    const std::size_t capacity = std::min(kMaxAllocation, (n + kRound - 1) / kRound * kRound);
    void* p = std::malloc(capacity);
    if (p == nullptr) return std::malloc(n);  // an ordinary block, if one can be had
    std::lock_guard<std::mutex> lock(mutex_);
    if (!Track(p, capacity, n)) {  // too many at once: an ordinary block then
      std::free(p);
      return std::malloc(n);
    }
    ASAN_POISON_MEMORY_REGION(static_cast<char*>(p) + n, capacity - n);
    return p;
  }

  void Free(void* p) {
    if (p == nullptr) return;
    std::lock_guard<std::mutex> lock(mutex_);
    Block* b = Find(p);
    if (b == nullptr) {
      std::free(p);
      return;
    }
    Block freed = *b;
    b->p = nullptr;
    // Kept in place of the smallest kept one, or of none, when larger.
    Block* slot = &kept_[0];
    for (Block& k : kept_) {
      if (k.p == nullptr) {
        slot = &k;
        break;
      }
      if (k.capacity < slot->capacity) slot = &k;
    }
    if (slot->p != nullptr && slot->capacity >= freed.capacity) slot = &freed;
    if (slot->p != nullptr) {
      ASAN_UNPOISON_MEMORY_REGION(slot->p, slot->capacity);
      std::free(slot->p);
    }
    if (slot != &freed) {
      *slot = freed;
      ASAN_POISON_MEMORY_REGION(freed.p, freed.capacity);
    }
  }

  void* Reallocate(void* p, std::size_t n) {
    if (p == nullptr) return Allocate(n);
    if (n > kMaxAllocation) return nullptr;
    std::size_t size = 0;
    {
      std::lock_guard<std::mutex> lock(mutex_);
      Block* b = Find(p);
      if (b == nullptr) return std::realloc(p, n);
      if (n >= kLarge && n <= b->capacity) {
        // In place: the bytes now asked for usable, the rest poisoned.
        if (n > b->size) ASAN_UNPOISON_MEMORY_REGION(p, n);
        if (n < b->size) ASAN_POISON_MEMORY_REGION(static_cast<char*>(p) + n, b->size - n);
        b->size = n;
        return p;
      }
      size = b->size;
    }
    void* q = Allocate(n);
    if (q == nullptr) return nullptr;  // p is left as it was
    std::memcpy(q, p, std::min(size, n));
    Free(p);
    return q;
  }

 private:
  // Blocks from 256 KiB, in capacities of whole MiB.
  static constexpr std::size_t kLarge = std::size_t{256} << 10;
  static constexpr std::size_t kRound = std::size_t{1} << 20;
  struct Block {
    void* p = nullptr;
    std::size_t capacity = 0;
    std::size_t size = 0;  // asked for, while handed out
  };
  bool Track(void* p, std::size_t capacity, std::size_t n) {
    for (Block& b : out_) {
      if (b.p == nullptr) {
        b = {p, capacity, n};
        return true;
      }
    }
    return false;
  }
  Block* Find(void* p) {
    for (Block& b : out_) {
      if (b.p == p) return &b;
    }
    return nullptr;
  }
  std::mutex mutex_;
  std::array<Block, 16> out_{};  // handed out
  std::array<Block, 4> kept_{};  // free for reuse
};
BlockCache blocks;

void* CappedMalloc(std::size_t n) { return blocks.Allocate(n); }
void* CappedCalloc(std::size_t k, std::size_t n) {
  if (n != 0 && k > kMaxAllocation / n) return nullptr;
  if (k * n < std::size_t{256} << 10) return std::calloc(k, n);
  void* p = blocks.Allocate(k * n);
  if (p != nullptr) std::memset(p, 0, k * n);
  return p;
}
void* CappedRealloc(void* p, std::size_t n) { return blocks.Reallocate(p, n); }
void CappedFree(void* p) { blocks.Free(p); }

// Ctrl+S saves the picture as a PNG: into a folder of this process's own,
// emptied after every input, so that saves neither pile up in the home
// folder nor change what the next input finds. What a save left must be a
// whole PNG file.
std::string pictures;

void EmptyPictures(bool check) {
  DIR* dir = opendir(pictures.c_str());
  if (dir == nullptr) fuzz::Fail("the pictures folder is gone");
  while (const dirent* e = readdir(dir)) {
    if (std::strcmp(e->d_name, ".") == 0 || std::strcmp(e->d_name, "..") == 0) continue;
    const std::string path = pictures + "/" + e->d_name;
    if (check) {
      static constexpr char kSignature[8] = {'\x89', 'P', 'N', 'G', '\r', '\n', '\x1a', '\n'};
      static constexpr char kEnd[8] = {'I', 'E', 'N', 'D', '\xae', 'B', '\x60', '\x82'};
      std::ifstream in(path, std::ios::binary);
      char head[8] = {}, tail[8] = {};
      in.read(head, 8);
      in.seekg(-8, std::ios::end);
      in.read(tail, 8);
      if (!in || std::memcmp(head, kSignature, 8) != 0 || std::memcmp(tail, kEnd, 8) != 0) {
        fuzz::Fail("a save left a file that is no whole PNG");
      }
    }
    unlink(path.c_str());
  }
  closedir(dir);
}

void SetUpPictures() {
  const char* tmp = std::getenv("TMPDIR");
  std::string base = std::string(tmp != nullptr && tmp[0] == '/' ? tmp : "/tmp") + "/sdl_fuzz-XXXXXX";
  if (mkdtemp(base.data()) == nullptr) {
    std::perror("sdl_fuzz: mkdtemp");
    std::abort();
  }
  const std::string config = base + "/config";
  pictures = base + "/pictures";
  if (mkdir(config.c_str(), 0700) != 0 || mkdir(pictures.c_str(), 0700) != 0) {
    std::perror("sdl_fuzz: mkdir");
    std::abort();
  }
  std::ofstream(config + "/user-dirs.dirs") << "XDG_PICTURES_DIR=\"" << pictures << "\"\n";
  setenv("XDG_CONFIG_HOME", config.c_str(), 1);
  static std::string folders[] = {config + "/user-dirs.dirs", config, pictures, base};
  std::atexit([] {
    EmptyPictures(false);
    unlink(folders[0].c_str());
    for (int i = 1; i < 4; ++i) rmdir(folders[i].c_str());
  });
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  setenv("SDL_VIDEODRIVER", "dummy", 1);
  SetUpPictures();
  SDL_SetMemoryFunctions(CappedMalloc, CappedCalloc, CappedRealloc, CappedFree);
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::string error;
  auto sdl = screen::SdlBackend::Open(error);
  if (!sdl) {
    std::fprintf(stderr, "sdl_fuzz: %s\n", error.c_str());
    std::abort();
  }
  auto driver = std::make_unique<Driver>(std::move(sdl));
  fuzz::Reader in(data, size);
  driver->Decode(in);
  auto screen = std::make_unique<screen::Screen>(*driver);
  auto lesson = std::make_unique<lesson::Lesson>(*screen);
  fuzz::LessonWatch watch(*lesson, *screen);
  driver->watch = &watch;
  try {
    const auto why = watch.Run(*lesson, [&driver] { return driver->deepest_frame(); });
    if (driver->close_sent() && why != screen::ProgramEnd::Why::kClosed) {
      fuzz::Fail("a close did not end the program");
    }
  } catch (const std::exception& e) {
    // Nothing ends the program but the "1" key, a close, or the end of input.
    std::fprintf(stderr, "sdl_fuzz: %s\n", e.what());
    fuzz::Fail("the window backend gave up");
  }
  // What stayed in the queue is what the lesson would have read next.
  while (screen->keys_waiting() > 0) {
    const std::string key = screen->PollKey();
    if (key.size() != 1 || !fuzz::Receivable(key[0]))
      fuzz::Fail("the key queue holds a key the lesson cannot receive");
  }
  EmptyPictures(true);
  return 0;
}
