// Key press to shown picture: sends a key through XTest and watches one
// pixel of the screen until it changes, N times, and prints the median and
// the worst delay in milliseconds.
//
//   latency X Y KEYSYM [N]
//
// The key must change that pixel on every press (the lesson's "a" toggles
// the outline over side CA; any key toggles the bare window's colour).
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/XTest.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <thread>
#include <vector>

namespace {

unsigned long PixelAt(Display* d, int x, int y) {
  XImage* image = XGetImage(d, DefaultRootWindow(d), x, y, 1, 1, AllPlanes, ZPixmap);
  if (image == nullptr) return ~0UL;
  const unsigned long p = XGetPixel(image, 0, 0);
  XDestroyImage(image);
  return p;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 4) {
    std::fprintf(stderr, "usage: latency X Y KEYSYM [N]\n");
    return 2;
  }
  const int x = std::atoi(argv[1]), y = std::atoi(argv[2]);
  const int n = argc > 4 ? std::atoi(argv[4]) : 20;
  Display* d = XOpenDisplay(nullptr);
  if (d == nullptr) {
    std::fprintf(stderr, "latency: cannot open the display\n");
    return 1;
  }
  const KeyCode code = XKeysymToKeycode(d, XStringToKeysym(argv[3]));
  if (code == 0) {
    std::fprintf(stderr, "latency: unknown key %s\n", argv[3]);
    return 2;
  }
  using Clock = std::chrono::steady_clock;
  std::vector<double> ms;
  for (int i = 0; i < n; ++i) {
    const unsigned long before = PixelAt(d, x, y);
    const auto sent = Clock::now();
    XTestFakeKeyEvent(d, code, True, 0);
    XTestFakeKeyEvent(d, code, False, 0);
    XFlush(d);
    bool changed = false;
    while (Clock::now() - sent < std::chrono::seconds(2)) {
      if (PixelAt(d, x, y) != before) {
        changed = true;
        break;
      }
    }
    if (!changed) {
      std::fprintf(stderr, "latency: the pixel did not change within 2 s\n");
      return 1;
    }
    ms.push_back(std::chrono::duration<double, std::milli>(Clock::now() - sent).count());
    std::this_thread::sleep_for(std::chrono::milliseconds(120));
  }
  std::sort(ms.begin(), ms.end());
  std::printf("median %.2f ms, worst %.2f ms over %d presses\n", ms[ms.size() / 2], ms.back(), n);
  XCloseDisplay(d);
  return 0;
}
