#include "screen/web/web_backend.h"

#include <emscripten.h>

#include <cmath>
#include <cstring>
#include <optional>

#include "screen/keys.h"
#include "screen/palette.h"

namespace screen {
namespace {

// The browser shows a new canvas once per display frame: putting pictures
// more often only costs time.
constexpr double kFrameMs = 15.0;
// A pump that need not wait still hands the thread over this often, so a
// lesson busy with a queue of keys never freezes the page.
constexpr double kMaxBusyMs = 10.0;
// A tick due longer ago than this starts a new run of ticks.
constexpr double kTickSlackMs = 50.0;
// Waits end at once when input comes; the timeout only bounds how long the
// lesson goes without a look at the screen.
constexpr int kKeyWaitMs = 250;

// The canvas's box on the page, in client (CSS) pixels.
EM_JS(void, web_canvas_rect, (const char* canvas, double* out), {
  const r = document.querySelector(UTF8ToString(canvas)).getBoundingClientRect();
  HEAPF64[out >> 3] = r.left;
  HEAPF64[(out >> 3) + 1] = r.top;
  HEAPF64[(out >> 3) + 2] = r.width;
  HEAPF64[(out >> 3) + 3] = r.height;
});

EM_JS(void, web_put_picture, (const char* canvas, const std::uint8_t* rgba, int width, int height, int first), {
  if (!Module.pictureContext) {
    Module.pictureContext = document.querySelector(UTF8ToString(canvas)).getContext('2d');
  }
  const pixels = new Uint8ClampedArray(HEAPU8.buffer, rgba, width * height * 4);
  Module.pictureContext.putImageData(new ImageData(pixels, width, height), 0, 0);
  if (first && Module.onFirstPicture) Module.onFirstPicture();
});

// Sleeps until input is queued (web_wake) or ms pass.
EM_ASYNC_JS(void, web_wait_for_input, (int ms), {
  await new Promise((resolve) => {
    const timer = setTimeout(wake, ms);
    function wake() {
      clearTimeout(timer);
      Module.wakeLesson = null;
      resolve();
    }
    Module.wakeLesson = wake;
  });
});

// The pen: the left mouse button, or the first finger on the picture (other
// fingers are ignored). Listened to here rather than through html5.h, whose
// events give whole CSS pixels: at a fractional zoom the dot must land under
// the pointer to the picture pixel. Moves and the release are watched on the
// whole page, since a stroke may leave the picture and come back.
EM_JS(void, web_listen_pointer, (const char* canvas), {
  const c = document.querySelector(UTF8ToString(canvas));
  let finger = null;
  const on = [];
  const listen = (target, type, f, options) => {
    target.addEventListener(type, f, options);
    on.push(() => target.removeEventListener(type, f, options));
  };
  listen(c, 'mousedown', (e) => {
    if (e.button !== 0) return;
    e.preventDefault();  // no text selection or image drag from the picture
    _web_pointer_at(e.clientX, e.clientY);
    _web_button(1);
  });
  listen(document, 'mousemove', (e) => _web_pointer_at(e.clientX, e.clientY));
  listen(document, 'mouseup', (e) => {
    if (e.button !== 0) return;
    _web_pointer_at(e.clientX, e.clientY);
    _web_button(0);
  });
  const touch = (e) => {
    // No scrolling, zooming or emulated mouse events from the picture.
    e.preventDefault();
    for (const t of e.changedTouches) {
      if (e.type === 'touchstart' && finger === null) finger = t.identifier;
      if (t.identifier !== finger) continue;
      _web_pointer_at(t.clientX, t.clientY);
      if (e.type === 'touchstart') _web_button(1);
      if (e.type === 'touchend' || e.type === 'touchcancel') {
        _web_button(0);
        finger = null;
      }
    }
  };
  for (const type of ['touchstart', 'touchmove', 'touchend', 'touchcancel']) {
    listen(c, type, touch, { passive: false });
  }
  Module.stopPointer = () => on.forEach((off) => off());
});

EM_JS(void, web_stop_pointer, (), {
  if (Module.stopPointer) Module.stopPointer();
});

EM_JS(void, web_wake, (), {
  if (Module.wakeLesson) Module.wakeLesson();
});

struct ArrowName {
  std::string_view name;
  Arrow arrow;
};
constexpr ArrowName kArrowNames[] = {
    {"ArrowRight", Arrow::kRight},
    {"ArrowLeft", Arrow::kLeft},
    {"ArrowUp", Arrow::kUp},
    {"ArrowDown", Arrow::kDown},
};

std::optional<char> ArrowOf(std::string_view name) {
  for (const ArrowName& a : kArrowNames) {
    if (name == a.name) return ArrowCode(a.arrow);
  }
  return std::nullopt;
}

// The character of a key held by an input method, from its place on the
// keyboard (KeyboardEvent.code names the key of a US layout there). Only the
// lesson's keys: letters, digits, "+" and "-". A shifted digit gives nothing
// (it is a symbol on every layout). "+" is Shift with "=" on a US layout and
// with ";" on a Japanese one; neither shifted key is a lesson key on the
// other layout, so both give "+".
std::optional<char> KeyOfCode(std::string_view code, bool shift) {
  if (const auto arrow = ArrowOf(code)) return arrow;
  const auto tail = [&](std::string_view prefix) -> std::optional<char> {
    if (code.size() == prefix.size() + 1 && code.substr(0, prefix.size()) == prefix) {
      return code.back();
    }
    return std::nullopt;
  };
  if (const auto d = tail("Numpad"); d && *d >= '0' && *d <= '9') return d;
  if (const auto d = tail("Digit"); d && *d >= '0' && *d <= '9') {
    return shift ? std::nullopt : d;
  }
  if (const auto l = tail("Key"); l && *l >= 'A' && *l <= 'Z') {
    return shift ? *l : static_cast<char>(*l - 'A' + 'a');
  }
  if (code == "NumpadAdd") return '+';
  if (code == "NumpadSubtract") return '-';
  if (code == "Minus" && !shift) return '-';
  if ((code == "Equal" || code == "Semicolon") && shift) return '+';
  return std::nullopt;
}

}  // namespace

WebBackend* WebBackend::current_ = nullptr;

WebBackend::WebBackend(std::string canvas)
    : canvas_(std::move(canvas)),
      rgba_(static_cast<std::size_t>(kPictureWidth) * kPictureHeight * 4) {
  const char* c = canvas_.c_str();
  emscripten_set_canvas_element_size(c, kPictureWidth, kPictureHeight);
  emscripten_set_keydown_callback(EMSCRIPTEN_EVENT_TARGET_DOCUMENT, this, true, OnKey);
  web_listen_pointer(c);
  last_yield_ = emscripten_get_now();
  current_ = this;
}

WebBackend::~WebBackend() {
  emscripten_html5_remove_all_event_listeners();
  web_stop_pointer();
  if (current_ == this) current_ = nullptr;
}

void WebBackend::Pump(Screen& screen, Wait wait) {
  const double now = emscripten_get_now();
  // Input held back by the last pump goes in now, without waiting.
  if (!events_.empty() && wait != Wait::kTick) wait = Wait::kNo;
  switch (wait) {
    case Wait::kNo:
      if (now - last_yield_ >= kMaxBusyMs) Sleep(0);
      break;
    case Wait::kBrief:
      Sleep(1);
      break;
    case Wait::kTick:
      // The browser stretches short timeouts to about 4 ms. Ticks that an
      // overlong sleep already covered pass at once, so that a run of n
      // ticks lasts about n milliseconds, as the lesson's pauses expect.
      if (now - tick_due_ > kTickSlackMs) tick_due_ = now;
      tick_due_ += 1.0;
      if (tick_due_ > now) {
        Sleep(static_cast<int>(std::ceil(tick_due_ - now)));
      } else if (now - last_yield_ >= kMaxBusyMs) {
        Sleep(0);
      }
      break;
    case Wait::kEvent:
      WaitForInput(kKeyWaitMs);
      break;
  }
  Deliver(screen);
}

void WebBackend::WaitForInput(int ms) {
  web_wait_for_input(ms);
  last_yield_ = emscripten_get_now();
}

void WebBackend::Sleep(int ms) {
  emscripten_sleep(static_cast<unsigned>(ms));
  last_yield_ = emscripten_get_now();
}

void WebBackend::Deliver(Screen& screen) {
  bool first = true;
  while (!events_.empty()) {
    const Event& e = events_.front();
    const bool button = e.kind == Kind::kButton;
    if (button && !first) break;  // a button change starts a pump...
    switch (e.kind) {
      case Kind::kKey:
        screen.PushKey(static_cast<char>(e.a));
        --queued_keys_;
        break;
      case Kind::kMove: screen.SetPointer(e.a, e.b); break;
      case Kind::kButton:
        screen.SetButton(0, e.a != 0);
        --queued_buttons_;
        break;
    }
    events_.pop_front();
    first = false;
    if (button) break;  // ...and ends it
  }
}

bool WebBackend::Show(const Frame& picture) {
  const double now = emscripten_get_now();
  if (shows_ > 0 && now - last_show_ < kFrameMs) return false;
  std::uint32_t colours[16];
  for (std::size_t i = 0; i < kPalette.size(); ++i) {
    const std::uint8_t rgba[4] = {kPalette[i].r, kPalette[i].g, kPalette[i].b, 255};
    std::memcpy(&colours[i], rgba, 4);
  }
  const std::uint8_t* p = picture.Data();
  std::uint8_t* out = rgba_.data();
  for (std::size_t i = 0; i < static_cast<std::size_t>(kPictureWidth) * kPictureHeight; ++i) {
    std::memcpy(out + i * 4, &colours[p[i] & 15], 4);
  }
  web_put_picture(canvas_.c_str(), out, kPictureWidth, kPictureHeight, shows_ == 0);
  ++shows_;
  last_show_ = now;
  return true;
}

void WebBackend::Queue(Event e) {
  switch (e.kind) {
    case Kind::kMove:
      // Only the last place counts until something else happens there.
      if (!events_.empty() && events_.back().kind == Kind::kMove) {
        events_.back() = e;
        web_wake();
        return;
      }
      break;
    case Kind::kKey:
      if (queued_keys_ >= Screen::kKeyQueue) return;  // dropped, as a full key queue does
      ++queued_keys_;
      break;
    case Kind::kButton:
      if (queued_buttons_ >= kMaxButtons) {
        // Changes alternate, so this one undoes the last queued one: drop
        // both, and the button still ends in this event's state.
        for (std::size_t i = events_.size(); i-- > 0;) {
          if (events_[i].kind != Kind::kButton) continue;
          events_.erase(events_.begin() + static_cast<std::ptrdiff_t>(i));
          --queued_buttons_;
          // Moves that met where it was: only the later place counts.
          if (i > 0 && i < events_.size() && events_[i - 1].kind == Kind::kMove &&
              events_[i].kind == Kind::kMove) {
            events_.erase(events_.begin() + static_cast<std::ptrdiff_t>(i - 1));
          }
          break;
        }
        return;
      }
      ++queued_buttons_;
      break;
  }
  events_.push_back(e);
  web_wake();
}

bool WebBackend::Key(std::string_view key) {
  std::optional<char> c = ArrowOf(key);
  if (!c) c = KeyOfText(key);
  if (!c) return false;
  Queue({Kind::kKey, *c});
  return true;
}

bool WebBackend::KeyDown(std::string_view key, std::string_view code, bool shift,
                         unsigned long key_code) {
  // An input method that holds the key reports it as "Process" (key code
  // 229) until it decides what the key makes: the key's place still says
  // which one it is.
  if (key == "Process" || key_code == 229) {
    const std::optional<char> c = KeyOfCode(code, shift);
    if (!c) return false;
    Queue({Kind::kKey, *c});
    return true;
  }
  return Key(key);
}

void WebBackend::PointerAt(double client_x, double client_y) {
  double r[4];
  web_canvas_rect(canvas_.c_str(), r);
  if (!(r[2] > 0 && r[3] > 0)) return;  // not laid out
  // The canvas is the picture, at whatever zoom: the position scales
  // straight back. Floor keeps the page left of and above it negative.
  const double x = std::floor((client_x - r[0]) * kPictureWidth / r[2]);
  const double y = std::floor((client_y - r[1]) * kPictureHeight / r[3]);
  if (!(std::abs(x) < 1.0e6 && std::abs(y) < 1.0e6)) return;
  Queue({Kind::kMove, static_cast<long>(x), static_cast<long>(y)});
}

void WebBackend::Button(bool down) {
  if (down == button_down_) return;
  button_down_ = down;
  Queue({Kind::kButton, down ? 1 : 0});
}

EM_BOOL WebBackend::OnKey(int, const EmscriptenKeyboardEvent* e, void* self) {
  // Browser shortcuts (reload, zoom, copy) stay the browser's.
  if (e->ctrlKey || e->altKey || e->metaKey) return false;
  return static_cast<WebBackend*>(self)->KeyDown(e->key, e->code, e->shiftKey, e->keyCode);
}

extern "C" {

EMSCRIPTEN_KEEPALIVE void web_pointer_at(double client_x, double client_y) {
  if (WebBackend* b = WebBackend::Current()) b->PointerAt(client_x, client_y);
}

EMSCRIPTEN_KEEPALIVE void web_button(int down) {
  if (WebBackend* b = WebBackend::Current()) b->Button(down != 0);
}

// Input events waiting for the lesson: the tests check the bound with it.
EMSCRIPTEN_KEEPALIVE int web_queued_events() {
  const WebBackend* b = WebBackend::Current();
  return b != nullptr ? static_cast<int>(b->queued()) : 0;
}

}  // extern "C"

}  // namespace screen
