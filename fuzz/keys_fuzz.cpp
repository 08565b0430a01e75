// Typed text to keys, against a decoder written here from the UTF-8 rules:
// KeyOfText gives a key exactly for one well-formed character with a
// printable ASCII form (full-width forms and the ideographic space
// included), and NextChar always advances and never reads past the text.
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string_view>

#include "fuzz/lesson_watch.h"
#include "screen/font.h"
#include "screen/keys.h"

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
  if (c == 0x3000) c = 0x20;
  if (c >= 0xFF01 && c <= 0xFF5E) c -= 0xFEE0;
  if (c >= 0x20 && c <= 0x7E) return static_cast<char>(c);
  return std::nullopt;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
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
  return 0;
}
