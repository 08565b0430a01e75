// The floor for the whole-program figures: the lightest SDL window that
// shows a picture. It fills its window surface and updates it, with no
// renderer and no GL, and sleeps in SDL_WaitEvent. Closing it, or the key
// "1", ends it. Set KAITEN_REPORT_FIRST_SHOW=1 to print "first-show <ms>"
// (since process start) when the first picture is shown, as the lesson does.
//
//   bare_window [frame|count] [full]
//
// frame (the default): every key press fills the whole surface with the
// other of two colours and presents it, a full frame per key. count: a key
// press is only counted, nothing is drawn. full: the window covers the
// display (moved and sized there, as the lesson does without a window
// manager) instead of opening at 1280 x 890. At the end it prints
// "keys <n>" on standard error: the presses it saw.
#include <SDL.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <fstream>
#include <string>
#include <unistd.h>

namespace {

double MsSinceProcessStart() {
  std::ifstream stat("/proc/self/stat");
  std::string field;
  for (int i = 0; i < 22 && stat >> field; ++i) {
  }
  const double start_s = std::stod(field) / static_cast<double>(sysconf(_SC_CLK_TCK));
  timespec now{};
  clock_gettime(CLOCK_BOOTTIME, &now);
  return (static_cast<double>(now.tv_sec) + now.tv_nsec / 1e9 - start_s) * 1000.0;
}

void Fill(SDL_Window* window, bool bright) {
  SDL_Surface* surface = SDL_GetWindowSurface(window);
  if (surface == nullptr) return;
  SDL_FillRect(surface, nullptr,
               bright ? SDL_MapRGB(surface->format, 255, 255, 255)
                      : SDL_MapRGB(surface->format, 0, 0, 0));
  SDL_UpdateWindowSurface(window);
}

}  // namespace

int main(int argc, char** argv) {
  bool draw = true, full = false;
  for (int i = 1; i < argc; ++i) {
    if (std::strcmp(argv[i], "count") == 0) {
      draw = false;
    } else if (std::strcmp(argv[i], "full") == 0) {
      full = true;
    } else if (std::strcmp(argv[i], "frame") != 0) {
      std::fprintf(stderr, "usage: bare_window [frame|count] [full]\n");
      return 2;
    }
  }
  SDL_SetHint(SDL_HINT_FRAMEBUFFER_ACCELERATION, "0");
  if (SDL_Init(SDL_INIT_VIDEO) != 0) {
    std::fprintf(stderr, "bare_window: %s\n", SDL_GetError());
    return 1;
  }
  SDL_Rect bounds{0, 0, 1280, 890};
  if (full && SDL_GetDisplayBounds(0, &bounds) != 0) {
    std::fprintf(stderr, "bare_window: %s\n", SDL_GetError());
    return 1;
  }
  SDL_Window* window = full ? SDL_CreateWindow("bare window", bounds.x, bounds.y, bounds.w,
                                               bounds.h, SDL_WINDOW_BORDERLESS)
                            : SDL_CreateWindow("bare window", SDL_WINDOWPOS_CENTERED,
                                               SDL_WINDOWPOS_CENTERED, bounds.w, bounds.h, 0);
  if (window == nullptr) {
    std::fprintf(stderr, "bare_window: %s\n", SDL_GetError());
    return 1;
  }
  bool bright = false;
  Fill(window, bright);
  const char* report = std::getenv("KAITEN_REPORT_FIRST_SHOW");
  if (report != nullptr && std::strcmp(report, "1") == 0) {
    std::fprintf(stderr, "first-show %.1f\n", MsSinceProcessStart());
  }
  long keys = 0;
  for (SDL_Event e; SDL_WaitEvent(&e);) {
    if (e.type == SDL_QUIT) break;
    if (e.type == SDL_KEYDOWN) {
      if (e.key.keysym.sym == SDLK_1) break;
      ++keys;
      if (draw) {
        bright = !bright;
        Fill(window, bright);
      }
    }
    if (e.type == SDL_WINDOWEVENT && e.window.event == SDL_WINDOWEVENT_EXPOSED) {
      Fill(window, bright);
    }
  }
  std::fprintf(stderr, "keys %ld\n", keys);
  SDL_DestroyWindow(window);
  SDL_Quit();
  return 0;
}
