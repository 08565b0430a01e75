// The floor for the whole-program figures: the lightest SDL window that
// shows a picture. It fills its window surface and updates it, with no
// renderer and no GL, sleeps in SDL_WaitEvent, and on every key press fills
// the surface with the other of two colours. Closing it, or the key "1",
// ends it. Set KAITEN_REPORT_FIRST_SHOW=1 to print "first-show <ms>" (since
// process start) when the first picture is shown, as the lesson does.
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

int main(int, char**) {
  SDL_SetHint(SDL_HINT_FRAMEBUFFER_ACCELERATION, "0");
  if (SDL_Init(SDL_INIT_VIDEO) != 0) {
    std::fprintf(stderr, "bare_window: %s\n", SDL_GetError());
    return 1;
  }
  SDL_Window* window = SDL_CreateWindow("bare window", SDL_WINDOWPOS_CENTERED,
                                        SDL_WINDOWPOS_CENTERED, 1280, 890, 0);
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
  for (SDL_Event e; SDL_WaitEvent(&e);) {
    if (e.type == SDL_QUIT) break;
    if (e.type == SDL_KEYDOWN) {
      if (e.key.keysym.sym == SDLK_1) break;
      bright = !bright;
      Fill(window, bright);
    }
    if (e.type == SDL_WINDOWEVENT && e.window.event == SDL_WINDOWEVENT_EXPOSED) {
      Fill(window, bright);
    }
  }
  SDL_DestroyWindow(window);
  SDL_Quit();
  return 0;
}
