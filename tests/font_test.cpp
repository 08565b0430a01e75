// The text the screen prints: UTF-8 decoded character by character (a
// malformed byte gives U+FFFD and is skipped alone), encoded back, the
// columns each character takes, and the glyphs the fonts have.
#include <gtest/gtest.h>

#include <string>

#include "screen/font.h"

namespace {

struct Decoded {
  const char* bytes;
  std::size_t size;
  char32_t first;
  std::size_t used;  // bytes the first character takes
};

TEST(Font, DecodesEachCharacterAndSkipsOneBadByte) {
  const Decoded cases[] = {
      {"A", 1, U'A', 1},
      {"\x7f", 1, 0x7F, 1},
      {"\xc2\x80", 2, 0x80, 2},
      {"\xdf\xbf", 2, 0x7FF, 2},
      {"\xe0\xa0\x80", 3, 0x800, 3},
      {"\xe3\x81\x82", 3, U'あ', 3},
      {"\xef\xbf\xbf", 3, 0xFFFF, 3},
      {"\xf0\x90\x80\x80", 4, 0x10000, 4},
      {"\xf4\x8f\xbf\xbf", 4, 0x10FFFF, 4},
      {"\x80"
       "A",
       2, 0xFFFD, 1},                      // a continuation byte alone
      {"\xc0\x80", 2, 0xFFFD, 1},          // overlong
      {"\xe0\x9f\xbf", 3, 0xFFFD, 1},      // overlong
      {"\xf0\x8f\xbf\xbf", 4, 0xFFFD, 1},  // overlong
      {"\xed\xa0\x80", 3, 0xFFFD, 1},      // a surrogate
      {"\xf4\x90\x80\x80", 4, 0xFFFD, 1},  // past U+10FFFF
      {"\xe3\x81", 2, 0xFFFD, 1},          // cut short
      {"\xe3"
       "AB",
       3, 0xFFFD, 1},                          // not continued
      {"\xf8\x88\x80\x80\x80", 5, 0xFFFD, 1},  // no such lead byte
      {"\xff", 1, 0xFFFD, 1},
  };
  for (const Decoded& c : cases) {
    const std::string bytes(c.bytes, c.size);
    std::string_view text = bytes;
    EXPECT_EQ(static_cast<std::uint32_t>(screen::NextChar(text)), static_cast<std::uint32_t>(c.first))
        << testing::PrintToString(bytes);
    EXPECT_EQ(bytes.size() - text.size(), c.used) << testing::PrintToString(bytes);
  }
  std::string_view empty;
  EXPECT_EQ(screen::NextChar(empty), 0u);
}

TEST(Font, EncodesWhatItDecodes) {
  for (const char32_t cp : {0x0u, 0x41u, 0x7Fu, 0x80u, 0xE9u, 0x7FFu, 0x800u, 0x3042u, 0xFFFDu,
                            0xFFFFu, 0x10000u, 0x1F600u, 0x10FFFFu}) {
    std::string s;
    screen::AppendUtf8(s, cp);
    const std::size_t want = cp < 0x80 ? 1 : cp < 0x800 ? 2 : cp < 0x10000 ? 3 : 4;
    EXPECT_EQ(s.size(), want) << std::hex << static_cast<std::uint32_t>(cp);
    std::string_view v = s;
    EXPECT_EQ(static_cast<std::uint32_t>(screen::NextChar(v)), static_cast<std::uint32_t>(cp));
    EXPECT_TRUE(v.empty());
  }
}

// One column per byte of the character's Shift-JIS form: ASCII and the
// half-width katakana take one, everything else two.
TEST(Font, ColumnsAreTheShiftJisBytes) {
  const struct {
    char32_t cp;
    int columns;
  } cases[] = {{U'A', 1},   {U' ', 1},   {0x7F, 1},   {0x80, 2},   {U'é', 2},
               {U'あ', 2},  {U'Ａ', 2},  {U'　', 2},  {0xFF60, 2}, {0xFF61, 1},
               {0xFF9F, 1}, {0xFFA0, 2}, {0x1F600, 2}};
  for (const auto& c : cases) {
    EXPECT_EQ(screen::ColumnsOf(c.cp), c.columns) << std::hex << static_cast<std::uint32_t>(c.cp);
  }
}

// The fonts have the lesson's characters at their widths, and no glyph
// for what they lack, in the Basic Multilingual Plane or above it.
TEST(Font, GlyphsForTheLessonsCharactersOnly) {
  for (const char32_t cp : {U'A', U'1', U'＝', U'△', U'↑', U'合'}) {
    const screen::GlyphBits* g = screen::FindGlyph(cp);
    ASSERT_NE(g, nullptr) << std::hex << static_cast<std::uint32_t>(cp);
    EXPECT_EQ(g->columns, screen::ColumnsOf(cp)) << std::hex << static_cast<std::uint32_t>(cp);
    bool ink = false;
    for (auto row : g->rows) ink = ink || row != 0;
    EXPECT_TRUE(ink) << std::hex << static_cast<std::uint32_t>(cp);
  }
  EXPECT_NE(screen::FindGlyph(U'A'), screen::FindGlyph(U'B'));
  for (const char32_t cp : {0x1Fu, 0xE000u, 0xFFFFu, 0x1F600u, 0x10FFFFu, 0x110000u}) {
    EXPECT_EQ(screen::FindGlyph(cp), nullptr) << std::hex << static_cast<std::uint32_t>(cp);
  }
}

}  // namespace
