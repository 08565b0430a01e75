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

bool OfOtherScript(char32_t cp) {
  struct Range {
    char32_t first, last;
  };
  // Latin (up to U+036F, U+1D00-U+1EFF, U+2C60-U+2C7F, U+A720-U+A7FF, the
  // full-width forms), punctuation and symbols are left out.
  static constexpr Range kScripts[] = {
      {0x0370, 0x1CFF},  // Greek, Cyrillic ... Georgian, Hangul Jamo ... Ol Chiki
      {0x1F00, 0x1FFF},  // Greek with accents
      {0x2C00, 0x2C5F},  // Glagolitic
      {0x2C80, 0x2DFF},  // Coptic, Georgian, Tifinagh, Ethiopic, Cyrillic
      {0x3040, 0x30FF},  // hiragana, katakana
      {0x3100, 0x318F},  // Bopomofo, Hangul letters
      {0xA640, 0xA69F},  // Cyrillic
      {0xAC00, 0xD7A3},  // Hangul syllables
      {0xFF66, 0xFF9F},  // half-width katakana
  };
  for (const Range& r : kScripts) {
    if (cp >= r.first && cp <= r.last) return true;
  }
  return false;
}

std::optional<bool> IsCapital(char32_t cp) {
  // Greek: capitals, with and without their accents, then small letters.
  if (cp == 0x386 || (cp >= 0x388 && cp <= 0x3AB && cp != 0x390)) return true;
  if (cp == 0x390 || (cp >= 0x3AC && cp <= 0x3CE)) return false;
  // Cyrillic: the capitals of Russian, Ukrainian, Serbian..., then their
  // small letters; further on, capitals and small letters alternate.
  if (cp >= 0x400 && cp <= 0x42F) return true;
  if (cp >= 0x430 && cp <= 0x45F) return false;
  if ((cp >= 0x460 && cp <= 0x481) || (cp >= 0x48A && cp <= 0x4BF) || (cp >= 0x4D0 && cp <= 0x52F)) {
    return cp % 2 == 0;
  }
  if (cp == 0x4C0) return true;
  if (cp >= 0x4C1 && cp <= 0x4CE) return cp % 2 == 1;
  if (cp == 0x4CF) return false;
  // Armenian.
  if (cp >= 0x531 && cp <= 0x556) return true;
  if (cp >= 0x560 && cp <= 0x588) return false;
  return std::nullopt;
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
  std::string_view rest = key;
  const char32_t cp = rest.empty() ? 0 : NextChar(rest);
  if (rest.empty() && OfOtherScript(cp)) {
    const bool letter_key = code.size() == 4 && code.substr(0, 3) == "Key";
    const bool digit_key = code.substr(0, code.size() - 1) == "Digit" ||
                           code.substr(0, code.size() - 1) == "Numpad";
    if (letter_key) return KeyOfCode(code, IsCapital(cp).value_or(shift));
    if (digit_key) return KeyOfCode(code, shift);
    return std::nullopt;
  }
  return KeyOfName(key);
}

}  // namespace screen
