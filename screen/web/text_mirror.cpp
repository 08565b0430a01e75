/*
 * Reads a row's cells twice: once to trim blanks from both ends, once to encode what is left as
 * UTF-8.
 */
#include "screen/web/text_mirror.h"

#include "screen/font.h"

namespace screen {
namespace {

bool Blank(char32_t cp) { return cp == 0 || cp == U' ' || cp == U'\u3000'; }

}  // namespace

std::string RowText(const Picture& picture, int row) {
  int first = 0, last = kColumns - 1;
  // Rest cells count as blank, so one at either end cannot stop the trim.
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
