#include "console_layer/text/cp437.h"

#include <array>

namespace vx {
namespace {

// The glyph of every byte; 0x20-0x7E are ASCII and filled in by make_glyphs.
constexpr std::array<char32_t, 32> kLowGlyphs = {
    0x0020, 0x263A, 0x263B, 0x2665, 0x2666, 0x2663, 0x2660, 0x2022,  // 0x00
    0x25D8, 0x25CB, 0x25D9, 0x2642, 0x2640, 0x266A, 0x266B, 0x263C,  // 0x08
    0x25BA, 0x25C4, 0x2195, 0x203C, 0x00B6, 0x00A7, 0x25AC, 0x21A8,  // 0x10
    0x2191, 0x2193, 0x2192, 0x2190, 0x221F, 0x2194, 0x25B2, 0x25BC,  // 0x18
};

constexpr std::array<char32_t, 129> kHighGlyphs = {
    0x2302,                                                          // 0x7F
    0x00C7, 0x00FC, 0x00E9, 0x00E2, 0x00E4, 0x00E0, 0x00E5, 0x00E7,  // 0x80
    0x00EA, 0x00EB, 0x00E8, 0x00EF, 0x00EE, 0x00EC, 0x00C4, 0x00C5,  // 0x88
    0x00C9, 0x00E6, 0x00C6, 0x00F4, 0x00F6, 0x00F2, 0x00FB, 0x00F9,  // 0x90
    0x00FF, 0x00D6, 0x00DC, 0x00A2, 0x00A3, 0x00A5, 0x20A7, 0x0192,  // 0x98
    0x00E1, 0x00ED, 0x00F3, 0x00FA, 0x00F1, 0x00D1, 0x00AA, 0x00BA,  // 0xA0
    0x00BF, 0x2310, 0x00AC, 0x00BD, 0x00BC, 0x00A1, 0x00AB, 0x00BB,  // 0xA8
    0x2591, 0x2592, 0x2593, 0x2502, 0x2524, 0x2561, 0x2562, 0x2556,  // 0xB0
    0x2555, 0x2563, 0x2551, 0x2557, 0x255D, 0x255C, 0x255B, 0x2510,  // 0xB8
    0x2514, 0x2534, 0x252C, 0x251C, 0x2500, 0x253C, 0x255E, 0x255F,  // 0xC0
    0x255A, 0x2554, 0x2569, 0x2566, 0x2560, 0x2550, 0x256C, 0x2567,  // 0xC8
    0x2568, 0x2564, 0x2565, 0x2559, 0x2558, 0x2552, 0x2553, 0x256B,  // 0xD0
    0x256A, 0x2518, 0x250C, 0x2588, 0x2584, 0x258C, 0x2590, 0x2580,  // 0xD8
    0x03B1, 0x00DF, 0x0393, 0x03C0, 0x03A3, 0x03C3, 0x00B5, 0x03C4,  // 0xE0
    0x03A6, 0x0398, 0x03A9, 0x03B4, 0x221E, 0x03C6, 0x03B5, 0x2229,  // 0xE8
    0x2261, 0x00B1, 0x2265, 0x2264, 0x2320, 0x2321, 0x00F7, 0x2248,  // 0xF0
    0x00B0, 0x2219, 0x00B7, 0x221A, 0x207F, 0x00B2, 0x25A0, 0x00A0,  // 0xF8
};

constexpr std::array<char32_t, 256> make_glyphs() {
  std::array<char32_t, 256> glyphs{};
  for (int b = 0; b < 256; ++b) {
    if (b < 0x20) {
      glyphs[b] = kLowGlyphs[b];
    } else if (b < 0x7F) {
      glyphs[b] = static_cast<char32_t>(b);
    } else {
      glyphs[b] = kHighGlyphs[b - 0x7F];
    }
  }
  return glyphs;
}

constexpr std::array<char32_t, 256> kGlyphs = make_glyphs();

// The UTF-8 form of every glyph, worked out at compile time.
struct Utf8Glyphs {
  char bytes[256][4] = {};
  unsigned char length[256] = {};
};

constexpr Utf8Glyphs make_utf8_glyphs() {
  Utf8Glyphs table;
  for (int b = 0; b < 256; ++b) {
    const char32_t c = kGlyphs[b];
    char* out = table.bytes[b];
    if (c < 0x80) {
      out[0] = static_cast<char>(c);
      table.length[b] = 1;
    } else if (c < 0x800) {
      out[0] = static_cast<char>(0xC0 | (c >> 6));
      out[1] = static_cast<char>(0x80 | (c & 0x3F));
      table.length[b] = 2;
    } else {
      out[0] = static_cast<char>(0xE0 | (c >> 12));
      out[1] = static_cast<char>(0x80 | ((c >> 6) & 0x3F));
      out[2] = static_cast<char>(0x80 | (c & 0x3F));
      table.length[b] = 3;
    }
  }
  return table;
}

constexpr Utf8Glyphs kUtf8Glyphs = make_utf8_glyphs();

}  // namespace

char32_t cp437_code_point(unsigned char byte) { return kGlyphs[byte]; }

std::string_view cp437_to_utf8(unsigned char byte) {
  return std::string_view(kUtf8Glyphs.bytes[byte], kUtf8Glyphs.length[byte]);
}

int cp437_from_unicode(char32_t code_point) {
  if (code_point < 0x20 || code_point == 0x7F) return -1;
  if (code_point < 0x7F) return static_cast<int>(code_point);
  // 0x00 shares the blank with 0x20 and was answered above; search the pictures and the
  // upper half.
  for (int b = 1; b < 256; ++b) {
    if (kGlyphs[b] == code_point) return b;
  }
  // Characters that look the same as a glyph and are typed for it.
  struct Alias {
    char32_t code_point;
    int byte;
  };
  static constexpr Alias kAliases[] = {
      {0x03B2, 0xE1},  // Greek beta, shown by the sharp s
      {0x03BC, 0xE6},  // Greek mu, shown by the micro sign
      {0x2126, 0xEA},  // the ohm sign, shown by omega
      {0x2211, 0xE4},  // n-ary summation, shown by sigma
      {0x2208, 0xEE},  // element of, shown by epsilon
      {0x03D5, 0xED},  // the phi symbol
  };
  for (const Alias& alias : kAliases) {
    if (alias.code_point == code_point) return alias.byte;
  }
  return -1;
}

}  // namespace vx
