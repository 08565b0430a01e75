#include "screen/font.h"

#include <algorithm>
#include <array>
#include <vector>

#include "font_data.h"

namespace screen {

namespace {

// Each code point of the Basic Multilingual Plane's glyph, in pages of 256:
// every printed character is looked up, and a binary search over the
// glyphs takes a redraw's printing a good part of its time. Only the pages
// the fonts touch are stored (a few dozen of 256).
class GlyphIndex {
 public:
  GlyphIndex() {
    static_assert(font_data::kCount < 0xFFFF);
    for (std::size_t i = 0; i < font_data::kCount; ++i) {
      const std::uint32_t cp = font_data::kCodes[i];
      if (cp > 0xFFFF) continue;
      std::uint16_t& page = pages_[cp >> 8];
      if (page == 0) {
        blocks_.resize(blocks_.size() + 256);
        page = static_cast<std::uint16_t>(blocks_.size() / 256);
      }
      blocks_[(page - 1u) * 256u + (cp & 0xFF)] = static_cast<std::uint16_t>(i + 1);
    }
  }
  // The glyph's index plus one, 0 for none.
  std::uint16_t Find(char32_t cp) const {
    if (cp > 0xFFFF) return 0;
    const std::uint16_t page = pages_[cp >> 8];
    return page == 0 ? 0 : blocks_[(page - 1u) * 256u + (cp & 0xFF)];
  }

 private:
  std::array<std::uint16_t, 256> pages_{};  // a page's block plus one, 0 for none
  std::vector<std::uint16_t> blocks_;
};

}  // namespace

const GlyphBits* FindGlyph(char32_t cp) {
  if (cp > 0xFFFF) {
    const auto* first = font_data::kCodes;
    const auto* last = font_data::kCodes + font_data::kCount;
    const auto* it = std::lower_bound(first, last, static_cast<std::uint32_t>(cp));
    if (it == last || *it != cp) return nullptr;
    return &font_data::kGlyphs[it - first];
  }
  static const GlyphIndex index;
  const std::uint16_t i = index.Find(cp);
  return i == 0 ? nullptr : &font_data::kGlyphs[i - 1];
}

int ColumnsOf(char32_t cp) {
  if (cp < 0x80) return 1;
  if (cp >= 0xFF61 && cp <= 0xFF9F) return 1;  // half-width katakana
  return 2;
}

char32_t NextChar(std::string_view& text) {
  if (text.empty()) return 0;
  const auto byte = [&](std::size_t i) { return static_cast<unsigned char>(text[i]); };
  const unsigned lead = byte(0);
  int extra = 0;
  char32_t cp = 0;
  if (lead < 0x80) {
    cp = lead;
  } else if ((lead & 0xE0) == 0xC0) {
    extra = 1;
    cp = lead & 0x1F;
  } else if ((lead & 0xF0) == 0xE0) {
    extra = 2;
    cp = lead & 0x0F;
  } else if ((lead & 0xF8) == 0xF0) {
    extra = 3;
    cp = lead & 0x07;
  } else {
    text.remove_prefix(1);
    return 0xFFFD;
  }
  if (text.size() <= static_cast<std::size_t>(extra)) {
    text.remove_prefix(1);
    return 0xFFFD;
  }
  for (int i = 1; i <= extra; ++i) {
    const unsigned b = byte(static_cast<std::size_t>(i));
    if ((b & 0xC0) != 0x80) {
      text.remove_prefix(1);
      return 0xFFFD;
    }
    cp = (cp << 6) | (b & 0x3F);
  }
  static constexpr char32_t kMin[] = {0, 0x80, 0x800, 0x10000};
  if (cp < kMin[extra] || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) {
    text.remove_prefix(1);
    return 0xFFFD;
  }
  text.remove_prefix(static_cast<std::size_t>(extra) + 1);
  return cp;
}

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

}  // namespace screen
