// Build-time tool: turns BDF bitmap fonts into the glyph tables compiled into
// the program, so it needs no font file at run time.
//
//   fontgen OUT_DIR jis:K14.bdf latin1:A14.bdf
//
// "jis" fonts are encoded in JIS X 0208 row/cell codes and are mapped to
// Unicode through iconv; "latin1" fonts are encoded in ISO 8859-1, and give
// the half-width ASCII glyphs.
// Glyphs are placed on a 14-row cell by their bounding boxes.
#include <iconv.h>

#include <cstdint>
#include <cstdio>
#include <fstream>
#include <iostream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

namespace {

constexpr int kRows = 14;

struct Glyph {
  int columns = 1;
  std::uint16_t rows[kRows] = {};
};

char32_t Convert(iconv_t cd, const char* bytes) {
  char in[2] = {bytes[0], bytes[1]};
  char32_t out[2] = {};
  char* inp = in;
  std::size_t inleft = 2;
  char* outp = reinterpret_cast<char*>(out);
  std::size_t outleft = sizeof out;
  iconv(cd, nullptr, nullptr, nullptr, nullptr);
  if (iconv(cd, &inp, &inleft, &outp, &outleft) == static_cast<std::size_t>(-1) ||
      outleft != sizeof out - sizeof(char32_t)) {
    return 0;
  }
  return out[0];
}

// The code points a JIS X 0208 code stands for: its EUC-JP mapping and, where
// it differs, the Windows one (so "－" U+FF0D finds the minus sign of 0x215D,
// "～" U+FF5E the wave dash, and so on).
struct Mappers {
  iconv_t euc, windows;
};

std::vector<char32_t> JisToUnicode(const Mappers& m, unsigned jis) {
  const unsigned hi = (jis >> 8) & 0x7F, lo = jis & 0x7F;
  const char euc[2] = {static_cast<char>(hi | 0x80), static_cast<char>(lo | 0x80)};
  // JIS row/cell to Shift-JIS bytes.
  const unsigned s1 = ((hi + 1) >> 1) + (hi <= 0x5E ? 0x70 : 0xB0);
  const unsigned s2 = lo + ((hi & 1) ? (lo >= 0x60 ? 0x20 : 0x1F) : 0x7E);
  const char sjis[2] = {static_cast<char>(s1), static_cast<char>(s2)};
  std::vector<char32_t> cps;
  if (const char32_t a = Convert(m.euc, euc)) cps.push_back(a);
  if (m.windows != reinterpret_cast<iconv_t>(-1)) {
    const char32_t b = Convert(m.windows, sjis);
    if (b != 0 && (cps.empty() || cps[0] != b)) cps.push_back(b);
  }
  return cps;
}

bool ReadBdf(const std::string& path, bool jis, const Mappers& cd, std::map<char32_t, Glyph>& glyphs) {
  std::ifstream in(path);
  if (!in) {
    std::cerr << "fontgen: cannot read " << path << "\n";
    return false;
  }
  int ascent = 12;
  std::string line;
  long encoding = -1;
  int bw = 0, bh = 0, bx = 0, by = 0, dwidth = 0;
  while (std::getline(in, line)) {
    std::istringstream ls(line);
    std::string key;
    ls >> key;
    if (key == "FONT_ASCENT") {
      ls >> ascent;
    } else if (key == "ENCODING") {
      ls >> encoding;
    } else if (key == "DWIDTH") {
      ls >> dwidth;
    } else if (key == "BBX") {
      ls >> bw >> bh >> bx >> by;
    } else if (key == "BITMAP") {
      Glyph g;
      g.columns = jis ? 2 : 1;
      const int top = ascent - (bh + by);
      for (int r = 0; r < bh && std::getline(in, line); ++r) {
        const unsigned long bits = std::stoul(line, nullptr, 16);
        const int nbits = static_cast<int>(line.size()) * 4;
        const int y = top + r;
        if (y < 0 || y >= kRows) continue;
        for (int c = 0; c < bw && c < nbits; ++c) {
          if (bits & (1UL << (nbits - 1 - c))) {
            const int x = bx + c;
            if (x >= 0 && x < 16) g.rows[y] |= static_cast<std::uint16_t>(0x8000u >> x);
          }
        }
      }
      std::vector<char32_t> cps;
      if (jis) {
        cps = JisToUnicode(cd, static_cast<unsigned>(encoding));
      } else if (encoding >= 0x20 && encoding < 0x7F) {
        cps.push_back(static_cast<char32_t>(encoding));
      }
      // ASCII takes the half-width glyphs, whatever the kanji font holds.
      for (char32_t cp : cps) {
        if (!jis || cp >= 0x80) glyphs[cp] = g;
      }
      (void)dwidth;
    }
  }
  return true;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 3) {
    std::cerr << "usage: fontgen OUT_DIR jis:FILE.bdf latin1:FILE.bdf ...\n";
    return 2;
  }
  const std::string out_dir = argv[1];
  Mappers cd{iconv_open("UTF-32LE", "EUC-JP"), iconv_open("UTF-32LE", "CP932")};
  if (cd.euc == reinterpret_cast<iconv_t>(-1)) {
    std::cerr << "fontgen: iconv has no EUC-JP\n";
    return 1;
  }
  std::map<char32_t, Glyph> glyphs;
  for (int i = 2; i < argc; ++i) {
    const std::string arg = argv[i];
    const auto colon = arg.find(':');
    if (colon == std::string::npos) {
      std::cerr << "fontgen: expected KIND:FILE, got " << arg << "\n";
      return 2;
    }
    const std::string kind = arg.substr(0, colon);
    if (kind != "jis" && kind != "latin1") {
      std::cerr << "fontgen: unknown kind " << kind << "\n";
      return 2;
    }
    if (!ReadBdf(arg.substr(colon + 1), kind == "jis", cd, glyphs)) return 1;
  }
  iconv_close(cd.euc);
  if (cd.windows != reinterpret_cast<iconv_t>(-1)) iconv_close(cd.windows);
  if (glyphs.size() < 100) {
    std::cerr << "fontgen: only " << glyphs.size() << " glyphs read\n";
    return 1;
  }

  std::ofstream h(out_dir + "/font_data.h");
  h << "// Generated by fontgen from Debian's bitmap fonts. Do not edit.\n"
       "#pragma once\n#include <cstddef>\n#include <cstdint>\n"
       "#include \"screen/font.h\"\n"
       "namespace screen::font_data {\n"
       "inline constexpr std::size_t kCount = "
    << glyphs.size()
    << ";\n"
       "extern const std::uint32_t kCodes[kCount];\n"
       "extern const GlyphBits kGlyphs[kCount];\n}\n";
  std::ofstream c(out_dir + "/font_data.cpp");
  c << "// Generated by fontgen from Debian's bitmap fonts. Do not edit.\n"
       "#include \"font_data.h\"\nnamespace screen::font_data {\n"
       "const std::uint32_t kCodes[kCount] = {\n";
  for (const auto& [cp, g] : glyphs) c << static_cast<unsigned long>(cp) << ",\n";
  // Each glyph's rows in place, so the table needs no relocation.
  c << "};\nconst GlyphBits kGlyphs[kCount] = {\n";
  for (const auto& [cp, g] : glyphs) {
    c << "{" << g.columns << ",{";
    for (int r = 0; r < kRows; ++r) c << (r ? "," : "") << g.rows[r];
    c << "}},\n";
  }
  c << "};\n}  // namespace screen::font_data\n";
  return h && c ? 0 : 1;
}
