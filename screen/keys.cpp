/*
 * Turns typed text, key names and key positions into the single-character codes that the lesson
 * compares. KeyOfKeyboardEvent chooses between the key's name and its position, and both ways try
 * the arrow names first. An empty optional means that the input makes no key here.
 */
#include "screen/keys.h"

#include "screen/font.h"

namespace screen {

char ArrowCode(Arrow a) {
  switch (a) {
    case Arrow::kRight: return kRightCode;
    case Arrow::kLeft: return kLeftCode;
    case Arrow::kUp: return kUpCode;
    case Arrow::kDown: return kDownCode;
  }
  return 0;
}

std::optional<char> KeyOfText(std::string_view utf8) {
  if (utf8.empty()) return std::nullopt;
  char32_t cp = NextChar(utf8);
  // NextChar has removed the first character, so anything left means a longer text.
  if (!utf8.empty()) return std::nullopt;  // more than one character
  switch (cp) {
    case U'\r': return kEnterCode;
    case U'\x1b': return kEscapeCode;
    case U'\b': return kBackspaceCode;
    case U'\t': return kTabCode;
    default: break;
  }
  if (cp == 0x3000) cp = U' ';                     // ideographic space
  // "Ａ" is U+FF21, and less 0xFEE0 it is 0x41, plain "A".
  if (cp >= 0xFF01 && cp <= 0xFF5E) cp -= 0xFEE0;  // full-width ASCII forms
  if (cp >= 0x20 && cp <= 0x7E) return static_cast<char>(cp);
  return std::nullopt;
}

std::optional<char> ArrowOf(std::string_view name) {
  struct ArrowName {
    std::string_view name;
    Arrow arrow;
  };
  static constexpr ArrowName kNames[] = {
      {"ArrowRight", Arrow::kRight},
      {"ArrowLeft", Arrow::kLeft},
      {"ArrowUp", Arrow::kUp},
      {"ArrowDown", Arrow::kDown},
  };
  for (const ArrowName& a : kNames) {
    if (name == a.name) return ArrowCode(a.arrow);
  }
  return std::nullopt;
}

std::optional<char> KeyOfName(std::string_view key) {
  // Arrows must be tried first, since KeyOfText refuses names longer than one character.
  if (const auto arrow = ArrowOf(key)) return arrow;
  return KeyOfText(key);
}

std::optional<char> KeyOfCode(std::string_view code, bool shift) {
  if (const auto arrow = ArrowOf(code)) return arrow;
  // Accepts the prefix plus exactly one character: "Digit5" gives '5', while "NumpadAdd" fails
  // here and is matched by its full name below.
  const auto tail = [&](std::string_view prefix) -> std::optional<char> {
    if (code.size() == prefix.size() + 1 && code.substr(0, prefix.size()) == prefix) {
      return code.back();
    }
    return std::nullopt;
  };
  if (const auto d = tail("Numpad"); d && *d >= '0' && *d <= '9') return d;
  if (const auto d = tail("Digit"); d && *d >= '0' && *d <= '9') {
    // A shifted digit key types a symbol that depends on the layout, so it gives nothing.
    return shift ? std::nullopt : d;
  }
  if (const auto l = tail("Key"); l && *l >= 'A' && *l <= 'Z') {
    return shift ? *l : static_cast<char>(*l - 'A' + 'a');
  }
  if (code == "NumpadAdd") return '+';
  if (code == "NumpadSubtract") return '-';
  if (code == "Minus" && !shift) return '-';
  // Shift makes a plus on Equal in US layouts and on Semicolon in Japanese ones.
  if ((code == "Equal" || code == "Semicolon") && shift) return '+';
  return std::nullopt;
}

std::optional<char> KeyOfKeyboardEvent(std::string_view key, std::string_view code, bool shift,
                                       unsigned long key_code) {
  // An input method that holds the key reports it as "Process" (key code
  // 229) until it decides what the key makes: the key's place still says
  // which one it is.
  if (key == "Process" || key_code == 229) return KeyOfCode(code, shift);
  return KeyOfName(key);
}

}  // namespace screen
