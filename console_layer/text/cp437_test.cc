/*
 * Checks the code page 437 conversions in both directions. A table of known glyphs pins exact
 * UTF-8 texts, then a pass over all 256 bytes decodes each text with a small decoder of the test's
 * own and compares the result with the code point and with the byte found from it.
 */
#include "console_layer/text/cp437.h"

#include <gtest/gtest.h>

#include <string>
#include <string_view>

namespace vx {
namespace {

// Decodes a UTF-8 text that must hold exactly one well-formed code point; -1 otherwise.
long decode_single(std::string_view s) {
  if (s.empty()) return -1;
  const auto b0 = static_cast<unsigned char>(s[0]);
  int length = 0;
  long c = 0;
  if (b0 < 0x80) {
    length = 1;
    c = b0;
  } else if (b0 >= 0xC2 && b0 <= 0xDF) {
    // C0 and C1 are left out, since they could only begin an overlong form of an ASCII character.
    length = 2;
    c = b0 & 0x1F;
  } else if (b0 >= 0xE0 && b0 <= 0xEF) {
    length = 3;
    c = b0 & 0x0F;
  } else {
    return -1;
  }
  // Checking the size first keeps the loop below inside the text.
  if (static_cast<int>(s.size()) != length) return -1;
  for (int i = 1; i < length; ++i) {
    const auto b = static_cast<unsigned char>(s[i]);
    if ((b & 0xC0) != 0x80) return -1;
    // Each continuation byte adds six bits: C3 A9 gives 3, then 3 * 64 + 0x29 = 0xE9.
    c = (c << 6) | (b & 0x3F);
  }
  // Code points below 0x800 fit in two bytes, so three are malformed.
  if (length == 3 && (c < 0x800 || (c >= 0xD800 && c <= 0xDFFF))) return -1;
  return c;
}

TEST(Cp437, KnownGlyphs) {
  struct Case {
    unsigned char byte;
    std::string_view utf8;
  };
  const Case cases[] = {
      {0x00, " "}, {0x01, "☺"}, {0x03, "♥"}, {0x0D, "♪"}, {0x1A, "→"}, {0x1B, "←"},
      {0x41, "A"}, {0x7E, "~"}, {0x7F, "⌂"}, {0x80, "Ç"}, {0x9E, "₧"}, {0xB0, "░"},
      {0xB3, "│"}, {0xC4, "─"}, {0xC9, "╔"}, {0xDA, "┌"}, {0xD9, "┘"}, {0xDB, "█"},
      {0xE1, "ß"}, {0xE6, "µ"}, {0xF9, "∙"}, {0xFA, "·"}, {0xFE, "■"}, {0xFF, "\u00A0"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(cp437_to_utf8(c.byte), c.utf8) << "byte " << int{c.byte};
  }
}

TEST(Cp437, EveryGlyphIsOneCodePointAndRoundTrips) {
  for (int b = 0; b < 256; ++b) {
    const auto byte = static_cast<unsigned char>(b);
    const long c = decode_single(cp437_to_utf8(byte));
    ASSERT_GE(c, 0) << "byte " << b;
    EXPECT_EQ(c, static_cast<long>(cp437_code_point(byte))) << "byte " << b;
    // Only 0x00 has no glyph of its own: it shows the blank of 0x20.
    EXPECT_EQ(cp437_from_unicode(static_cast<char32_t>(c)), b == 0 ? 0x20 : b) << "byte " << b;
  }
}

TEST(Cp437, CodePointsWithoutAByte) {
  // U+0080 and U+009F equal bytes that do have glyphs, so passing numbers through unchanged would
  // fail here.
  for (const char32_t c : {U'\0', U'\x1B', U'\x7F', U'\x80', U'\x9F', U'€', U'Œ', U'\uFFFD',
                           U'\U0001F600', static_cast<char32_t>(0x110000)}) {
    EXPECT_EQ(cp437_from_unicode(c), -1) << static_cast<long>(c);
  }
  EXPECT_EQ(cp437_from_unicode(U'é'), 0x82);
  EXPECT_EQ(cp437_from_unicode(U'☺'), 0x01);
  // Look-alikes typed for a glyph.
  EXPECT_EQ(cp437_from_unicode(U'β'), 0xE1);
  EXPECT_EQ(cp437_from_unicode(U'μ'), 0xE6);
  EXPECT_EQ(cp437_from_unicode(U'\u2126'), 0xEA);  // the ohm sign
}

}  // namespace
}  // namespace vx
