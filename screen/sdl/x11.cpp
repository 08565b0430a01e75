/*
 * Answers questions about the SDL window by going to the X server through the display and window
 * id that SDL holds, and keeps quiet or reports when that connection goes wrong. The functions
 * that take a window first get these handles through X11Of, directly or through one another, and
 * fall back to a fixed answer where SDL runs on something other than X11. What a manager announces
 * is read from window properties; what it has really done is read from the window tree and the
 * window's attributes. The two error flags are the state kept between calls. Without
 * LESSON_HAVE_X11, stubs give those same fallback answers.
 */
#include "screen/sdl/x11.h"

#if LESSON_HAVE_X11
#include <SDL.h>
#include <SDL_syswm.h>
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>

#include <chrono>
#include <clocale>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <thread>
#endif

namespace screen::x11 {

#if LESSON_HAVE_X11
namespace {

// The handler that was in place before OnError. Null also means that WatchErrors has not installed
// OnError yet.
XErrorHandler default_handler = nullptr;
bool closing = false;

int OnError(Display* display, XErrorEvent* error) {
  if (closing || default_handler == nullptr) return 0;
  return default_handler(display, error);
}

// Xlib ends the program itself if this returns.
[[noreturn]] int OnConnectionLost(Display* display) {
  const char* name = display != nullptr ? DisplayString(display) : nullptr;
  std::fprintf(stderr, "kaiten: lost the connection to the display %s\n",
               name != nullptr && *name != '\0' ? name : "(unnamed)");
  std::fflush(stderr);
  std::exit(1);
}

// The window's X display and id, or false where it is not an X window.
bool X11Of(SDL_Window* window, Display*& display, Window& id) {
  // SDL checks the version the caller fills in to know which layout of the struct it may write, so
  // it has to be set before the call.
  SDL_SysWMinfo info;
  SDL_VERSION(&info.version);
  if (SDL_GetWindowWMInfo(window, &info) != SDL_TRUE || info.subsystem != SDL_SYSWM_X11) {
    return false;
  }
  display = info.info.x11.display;
  id = info.info.x11.window;
  return true;
}

// _NET_FRAME_EXTENTS of the window, where the manager has set it.
bool ReadExtents(Display* display, Window id, Atom extents, Borders& borders) {
  Atom type = 0;
  int format = 0;
  unsigned long count = 0, after = 0;
  unsigned char* data = nullptr;
  // A property that is not set still gives Success, with format 0 and no items, so format and
  // count decide. The length 4 is in 32-bit units: one for each side.
  const bool found = XGetWindowProperty(display, id, extents, 0, 4, False, XA_CARDINAL, &type,
                                        &format, &count, &after, &data) == Success &&
                     data != nullptr && format == 32 && count == 4;
  if (found) {
    // Format 32 properties come as longs, whatever their size.
    const auto* v = reinterpret_cast<const long*>(data);
    // A manager's frame is a few dozen pixels; anything else is not believed.
    const auto side = [](long n) { return n >= 0 && n <= 1000 ? static_cast<int>(n) : 0; };
    // The property's order is left, right, top, bottom, as in Borders. A side out of range becomes
    // 0 alone: 4, 4, 24, 5000 gives a bottom of 0, and the read still counts as found.
    borders = {side(v[0]), side(v[1]), side(v[2]), side(v[3])};
  }
  // Xlib may hand over a buffer even when the checks above refuse it, so it is freed on both
  // paths.
  if (data != nullptr) XFree(data);
  return found;
}

}  // namespace

void WatchErrors() {
  // Installed once: a second XSetErrorHandler would return OnError itself, which would then call
  // itself without end.
  if (default_handler == nullptr) default_handler = XSetErrorHandler(OnError);
  closing = false;
}

// OnError stays installed and drops what arrives from now on, until WatchErrors is called again.
void IgnoreErrors() { closing = true; }

void WatchConnection() { XSetIOErrorHandler(OnConnectionLost); }

void StoreTitle(SDL_Window* window, const char* utf8_title) {
  Display* display = nullptr;
  Window id = 0;
  if (!X11Of(window, display, id)) return;
  // Xlib converts by the locale's character sets: in a UTF-8 locale the
  // kanji become JIS X 0208, so one is set for the conversion alone.
  const char* now = std::setlocale(LC_CTYPE, nullptr);
  // Copied, as the next setlocale call may overwrite the string that the pointer refers to.
  const std::string was = now != nullptr ? now : "C";
  std::setlocale(LC_CTYPE, "C.UTF-8");
  char* list[] = {const_cast<char*>(utf8_title)};
  XTextProperty text{};
  const int status = Xutf8TextListToTextProperty(display, list, 1, XCompoundTextStyle, &text);
  std::setlocale(LC_CTYPE, was.c_str());
  if (status != Success) {  // a count of characters it could not convert, or an error
    if (text.value != nullptr) XFree(text.value);
    return;
  }
  XSetWMName(display, id, &text);
  XSetWMIconName(display, id, &text);
  XFree(text.value);
  // Xlib buffers requests; this sends the two names now rather than with some later request.
  XFlush(display);
}

bool HasWindowManager(SDL_Window* window) {
  Display* display = nullptr;
  Window id = 0;
  if (!X11Of(window, display, id)) return true;
  // With True the atom is looked up without being created, so asking leaves no trace that a later
  // call could take for a manager.
  const Atom check = XInternAtom(display, "_NET_SUPPORTING_WM_CHECK", True);
  if (check == 0) return false;  // no client ever named it: no manager
  Atom type = 0;
  int format = 0;
  unsigned long count = 0, after = 0;
  unsigned char* data = nullptr;
  const bool found = XGetWindowProperty(display, DefaultRootWindow(display), check, 0, 1, False,
                                        XA_WINDOW, &type, &format, &count, &after, &data) == Success &&
                     data != nullptr && count == 1;
  if (data != nullptr) XFree(data);
  return found;
}

bool FrameExtents(SDL_Window* window, Borders& borders, int wait_ms) {
  Display* display = nullptr;
  Window id = 0;
  if (!X11Of(window, display, id) || !HasWindowManager(window)) return false;
  const Atom extents = XInternAtom(display, "_NET_FRAME_EXTENTS", False);
  if (ReadExtents(display, id, extents, borders)) return true;
  XWindowAttributes a{};
  // A window already mapped has had its chance to be framed, so there is no request and no wait
  // for it.
  if (XGetWindowAttributes(display, id, &a) == 0 || a.map_state != IsUnmapped) return false;
  XEvent e{};
  e.xclient.type = ClientMessage;
  e.xclient.window = id;
  e.xclient.message_type = XInternAtom(display, "_NET_REQUEST_FRAME_EXTENTS", False);
  e.xclient.format = 32;
  // Sent to the root window with the masks a window manager selects there, which is how the
  // request reaches it.
  XSendEvent(display, DefaultRootWindow(display), False,
             SubstructureRedirectMask | SubstructureNotifyMask, &e);
  XFlush(display);
  // The answer is a property change on the window, an event SDL reads; the
  // property is looked at instead, every few milliseconds until the end.
  const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(wait_ms);
  // The property is read before the clock is checked, so even a wait of 0 looks once more after
  // the request.
  while (!ReadExtents(display, id, extents, borders)) {
    if (std::chrono::steady_clock::now() >= end) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
  return true;
}

bool ManagerFullscreen(SDL_Window* window) {
  Display* display = nullptr;
  Window id = 0;
  if (!X11Of(window, display, id)) return true;
  if (!HasWindowManager(window)) return false;
  const Atom supported = XInternAtom(display, "_NET_SUPPORTED", True);
  const Atom full = XInternAtom(display, "_NET_WM_STATE_FULLSCREEN", True);
  if (supported == 0 || full == 0) return false;
  Atom type = 0;
  int format = 0;
  unsigned long count = 0, after = 0;
  unsigned char* data = nullptr;
  bool listed = false;
  if (XGetWindowProperty(display, DefaultRootWindow(display), supported, 0, 4096, False, XA_ATOM,
                         &type, &format, &count, &after, &data) == Success &&
      data != nullptr && format == 32) {
    const auto* atoms = reinterpret_cast<const Atom*>(data);
    for (unsigned long i = 0; i < count && !listed; ++i) listed = atoms[i] == full;
  }
  if (data != nullptr) XFree(data);
  return listed;
}

bool WhereIs(SDL_Window* window, Place& place) {
  Display* display = nullptr;
  Window id = 0;
  if (!X11Of(window, display, id)) return false;
  XWindowAttributes a{};
  Window child = 0;
  // The attributes' own x and y count from the parent, which is the frame once a manager has put
  // the window in one; translating the window's corner 0, 0 gives its place on the root.
  if (XGetWindowAttributes(display, id, &a) == 0 ||
      XTranslateCoordinates(display, id, DefaultRootWindow(display), 0, 0, &place.x, &place.y,
                            &child) == 0) {
    return false;
  }
  place.w = a.width;
  place.h = a.height;
  return true;
}

void FrameOffset(SDL_Window* window, int& dx, int& dy) {
  Borders b;
  // The result can be ignored: TreeFrame writes the borders on success alone, so b keeps its zeros
  // otherwise.
  TreeFrame(window, b);
  dx = b.left;
  dy = b.top;
}

bool TreeFrame(SDL_Window* window, Borders& borders) {
  Display* display = nullptr;
  Window id = 0;
  if (!X11Of(window, display, id)) return false;
  const Window root = DefaultRootWindow(display);
  // Up the tree to the window that is the root's child: the frame.
  Window top = id;
  for (int depth = 0; depth < 16; ++depth) {
    Window root_return = 0, parent = 0;
    Window* children = nullptr;
    unsigned int n = 0;
    if (XQueryTree(display, top, &root_return, &parent, &children, &n) == 0) return false;
    if (children != nullptr) XFree(children);
    if (parent == root || parent == 0) break;
    top = parent;
  }
  if (top == id) return false;  // not framed
  XWindowAttributes frame{}, own{};
  int x = 0, y = 0;
  Window child = 0;
  if (XGetWindowAttributes(display, top, &frame) == 0 ||
      XGetWindowAttributes(display, id, &own) == 0 ||
      XTranslateCoordinates(display, id, root, 0, 0, &x, &y, &child) == 0) {
    return false;
  }
  // The frame's x, y are its border's outer corner.
  const int outer_w = frame.width + 2 * frame.border_width;
  const int outer_h = frame.height + 2 * frame.border_width;
  const auto side = [](int n) { return n >= 0 && n <= 1000 ? n : 0; };
  // With a frame at x 100, 808 wide with a border of 1, outer_w is 810. A window at x 105, 800
  // wide, then has 5 on the left and 100 + 810 - 105 - 800 = 5 on the right.
  borders = {side(x - frame.x), side(frame.x + outer_w - x - own.width), side(y - frame.y),
             side(frame.y + outer_h - y - own.height)};
  return true;
}

bool WaitMoved(SDL_Window* window, const Place& from, int wait_ms, Place& now) {
  Display* display = nullptr;
  Window id = 0;
  if (!X11Of(window, display, id)) return false;
  const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(wait_ms);
  for (;;) {
    // Waits until the server has handled the requests sent so far, so the place read next includes
    // a move asked for on this connection, unless a manager still has to act on it.
    XSync(display, False);
    if (!WhereIs(window, now)) return false;
    if (now.x != from.x || now.y != from.y || now.w != from.w || now.h != from.h) return true;
    // Checked after the look, so a wait of 0 still compares once, and on a timeout `now` holds the
    // last place read.
    if (std::chrono::steady_clock::now() >= end) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
}

#else

void WatchErrors() {}
void IgnoreErrors() {}
void WatchConnection() {}
void StoreTitle(SDL_Window*, const char*) {}
bool HasWindowManager(SDL_Window*) { return true; }
bool FrameExtents(SDL_Window*, Borders&, int) { return false; }
bool ManagerFullscreen(SDL_Window*) { return true; }
bool WhereIs(SDL_Window*, Place&) { return false; }
void FrameOffset(SDL_Window*, int& dx, int& dy) { dx = dy = 0; }
bool TreeFrame(SDL_Window*, Borders&) { return false; }
bool WaitMoved(SDL_Window*, const Place&, int, Place&) { return false; }

#endif

}  // namespace screen::x11
