#include "screen/web/web_backend.h"

#include <emscripten.h>
#include <emscripten/html5.h>

#include <algorithm>
#include <cmath>
#include <new>
#include <vector>

#include "screen/image.h"
#include "screen/keys.h"
#include "screen/viewport.h"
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

// The canvas size the page asked for last, in device pixels; kept while
// no lesson runs, for the next one.
int want_width = kPictureWidth, want_height = kPictureHeight;

// The image of the picture the page last asked for (web_picture_image).
std::vector<std::uint8_t> kept_image;

void WantSize(int width, int height) {
  // Until the page has laid the canvas out, the picture at zoom 1.
  if (width <= 0 || height <= 0) {
    width = kPictureWidth;
    height = kPictureHeight;
  }
  // A canvas of a few device pixels still shows something.
  want_width = std::clamp(width, 16, 8192);
  want_height = std::clamp(height, 16, 8192);
}

// The JavaScript of the page's canvas and of the lesson's waits, kept as
// written (the formatter would read it as C++).
// clang-format off

// Copies the rectangle (x, y, w, h) of the output buffer (width x height
// RGBA pixels) onto the canvas. The canvas's context and an ImageData over
// the buffer are kept from one put to the next (made anew when the buffer
// moves, as memory grows, or changes size): a key's puts allocate nothing.
EM_JS(void, web_put_picture, (const char* canvas, const std::uint8_t* rgba, int width, int height,
                              int x, int y, int w, int h, int first), {
  let p = Module.picturePut;
  if (!p || p.buffer !== HEAPU8.buffer || p.rgba !== rgba || p.width !== width || p.height !== height ||
      p.name !== canvas || !p.context.canvas.isConnected) {
    const c = document.querySelector(UTF8ToString(canvas));
    const pixels = new Uint8ClampedArray(HEAPU8.buffer, rgba, width * height * 4);
    p = Module.picturePut = { buffer: HEAPU8.buffer, rgba, width, height, name: canvas,
                              context: c.getContext('2d'), image: new ImageData(pixels, width, height) };
  }
  p.context.putImageData(p.image, 0, 0, x, y, w, h);
  if (first && Module.onFirstPicture) Module.onFirstPicture();
});

// Sleeps until input comes (web_wake) or about ms pass. One timer serves
// many waits: a wake leaves it running, and the next wait takes it over, so
// a key costs no timer of its own. A wait so ends up to ms early, which
// only means the lesson looks at the screen once more.
EM_ASYNC_JS(void, web_wait_for_input, (int ms), {
  await new Promise((resolve) => {
    Module.wakeLesson = () => {
      Module.wakeLesson = null;
      resolve();
    };
    if (!Module.waitTimer) {
      Module.waitTimer = setTimeout(() => {
        Module.waitTimer = 0;
        if (Module.wakeLesson) Module.wakeLesson();
      }, ms);
    }
  });
});

EM_JS(void, web_wake, (), {
  if (Module.wakeLesson) Module.wakeLesson();
});

// clang-format on

}  // namespace

WebBackend* WebBackend::current_ = nullptr;

WebBackend::WebBackend(std::string canvas) : canvas_(std::move(canvas)) {
  ApplySize();
  last_yield_ = emscripten_get_now();
  current_ = this;
}

WebBackend::~WebBackend() {
  if (current_ == this) current_ = nullptr;
}

void WebBackend::Pump(Screen& screen, Wait wait) {
  // A pump that may wait comes after a pass that changed nothing: the text
  // stands as shown, so a reader is handed no half-drawn step.
  if (wait == Wait::kEvent || wait == Wait::kBrief) MirrorText(text_, screen.picture());
  ApplySize();
  const double now = emscripten_get_now();
  // Pen input held back by the last pump goes in now, without waiting.
  if (!pen_.empty() && wait != Wait::kTick) wait = Wait::kNo;
  switch (wait) {
    case Wait::kNo:
      // Until the first picture is up the lesson runs straight through to
      // it: the page has nothing else to show meanwhile.
      if (shows_ > 0 && now - last_yield_ >= kMaxBusyMs) Sleep(0);
      break;
    case Wait::kBrief: Sleep(1); break;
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
    case Wait::kEvent: WaitForInput(kKeyWaitMs); break;
  }
  ApplySize();
  pen_.Deliver(screen);
}

void WebBackend::WaitForInput(int ms) {
  web_wait_for_input(ms);
  last_yield_ = emscripten_get_now();
}

void WebBackend::Sleep(int ms) {
  emscripten_sleep(static_cast<unsigned>(ms));
  last_yield_ = emscripten_get_now();
}

bool WebBackend::Ready() { return shows_ == 0 || emscripten_get_now() - last_show_ >= kFrameMs; }

void WebBackend::Show(const Frame& frame, std::span<const Rect> changed) {
  last_show_ = emscripten_get_now();
  shown_ = &frame;
  if (shows_ == 0) {
    PutAll();  // the first picture paints the whole canvas, bars and all
  } else {
    renderer_.Draw(frame, changed, out_.get(), out_width_ * 4, written_);
    for (const Rect& o : written_) Put(o, false);
  }
  ++shows_;
}

void WebBackend::Resize(int width, int height) {
  WantSize(width, height);
  web_wake();
}

