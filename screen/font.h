// Bitmap glyphs taken at build time from Debian's 14-dot Japanese fonts
// (JIS X 0208 full-width, ISO 8859-1 half-width), indexed by code point.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace screen {

constexpr int kGlyphRows = 14;

// One glyph, its rows held in place: the generated table is plain constant
// data, with no pointer the loader would have to relocate at start-up.
struct GlyphBits {
  std::uint8_t columns;            // 1 for half-width, 2 for full-width
  std::uint16_t rows[kGlyphRows];  // leftmost pixel in bit 15
};

// nullptr when the fonts have no glyph for cp.
const GlyphBits* FindGlyph(char32_t cp);

// Text columns a character takes: one per byte of its Shift-JIS form.
int ColumnsOf(char32_t cp);

// Decodes the next UTF-8 character of text and advances past it; a malformed
// sequence gives U+FFFD and skips one byte, so decoding always progresses.
char32_t NextChar(std::string_view& text);

// Appends the UTF-8 form of a character to out.
void AppendUtf8(std::string& out, char32_t cp);

}  // namespace screen
