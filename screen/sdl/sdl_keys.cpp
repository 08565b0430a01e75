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
    {'1', '!'}, {'2', '@'}, {'3', '#'},  {'4', '$'}, {'5', '%'},  {'6', '^'},
    {'7', '&'}, {'8', '*'}, {'9', '('},  {'0', ')'}, {'-', '_'},  {'=', '+'},
    {'[', '{'}, {']', '}'}, {'\\', '|'}, {';', ':'}, {'\'', '"'}, {'`', '~'},
    {',', '<'}, {'.', '>'}, {'/', '?'},  {' ', ' '},
};
// The JIS keyboard as the X keymap "jp" has it (Shift+"0" is "~" there).
// It has two backslash keys, told apart by scancode below.
constexpr Shifted kJisShifted[] = {
    {'1', '!'}, {'2', '"'}, {'3', '#'}, {'4', '$'}, {'5', '%'}, {'6', '&'}, {'7', '\''},
    {'8', '('}, {'9', ')'}, {'0', '~'}, {'-', '='}, {'^', '~'}, {'@', '`'}, {'[', '{'},
    {']', '}'}, {';', '+'}, {':', '*'}, {',', '<'}, {'.', '>'}, {'/', '?'}, {' ', ' '},
};

// French AZERTY as the X keymap "fr" has it, but for the digit row (below).
// "²", "ù" and the dead "^" have no ASCII character for SDL to report:
// their shifted forms go by scancode.
constexpr Shifted kAzertyShifted[] = {
    {')', 0},   {'=', '+'}, {'$', 0},   {'*', 0}, {',', '?'}, {';', '.'},
    {':', '/'}, {'!', 0},   {'<', '>'}, {'^', 0}, {' ', ' '},
};
// The AZERTY digit row unshifted, "1" to "0"; 0 where the character is
// outside ASCII ("é", "è", "ç", "à").
constexpr char kAzertyDigitRow[] = {'&', 0, '"', '\'', '(', '-', 0, '_', 0, 0};
// German QWERTZ as the X keymap "de" has it ("§" and "°" are outside
// ASCII; "ß" is too, and goes by scancode).
constexpr Shifted kQwertzShifted[] = {
    {'1', '!'}, {'2', '"'}, {'3', 0},   {'4', '$'}, {'5', '%'}, {'6', '&'},
    {'7', '/'}, {'8', '('}, {'9', ')'}, {'0', '='}, {'+', '*'}, {'#', '\''},
    {',', ';'}, {'.', ':'}, {'-', '_'}, {'<', '>'}, {' ', ' '},
};

std::span<const Shifted> ShiftedTable(KeyLayout layout) {
  switch (layout) {
    case KeyLayout::kJis: return kJisShifted;
    case KeyLayout::kAzerty: return kAzertyShifted;
    case KeyLayout::kQwertz: return kQwertzShifted;
    case KeyLayout::kUs: break;
  }
  return kUsShifted;
}

// The shifted forms of keys whose unshifted character is outside ASCII.
std::optional<char> ShiftedByScancode(SDL_Scancode scancode, KeyLayout layout) {
  if (layout == KeyLayout::kAzerty) {
    if (scancode == SDL_SCANCODE_APOSTROPHE) return '%';  // "ù"
    if (scancode == SDL_SCANCODE_GRAVE) return '~';       // "²"
  }
  if (layout == KeyLayout::kQwertz && scancode == SDL_SCANCODE_MINUS) return '?';  // "ß"
  return std::nullopt;
}

std::optional<char> ShiftedForm(SDL_Scancode scancode, char key, KeyLayout layout) {
  if (layout == KeyLayout::kJis && key == '\\') {
    // The key left of right Shift ("ろ") gives "_"; the yen key gives "|".
    return scancode == SDL_SCANCODE_INTERNATIONAL1 ? '_' : '|';
  }
  for (const Shifted& s : ShiftedTable(layout)) {
    if (s.key == key) return s.shifted != 0 ? std::optional<char>(s.shifted) : std::nullopt;
  }
  return std::nullopt;
}

// The AZERTY digit row's character: the digit with Shift, else its symbol.
std::optional<char> AzertyDigitRow(SDL_Scancode scancode, bool shift) {
  const int i = scancode - SDL_SCANCODE_1;  // "1" to "9", then "0"
  if (shift) return i == 9 ? '0' : static_cast<char>('1' + i);
  const char c = kAzertyDigitRow[i];
  return c != 0 ? std::optional<char>(c) : std::nullopt;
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
  if (key_of(SDL_SCANCODE_APOSTROPHE) == SDLK_COLON || key_of(SDL_SCANCODE_LEFTBRACKET) == SDLK_AT) {
    return KeyLayout::kJis;
  }
  // AZERTY has "A" and "Z" where US keyboards have "Q" and "W"; QWERTZ
  // swaps "Y" and "Z".
  if (key_of(SDL_SCANCODE_Q) == SDLK_a && key_of(SDL_SCANCODE_W) == SDLK_z) {
    return KeyLayout::kAzerty;
  }
  if (key_of(SDL_SCANCODE_Y) == SDLK_z && key_of(SDL_SCANCODE_Z) == SDLK_y) {
    return KeyLayout::kQwertz;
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
  const bool shift = (mod & KMOD_SHIFT) != 0;
  if (layout == KeyLayout::kAzerty && scancode >= SDL_SCANCODE_1 && scancode <= SDL_SCANCODE_0) {
    return AzertyDigitRow(scancode, shift);
  }
  const bool upper = shift != ((mod & KMOD_CAPS) != 0);
  // A letter of another script than Latin (a Russian or Greek layout): the
  // Latin letter of its place. Such layouts keep the digits where they are,
  // and SDL reports the digit row as digits on every layout.
  if (key > 0x7E && OfOtherScript(static_cast<char32_t>(key)) && scancode >= SDL_SCANCODE_A &&
      scancode <= SDL_SCANCODE_Z) {
    return static_cast<char>((upper ? 'A' : 'a') + (scancode - SDL_SCANCODE_A));
  }
  if (key < 0x20 || key > 0x7E) {  // not a printable ASCII key
    return shift ? ShiftedByScancode(scancode, layout) : std::nullopt;
  }
  const char c = static_cast<char>(key);
  if (c >= 'a' && c <= 'z') return upper ? static_cast<char>(c - 'a' + 'A') : c;
  if (!shift) return c;
  return ShiftedForm(scancode, c, layout);
}

}  // namespace screen