void WebBackend::ApplySize() {
  if (want_width == out_width_ && want_height == out_height_) return;
  out_width_ = want_width;
  out_height_ = want_height;
  emscripten_set_canvas_element_size(canvas_.c_str(), out_width_, out_height_);
  // Canvas pixels are R, G, B, A in memory: a little-endian word 0xAABBGGRR.
  renderer_.Configure(out_width_, out_height_, 0, 8, 16, 0xFF000000u);
  // Left as it comes: PutAll writes every pixel before the canvas gets any
  // (filling it first cost the first picture a full pass at a 4K size).
  out_.reset();
  const auto pixels = static_cast<std::size_t>(out_width_) * static_cast<std::size_t>(out_height_);
  out_.reset(new std::uint32_t[pixels]);
  // A canvas given a new size is blank: the picture goes on it whole.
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

bool WebBackend::Key(std::optional<char> key) {
  if (!key) return false;
  if (screen_ != nullptr) {
    screen_->PushKey(*key);  // a full queue drops it
    web_wake();
  }
  return true;
}

void WebBackend::PointerAt(double x, double y) {
  if (!(std::abs(x) < 1.0e6 && std::abs(y) < 1.0e6)) return;
  const Viewport& v = renderer_.viewport();
  pen_.Move(v.PictureX(static_cast<int>(std::floor(x))), v.PictureY(static_cast<int>(std::floor(y))));
  web_wake();
}

void WebBackend::Button(bool down) {
  pen_.Button(down);
  web_wake();
}

std::size_t WebBackend::queued() const {
  const int keys = screen_ != nullptr ? screen_->keys_waiting() : 0;
  return static_cast<std::size_t>(keys) + pen_.size();
}

// What the page calls.
extern "C" {

// A keydown (KeyboardEvent key, code, shiftKey, keyCode): 1 when the
// lesson reads the key, so the page keeps it from the browser.
EMSCRIPTEN_KEEPALIVE int web_key_down(const char* key, const char* code, int shift,
                                      unsigned long key_code) {
  WebBackend* b = WebBackend::Current();
  return b != nullptr && b->Key(KeyOfKeyboardEvent(key, code, shift != 0, key_code)) ? 1 : 0;
}

// The pointer at canvas pixel (x, y), fractions kept, and the pen.
EMSCRIPTEN_KEEPALIVE void web_pointer_at(double x, double y) {
  if (WebBackend* b = WebBackend::Current()) b->PointerAt(x, y);
}

EMSCRIPTEN_KEEPALIVE void web_button(int down) {
  if (WebBackend* b = WebBackend::Current()) b->Button(down != 0);
}

// The size of the picture in an output of width x height device pixels,
// as the lesson places it there: width * 65536 + height.
EMSCRIPTEN_KEEPALIVE double web_fit(int width, int height) {
  const Viewport v = Viewport::Fit(width, height);
  return v.width * 65536.0 + v.height;
}

// The canvas's new size in device pixels, from the page's layout.
EMSCRIPTEN_KEEPALIVE void web_output_size(int width, int height) {
  if (WebBackend* b = WebBackend::Current()) {
    b->Resize(width, height);
  } else {
    WantSize(width, height);
  }
}

// The picture last put on the canvas, 640 x 445 palette indices, and how
// many copies to the canvas there were: what the tests read.
EMSCRIPTEN_KEEPALIVE const std::uint8_t* web_shown_picture() {
  const WebBackend* b = WebBackend::Current();
  const Frame* f = b != nullptr ? b->shown() : nullptr;
  return f != nullptr ? f->Data() : nullptr;
}

EMSCRIPTEN_KEEPALIVE int web_canvas_puts() {
  const WebBackend* b = WebBackend::Current();
  return b != nullptr ? b->puts() : 0;
}

// The picture as shown, pen marks and all, as R, G, B, A bytes at a whole
// zoom (1 to 6; web_image_zoom gives it for the size it is shown at), in
// the screen's colours or, print != 0, the print palette's: what the page
// saves and prints. Kept until web_picture_image_done or the next call;
// nullptr when there is no picture or no memory for it.
EMSCRIPTEN_KEEPALIVE const std::uint8_t* web_picture_image(int zoom, int print) {
  const std::uint8_t* indices = web_shown_picture();
  kept_image.clear();
  if (indices == nullptr || zoom < 1 || zoom > kMaxImageZoom) return nullptr;
  try {
    kept_image.resize(ImageBytes(zoom));
  } catch (const std::bad_alloc&) {
    return nullptr;
  }
  ExpandPicture({indices, static_cast<std::size_t>(kPictureWidth) * kPictureHeight}, zoom,
                print != 0 ? kPrintPalette : kPalette, kept_image);
  return kept_image.data();
}

EMSCRIPTEN_KEEPALIVE void web_picture_image_done() { std::vector<std::uint8_t>().swap(kept_image); }

EMSCRIPTEN_KEEPALIVE int web_image_zoom(int width, int height) { return ImageZoom(width, height); }

// Input waiting for the lesson: the tests check the bound with it.
EMSCRIPTEN_KEEPALIVE int web_queued_events() {
  const WebBackend* b = WebBackend::Current();
  return b != nullptr ? static_cast<int>(b->queued()) : 0;
}

}  // extern "C"

}  // namespace screen
