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
  if (!utf8.empty()) return std::nullopt;      // more than one character
  switch (cp) {
    case U'\r': return kEnterCode;
    case U'\x1b': return kEscapeCode;
    case U'\b': return kBackspaceCode;
    case U'\t': return kTabCode;
    default: break;
  }
  if (cp == 0x3000) cp = U' ';                  // ideographic space
  if (cp >= 0xFF01 && cp <= 0xFF5E) cp -= 0xFEE0;  // full-width ASCII forms
  if (cp >= 0x20 && cp <= 0x7E) return static_cast<char>(cp);
  return std::nullopt;
}

}  // namespace screen
