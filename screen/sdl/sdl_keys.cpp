#include "screen/sdl/sdl_keys.h"

#include <span>

#include "screen/keys.h"

namespace screen {
namespace {

struct Shifted {
  char key, shifted;
};

// Shift's forms of the unshifted characters of the main keys.
constexpr Shifted kUsShifted[] = {
    {'1', '!'}, {'2', '@'}, {'3', '#'},  {'4', '$'}, {'5', '%'}, {'6', '^'}, {'7', '&'},
    {'8', '*'}, {'9', '('}, {'0', ')'},  {'-', '_'}, {'=', '+'}, {'[', '{'}, {']', '}'},
    {'\\', '|'}, {';', ':'}, {'\'', '"'}, {'`', '~'}, {',', '<'}, {'.', '>'}, {'/', '?'},
    {' ', ' '},
};
// The JIS keyboard as the X keymap "jp" has it (Shift+"0" is "~" there).
// It has two backslash keys, told apart by scancode below.
constexpr Shifted kJisShifted[] = {
    {'1', '!'}, {'2', '"'}, {'3', '#'}, {'4', '$'}, {'5', '%'}, {'6', '&'}, {'7', '\''},
    {'8', '('}, {'9', ')'}, {'0', '~'}, {'-', '='}, {'^', '~'}, {'@', '`'}, {'[', '{'},
    {']', '}'}, {';', '+'}, {':', '*'}, {',', '<'}, {'.', '>'}, {'/', '?'}, {' ', ' '},
};

std::optional<char> ShiftedForm(SDL_Scancode scancode, char key, KeyLayout layout) {
  if (layout == KeyLayout::kJis && key == '\\') {
    // The key left of right Shift ("ろ") gives "_"; the yen key gives "|".
    return scancode == SDL_SCANCODE_INTERNATIONAL1 ? '_' : '|';
  }
  const std::span<const Shifted> table = layout == KeyLayout::kJis
                                             ? std::span<const Shifted>(kJisShifted)
                                             : std::span<const Shifted>(kUsShifted);
  for (const Shifted& s : table) {
    if (s.key == key) return s.shifted;
  }
  return std::nullopt;
}

// The keypad's keys give their character whatever NumLock says: without
// NumLock the X server reports KP_End for the keypad's 1, and the lesson
// should still end.
std::optional<char> KeypadChar(SDL_Scancode scancode) {
  switch (scancode) {
    case SDL_SCANCODE_KP_0: return '0';
    case SDL_SCANCODE_KP_1: return '1';
    case SDL_SCANCODE_KP_2: return '2';
    case SDL_SCANCODE_KP_3: return '3';
    case SDL_SCANCODE_KP_4: return '4';
    case SDL_SCANCODE_KP_5: return '5';
    case SDL_SCANCODE_KP_6: return '6';
    case SDL_SCANCODE_KP_7: return '7';
    case SDL_SCANCODE_KP_8: return '8';
    case SDL_SCANCODE_KP_9: return '9';
    case SDL_SCANCODE_KP_PLUS: return '+';
    case SDL_SCANCODE_KP_MINUS: return '-';
    case SDL_SCANCODE_KP_MULTIPLY: return '*';
    case SDL_SCANCODE_KP_DIVIDE: return '/';
    case SDL_SCANCODE_KP_PERIOD: return '.';
    case SDL_SCANCODE_KP_ENTER: return kEnterCode;
    default: return std::nullopt;
  }
}

}  // namespace

KeyLayout LayoutFrom(const std::function<SDL_Keycode(SDL_Scancode)>& key_of) {
  // The key right of "L" types ":" and the key right of "P" types "@" on a
  // JIS keyboard; on US keyboards they are "'" and "[".
  if (key_of(SDL_SCANCODE_APOSTROPHE) == SDLK_COLON ||
      key_of(SDL_SCANCODE_LEFTBRACKET) == SDLK_AT) {
    return KeyLayout::kJis;
  }
  return KeyLayout::kUs;
}

std::optional<char> KeyOfKeyDown(SDL_Scancode scancode, SDL_Keycode key, Uint16 mod,
                                 KeyLayout layout) {
  switch (scancode) {
    case SDL_SCANCODE_RIGHT: return ArrowCode(Arrow::kRight);
    case SDL_SCANCODE_LEFT: return ArrowCode(Arrow::kLeft);
    case SDL_SCANCODE_UP: return ArrowCode(Arrow::kUp);
    case SDL_SCANCODE_DOWN: return ArrowCode(Arrow::kDown);
    default: break;
  }
  // A shortcut of the desktop, or a character of a level the tables do not
  // know.
  if ((mod & (KMOD_CTRL | KMOD_ALT | KMOD_GUI | KMOD_MODE)) != 0) return std::nullopt;
  switch (scancode) {
    case SDL_SCANCODE_RETURN:
    case SDL_SCANCODE_RETURN2: return kEnterCode;
    case SDL_SCANCODE_ESCAPE: return kEscapeCode;
    case SDL_SCANCODE_BACKSPACE: return kBackspaceCode;
    case SDL_SCANCODE_TAB: return kTabCode;
    default: break;
  }
  if (const auto c = KeypadChar(scancode)) return c;
  if (key < 0x20 || key > 0x7E) return std::nullopt;  // not a printable ASCII key
  const char c = static_cast<char>(key);
  const bool shift = (mod & KMOD_SHIFT) != 0;
  if (c >= 'a' && c <= 'z') {
    const bool upper = shift != ((mod & KMOD_CAPS) != 0);
    return upper ? static_cast<char>(c - 'a' + 'A') : c;
  }
  if (!shift) return c;
  return ShiftedForm(scancode, c, layout);
}

}  // namespace screen
