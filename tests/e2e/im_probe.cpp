// A window that takes text through the input method, as an ordinary text
// field would: it prints one line per key-down, composition and committed
// text on standard output and flushes each. The input-method tests type
// into it first, to see that the input method is really running and
// composing before they try the lesson under it.
//
//   down <keycode>     a key-down SDL reported
//   edit <utf-8>       the composition shown so far (empty when it ends)
//   text <utf-8>       text committed
#include <SDL.h>

#include <cstdio>

int main() {
  if (SDL_Init(SDL_INIT_VIDEO) != 0) {
    std::fprintf(stderr, "im_probe: %s\n", SDL_GetError());
    return 1;
  }
  SDL_Window* window = SDL_CreateWindow("im-probe", 0, 0, 200, 100, 0);
  if (window == nullptr) {
    std::fprintf(stderr, "im_probe: %s\n", SDL_GetError());
    SDL_Quit();
    return 1;
  }
  SDL_StartTextInput();
  std::printf("ready\n");
  std::fflush(stdout);
  SDL_Event e;
  bool done = false;
  while (!done && SDL_WaitEvent(&e) != 0) {
    switch (e.type) {
      case SDL_QUIT: done = true; break;
      case SDL_KEYDOWN: std::printf("down %d\n", static_cast<int>(e.key.keysym.sym)); break;
      case SDL_TEXTEDITING: std::printf("edit %s\n", e.edit.text); break;
      case SDL_TEXTINPUT: std::printf("text %s\n", e.text.text); break;
      default: continue;
    }
    std::fflush(stdout);
  }
  SDL_DestroyWindow(window);
  SDL_Quit();
  return 0;
}
