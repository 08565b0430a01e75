// The two ways a key reaches the lesson, checked on any input. The first
// byte picks one; the rest is its argument.
//   even: typed text (the page and the headless runtime): KeyOfText is
//         checked against a decoder written here from the UTF-8 rules. It
//         gives a key exactly for one well-formed character with a
//         printable ASCII form (full-width forms and the ideographic space
//         included) or for "\r", "\x1b", "\b", "\t"; and NextChar always
//         advances and decodes what the rules decode.
//   odd:  a window key-down (screen/sdl/sdl_keys.h): scancode (u16 % 512),
//         keycode (int32; SDL's own for the scancode when the mode byte's
//         bit 1 is clear), modifiers (u16); bits 2 and 4 pick the layout
//         (neither US, bit 2 JIS, bit 4 AZERTY, both QWERTZ). The key it
//         gives is one the lesson can receive, arrows give their codes
//         whatever is held, shortcuts give nothing, letters follow Shift and
//         Caps Lock, Shift never gives a digit's own character, and AZERTY's
//         digit row gives its digits with Shift and only then.
//   odd with bit 3 set: a page's keydown (screen/keys.h): a flags byte
//         (bit 0 Shift, bit 1 key code 229, bit 2 key "Process"), the
//         code's length (% 24) and bytes, then the key's bytes. With an
//         input method holding the key, the key comes from the code and is
//         only ever one the code names (its letter in Shift's case, an
//         unshifted digit, an arrow, "+" or "-"); otherwise it is the
//         key name's arrow or its one typed character.
#include <SDL.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <optional>
#include <string>
#include <string_view>

#include "fuzz/lesson_watch.h"
#include "fuzz/reader.h"
#include "screen/font.h"
#include "screen/keys.h"
#include "screen/sdl/sdl_keys.h"

