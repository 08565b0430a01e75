#include "screen/web/web_backend.h"

#include <emscripten.h>

#include <algorithm>
#include <cmath>
#include <optional>

#include "screen/keys.h"
#include "screen/present.h"
#include "screen/web/text_page.h"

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

// The canvas's size in device pixels, as the page laid it out (page.js
// keeps it in the body's data-output, "WxH"); 0 when there is none yet.
EM_JS(int, web_output_width, (), {
  return Number((document.body.dataset.output || "").split('x')[0]) | 0;
});
EM_JS(int, web_output_height, (), {
  return Number((document.body.dataset.output || "").split('x')[1]) | 0;
});

// Copies the rectangle (x, y, w, h) of the output buffer (width x height
// RGBA pixels) onto the canvas.
EM_JS(void, web_put_picture, (const char* canvas, const std::uint8_t* rgba, int width, int height,
                              int x, int y, int w, int h, int first), {
  const c = document.querySelector(UTF8ToString(canvas));
  if (!Module.pictureContext || Module.pictureContext.canvas !== c) Module.pictureContext = c.getContext('2d');
  const pixels = new Uint8ClampedArray(HEAPU8.buffer, rgba, width * height * 4);
  Module.pictureContext.putImageData(new ImageData(pixels, width, height), 0, 0, x, y, w, h);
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

WebBackend::WebBackend(std::string canvas) : canvas_(std::move(canvas)) {
  const char* c = canvas_.c_str();
  Resize(web_output_width(), web_output_height());
  ApplySize();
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
  // A pump that may wait comes after a pass that changed nothing: the text
  // stands as shown, so a reader is handed no half-drawn step.
  if (wait == Wait::kEvent || wait == Wait::kBrief) MirrorText(text_, screen.picture());
  ApplySize();
  const double now = emscripten_get_now();
  // Input held back by the last pump goes in now, without waiting.
  if (!events_.empty() && wait != Wait::kTick) wait = Wait::kNo;
  switch (wait) {
    case Wait::kNo:
      // Until the first picture is up the lesson runs straight through to
      // it: the page has nothing else to show meanwhile.
      if (shows_ > 0 && now - last_yield_ >= kMaxBusyMs) Sleep(0);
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
  ApplySize();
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

bool WebBackend::Ready() {
  return shows_ == 0 || emscripten_get_now() - last_show_ >= kFrameMs;
}

void WebBackend::Show(const Frame& frame, std::span<const Rect> changed) {
  const bool first = shows_ == 0;
  shown_ = &frame;
  if (first) {
    // The first picture paints the whole canvas, bars and all.
    PutAll();
  } else {
    renderer_.Draw(frame, changed, out_.get(), out_width_ * 4, written_);
    for (const Rect& o : written_) Put(o, false);
  }
  ++shows_;
  last_show_ = emscripten_get_now();
}

void WebBackend::Resize(int width, int height) {
  // Until the page has laid the canvas out, the picture at zoom 1.
  if (width <= 0 || height <= 0) {
    width = kPictureWidth;
    height = kPictureHeight;
  }
  // A canvas of a few device pixels still shows something.
  want_width_ = std::clamp(width, 16, 8192);
  want_height_ = std::clamp(height, 16, 8192);
  web_wake();
}

void WebBackend::ApplySize() {
  if (want_width_ == out_width_ && want_height_ == out_height_) return;
  out_width_ = want_width_;
  out_height_ = want_height_;
  emscripten_set_canvas_element_size(canvas_.c_str(), out_width_, out_height_);
  // Canvas pixels are R, G, B, A in memory: a little-endian word 0xAABBGGRR.
  renderer_.Configure(out_width_, out_height_, 0, 8, 16, 0xFF000000u);
  // Left as it comes: PutAll writes every pixel before the canvas gets any
  // (filling it first cost the first picture a full pass at a 4K size).
  out_.reset();
  out_.reset(new std::uint32_t[static_cast<std::size_t>(out_width_) * static_cast<std::size_t>(out_height_)]);
  // A canvas given a new size is blank: the shown picture goes on it whole.
  if (shows_ > 0) PutAll();
}

void WebBackend::PutAll() {
  Put(renderer_.DrawWhole(shown_, out_.get(), out_width_ * 4), shows_ == 0);
}

void WebBackend::Put(const Rect& r, bool first) {
  if (r.Empty()) return;
  ++puts_;
  web_put_picture(canvas_.c_str(), reinterpret_cast<const std::uint8_t*>(out_.get()), out_width_,
                  out_height_, r.x0, r.y0, r.Width(), r.Height(), first ? 1 : 0);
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
  // Client pixels to the canvas's device pixels, and those back through
  // the scaler's placement, as the picture was drawn. Floor keeps the page
  // left of and above the canvas negative.
  const double dx = std::floor((client_x - r[0]) * out_width_ / r[2]);
  const double dy = std::floor((client_y - r[1]) * out_height_ / r[3]);
  if (!(std::abs(dx) < 1.0e6 && std::abs(dy) < 1.0e6)) return;
  const Viewport& v = renderer_.viewport();
  Queue({Kind::kMove, v.PictureX(static_cast<int>(dx)), v.PictureY(static_cast<int>(dy))});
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

// The canvas's new size in device pixels, from the page's layout.
EMSCRIPTEN_KEEPALIVE void web_output_size(int width, int height) {
  if (WebBackend* b = WebBackend::Current()) b->Resize(width, height);
}

// The picture last put on the canvas, 640 x 445 palette indices, and how
// many copies to the canvas there were: what the tests read.
EMSCRIPTEN_KEEPALIVE const std::uint8_t* web_shown_picture() {
  const WebBackend* b = WebBackend::Current();
  return b != nullptr && b->shown() != nullptr ? b->shown()->Data() : nullptr;
}

EMSCRIPTEN_KEEPALIVE int web_canvas_puts() {
  const WebBackend* b = WebBackend::Current();
  return b != nullptr ? b->puts() : 0;
}

// Input events waiting for the lesson: the tests check the bound with it.
EMSCRIPTEN_KEEPALIVE int web_queued_events() {
  const WebBackend* b = WebBackend::Current();
  return b != nullptr ? static_cast<int>(b->queued()) : 0;
}

}  // extern "C"

}  // namespace screen
