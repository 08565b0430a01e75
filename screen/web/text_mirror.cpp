#include "screen/web/text_mirror.h"

namespace screen {
namespace {

void AppendUtf8(std::string& out, char32_t cp) {
  if (cp < 0x80) {
    out += static_cast<char>(cp);
  } else if (cp < 0x800) {
    out += static_cast<char>(0xC0 | (cp >> 6));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  } else if (cp < 0x10000) {
    out += static_cast<char>(0xE0 | (cp >> 12));
    out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  } else {
    out += static_cast<char>(0xF0 | (cp >> 18));
    out += static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
    out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  }
}

bool Blank(char32_t cp) { return cp == 0 || cp == U' ' || cp == U'\u3000'; }

}  // namespace

std::string RowText(const Picture& picture, int row) {
  int first = 0, last = kColumns - 1;
  const auto blank = [&](int column) {
    const char32_t cp = picture.CellAt(column, row);
    return Blank(cp) || cp == Picture::kWideRest;
  };
  while (first <= last && blank(first)) ++first;
  while (last >= first && blank(last)) --last;
  std::string out;
  for (int column = first; column <= last; ++column) {
    const char32_t cp = picture.CellAt(column, row);
    if (cp == Picture::kWideRest) continue;
    AppendUtf8(out, cp == 0 ? U' ' : cp);
  }
  return out;
}

}  // namespace screen