namespace {

// The code point of the one well-formed UTF-8 character that is all of
// `s`, or nothing.
std::optional<char32_t> OneChar(std::string_view s) {
  if (s.empty()) return std::nullopt;
  const auto b = [&](std::size_t i) { return static_cast<std::uint8_t>(s[i]); };
  std::size_t n;
  char32_t cp;
  char32_t min;
  if (b(0) < 0x80) {
    n = 1, cp = b(0), min = 0;
  } else if (b(0) >= 0xC2 && b(0) <= 0xDF) {
    n = 2, cp = b(0) & 0x1F, min = 0x80;
  } else if (b(0) >= 0xE0 && b(0) <= 0xEF) {
    n = 3, cp = b(0) & 0x0F, min = 0x800;
  } else if (b(0) >= 0xF0 && b(0) <= 0xF4) {
    n = 4, cp = b(0) & 0x07, min = 0x10000;
  } else {
    return std::nullopt;
  }
  if (s.size() != n) return std::nullopt;
  for (std::size_t i = 1; i < n; ++i) {
    if ((b(i) & 0xC0) != 0x80) return std::nullopt;
    cp = (cp << 6) | (b(i) & 0x3F);
  }
  if (cp < min || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) return std::nullopt;
  return cp;
}

std::optional<char> Expected(std::string_view s) {
  const auto cp = OneChar(s);
  if (!cp) return std::nullopt;
  char32_t c = *cp;
  if (c == U'\r' || c == U'\x1b' || c == U'\b' || c == U'\t') return static_cast<char>(c);
  if (c == 0x3000) c = 0x20;
  if (c >= 0xFF01 && c <= 0xFF5E) c -= 0xFEE0;
  if (c >= 0x20 && c <= 0x7E) return static_cast<char>(c);
  return std::nullopt;
}

void Text(std::string_view text) {
  const std::optional<char> key = screen::KeyOfText(text);
  if (key != Expected(text)) fuzz::Fail("KeyOfText disagrees with the UTF-8 rules");
  if (key && !fuzz::Receivable(*key)) fuzz::Fail("KeyOfText gave a key the lesson cannot receive");

  std::string_view rest = text;
  while (!rest.empty()) {
    const std::size_t before = rest.size();
    const char32_t cp = screen::NextChar(rest);
    if (rest.size() >= before) fuzz::Fail("NextChar did not advance");
    const std::size_t used = before - rest.size();
    const auto one = OneChar(text.substr(text.size() - before, used));
    if (cp == 0xFFFD && used == 1 && !one) continue;  // a malformed byte skipped
    if (!one || *one != cp) fuzz::Fail("NextChar decoded a character the UTF-8 rules do not give");
    const int columns = screen::ColumnsOf(cp);
    if (columns != 1 && columns != 2) fuzz::Fail("a character takes neither one column nor two");
  }
}

bool Keypad(SDL_Scancode s) { return s >= SDL_SCANCODE_KP_DIVIDE && s <= SDL_SCANCODE_KP_PERIOD; }

void KeyDown(std::uint8_t mode, fuzz::Reader& in) {
  const auto scancode = static_cast<SDL_Scancode>(in.U16() % SDL_NUM_SCANCODES);
  const std::int32_t any_key = in.I32();
  const SDL_Keycode key = (mode & 2) != 0 ? any_key : SDL_GetKeyFromScancode(scancode);
  const Uint16 mod = in.U16();
  static constexpr screen::KeyLayout kLayouts[] = {screen::KeyLayout::kUs, screen::KeyLayout::kJis,
                                                   screen::KeyLayout::kAzerty,
                                                   screen::KeyLayout::kQwertz};
  const screen::KeyLayout layout = kLayouts[((mode >> 2) & 1) | ((mode >> 3) & 2)];
  const std::optional<char> c = screen::KeyOfKeyDown(scancode, key, mod, layout);
  if (c && !fuzz::Receivable(*c)) fuzz::Fail("a key-down gave a key the lesson cannot receive");

  const auto arrow = [&]() -> std::optional<char> {
    switch (scancode) {
      case SDL_SCANCODE_RIGHT: return screen::kRightCode;
      case SDL_SCANCODE_LEFT: return screen::kLeftCode;
      case SDL_SCANCODE_UP: return screen::kUpCode;
      case SDL_SCANCODE_DOWN: return screen::kDownCode;
      default: return std::nullopt;
    }
  }();
  if (arrow) {
    if (c != arrow) fuzz::Fail("an arrow key did not give its code");
    return;
  }
  if ((mod & (KMOD_CTRL | KMOD_ALT | KMOD_GUI | KMOD_MODE)) != 0) {
    if (c) fuzz::Fail("a shortcut gave a key");
    return;
  }
  if (c && (*c == screen::kRightCode || *c == screen::kLeftCode || *c == screen::kUpCode ||
            *c == screen::kDownCode)) {
    fuzz::Fail("a key other than an arrow gave an arrow's code");
  }
  if (Keypad(scancode) || scancode == SDL_SCANCODE_RETURN || scancode == SDL_SCANCODE_RETURN2 ||
      scancode == SDL_SCANCODE_ESCAPE || scancode == SDL_SCANCODE_BACKSPACE ||
      scancode == SDL_SCANCODE_TAB) {
    return;  // fixed characters, whatever the keycode
  }
  const bool shift = (mod & KMOD_SHIFT) != 0, caps = (mod & KMOD_CAPS) != 0;
  const auto digit = [](std::optional<char> k) { return k && *k >= '0' && *k <= '9'; };
  if (layout == screen::KeyLayout::kAzerty && scancode >= SDL_SCANCODE_1 &&
      scancode <= SDL_SCANCODE_0) {
    // The digit row goes by place: its digit with Shift, never without.
    const char row_digit = scancode == SDL_SCANCODE_0
                               ? '0'
                               : static_cast<char>('1' + scancode - SDL_SCANCODE_1);
    if (shift && c != row_digit)
      fuzz::Fail("Shift with an AZERTY digit key did not give its digit");
    if (!shift && digit(c)) fuzz::Fail("an AZERTY digit key gave a digit without Shift");
    return;
  }
  if (key > 0x7E && screen::OfOtherScript(static_cast<char32_t>(key)) &&
      scancode >= SDL_SCANCODE_A && scancode <= SDL_SCANCODE_Z) {
    // A letter of another script than Latin: the Latin letter of its place.
    const char want = static_cast<char>((shift != caps ? 'A' : 'a') + scancode - SDL_SCANCODE_A);
    if (c != want) fuzz::Fail("a letter of another script did not give its key's Latin letter");
    return;
  }
  if (key >= 'a' && key <= 'z') {
    const char want = static_cast<char>(shift != caps ? key - 'a' + 'A' : key);
    if (c != want) fuzz::Fail("a letter key did not follow Shift and Caps Lock");
    return;
  }
  if (key < 0x20 || key > 0x7E) {
    // Only its shifted form, where the layout has one, and never a digit.
    if (c && (!shift || digit(c))) fuzz::Fail("a key with no printable character gave one");
    return;
  }
  if (!shift && c != static_cast<char>(key))
    fuzz::Fail("an unshifted key did not give its character");
  if (shift && key >= '0' && key <= '9' && c == static_cast<char>(key)) {
    fuzz::Fail("Shift with a digit gave the digit");
  }
}

// The key a KeyboardEvent.code may stand for while an input method holds it.
bool CodeNames(std::string_view code, bool shift, char c) {
  const std::string one(1, c);
  if (c >= 'a' && c <= 'z')
    return !shift && code == "Key" + std::string(1, static_cast<char>(c - 'a' + 'A'));
  if (c >= 'A' && c <= 'Z') return shift && code == "Key" + one;
  if (c >= '0' && c <= '9') return code == "Numpad" + one || (!shift && code == "Digit" + one);
  if (c == '+') return code == "NumpadAdd" || (shift && (code == "Equal" || code == "Semicolon"));
  if (c == '-') return code == "NumpadSubtract" || (!shift && code == "Minus");
  return c == screen::ArrowOf(code);
}

void PageKeyDown(fuzz::Reader& in) {
  const std::uint8_t flags = in.Byte();
  const bool shift = (flags & 1) != 0;
  const unsigned long key_code = (flags & 2) != 0 ? 229 : in.U16();
  const std::string code = in.Bytes(in.Byte() % 24);
  std::string key;
  while (!in.empty()) key.push_back(static_cast<char>(in.Byte()));
  if ((flags & 4) != 0) key = "Process";
  const std::optional<char> c = screen::KeyOfKeyboardEvent(key, code, shift, key_code);
  if (c && !fuzz::Receivable(*c)) fuzz::Fail("a page keydown gave a key the lesson cannot receive");
  if (key == "Process" || key_code == 229) {
    if (c != screen::KeyOfCode(code, shift)) fuzz::Fail("a held key was not read from its code");
    if (c && !CodeNames(code, shift, *c))
      fuzz::Fail("a held key gave a key its code does not name");
    return;
  }
  std::string_view rest = key;
  if (!rest.empty() && screen::OfOtherScript(screen::NextChar(rest)) && rest.empty()) {
    // A letter or digit of another script than Latin: the letter or digit
    // of its place, its case as the letter's, or nothing.
    const bool capital = c && *c >= 'A' && *c <= 'Z';
    const bool small = c && *c >= 'a' && *c <= 'z';
    if (c && !CodeNames(code, capital || (!small && shift), *c))
      fuzz::Fail("a letter of another script gave a key its code does not name");
    return;
  }
  if (c != screen::KeyOfName(key)) fuzz::Fail("a keydown was not read from its key");
  const std::optional<char> arrow = screen::ArrowOf(key);
  if (c != (arrow ? arrow : screen::KeyOfText(key))) {
    fuzz::Fail("a key name gave neither its arrow nor its typed character");
  }
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  // SDL's keycodes for the scancodes come from its keymap, which the video
  // subsystem sets up: the dummy driver's is the US one.
  setenv("SDL_VIDEODRIVER", "dummy", 1);
  if (SDL_Init(SDL_INIT_VIDEO) != 0) fuzz::Fail("SDL's dummy video driver did not start");
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return 0;
  const std::uint8_t mode = data[0];
  if (mode % 2 == 0) {
    Text(std::string_view(reinterpret_cast<const char*>(data + 1), size - 1));
  } else if ((mode & 8) != 0) {
    fuzz::Reader in(data + 1, size - 1);
    PageKeyDown(in);
  } else {
    fuzz::Reader in(data + 1, size - 1);
    KeyDown(mode, in);
  }
  return 0;
}
