#include "console_layer/console/key_decoder.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <string_view>

namespace vx {
namespace {

constexpr int k(Key key) { return key_value(key); }

struct Case {
  std::string_view bytes;
  int key;
  int used;
};

void expect_keys(const Case* begin, const Case* end, bool final) {
  for (const Case* c = begin; c != end; ++c) {
    const DecodedKey d = decode_key(c->bytes, final);
    const std::string shown = "bytes \"" + std::string(c->bytes) + "\"";
    ASSERT_EQ(d.status, DecodedKey::kKey) << shown;
    EXPECT_EQ(d.key, c->key) << shown;
    EXPECT_EQ(d.used, c->used) << shown;
  }
}

TEST(KeyDecoder, PlainBytes) {
  const Case cases[] = {
      {"a", 'a', 1},     {"ab", 'a', 1},
      {"\r", 0x0D, 1},   {"\t", 0x09, 1},
      {"\x03", 0x03, 1}, {"\x08", 0x08, 1},
      {"\x7F", 0x08, 1}, {std::string_view("\0", 1), k(Key::kOther), 1},
      {"\x1B", 0x1B, 1}, {"~", '~', 1},
  };
  expect_keys(std::begin(cases), std::end(cases), /*final=*/true);
}

TEST(KeyDecoder, EscapeSequences) {
  const Case cases[] = {
      // Cursor keys, normal and application mode.
      {"\x1B[A", k(Key::kUp), 3},
      {"\x1B[B", k(Key::kDown), 3},
      {"\x1B[C", k(Key::kRight), 3},
      {"\x1B[D", k(Key::kLeft), 3},
      {"\x1B[H", k(Key::kHome), 3},
      {"\x1B[F", k(Key::kEnd), 3},
      {"\x1BOA", k(Key::kUp), 3},
      {"\x1BOB", k(Key::kDown), 3},
      {"\x1BOC", k(Key::kRight), 3},
      {"\x1BOD", k(Key::kLeft), 3},
      {"\x1BOH", k(Key::kHome), 3},
      {"\x1BOF", k(Key::kEnd), 3},
      // The editing keypad.
      {"\x1B[1~", k(Key::kHome), 4},
      {"\x1B[2~", k(Key::kInsert), 4},
      {"\x1B[3~", k(Key::kDelete), 4},
      {"\x1B[4~", k(Key::kEnd), 4},
      {"\x1B[5~", k(Key::kPageUp), 4},
      {"\x1B[6~", k(Key::kPageDown), 4},
      {"\x1B[7~", k(Key::kHome), 4},
      {"\x1B[8~", k(Key::kEnd), 4},
      // Ctrl forms: xterm, older xterm, rxvt.
      {"\x1B[1;5D", k(Key::kCtrlLeft), 6},
      {"\x1B[1;5C", k(Key::kCtrlRight), 6},
      {"\x1B[1;5F", k(Key::kCtrlEnd), 6},
      {"\x1B[4;5~", k(Key::kCtrlEnd), 6},
      {"\x1B[8^", k(Key::kCtrlEnd), 4},
      {"\x1BO5D", k(Key::kCtrlLeft), 4},
      {"\x1BO2D", k(Key::kLeft), 4},   // older xterm's Shift-Left: Shift changes nothing
      {"\x1BO3D", k(Key::kOther), 4},  // and Alt-Left
      {"\x1B[5D", k(Key::kCtrlLeft), 4},
      {"\x1B[5C", k(Key::kCtrlRight), 4},
      {"\x1BOd", k(Key::kCtrlLeft), 3},
      {"\x1BOc", k(Key::kCtrlRight), 3},
      {"\x1B[1;6D", k(Key::kCtrlLeft), 6},  // Ctrl-Shift
      {"\x1B[1;2D", k(Key::kLeft), 6},      // Shift alone changes nothing
      {"\x1B[d", k(Key::kLeft), 3},         // rxvt Shift-Left
      {"\x1B[1;3D", k(Key::kOther), 6},     // Alt
      {"\x1B[1;5A", k(Key::kOther), 6},     // Ctrl-Up has no role
      {"\x1B[3;5~", k(Key::kOther), 6},     // Ctrl-Del has no role
      // Function keys.
      {"\x1BOP", k(Key::kF1), 3},
      {"\x1BOQ", k(Key::kF2), 3},
      {"\x1BOR", k(Key::kF3), 3},
      {"\x1BOS", k(Key::kF4), 3},
      {"\x1B[11~", k(Key::kF1), 5},
      {"\x1B[14~", k(Key::kF4), 5},
      {"\x1B[15~", k(Key::kF5), 5},
      {"\x1B[17~", k(Key::kF6), 5},
      {"\x1B[18~", k(Key::kF7), 5},
      {"\x1B[19~", k(Key::kF8), 5},
      {"\x1B[20~", k(Key::kF9), 5},
      {"\x1B[21~", k(Key::kF10), 5},
      {"\x1B[23~", k(Key::kF11), 5},
      {"\x1B[24~", k(Key::kF12), 5},
      {"\x1B[[A", k(Key::kF1), 4},
      {"\x1B[[E", k(Key::kF5), 4},
      {"\x1B[1;2P", k(Key::kOther), 6},  // Shift-F1
      // The keypad in application mode.
      {"\x1BOM", 0x0D, 3},
      {"\x1BOp", '0', 3},
      {"\x1BOy", '9', 3},
      {"\x1BOk", '+', 3},
      // Followed by more input: only the sequence is used.
      {"\x1B[Dabc", k(Key::kLeft), 3},
      {"\x1B[1;5Dx", k(Key::kCtrlLeft), 6},
  };
  expect_keys(std::begin(cases), std::end(cases), /*final=*/false);
}

TEST(KeyDecoder, UnknownInputIsConsumedWhole) {
  const Case cases[] = {
      {"\x1B[Z", k(Key::kOther), 3},  // Shift-Tab
      {"\x1B[99~", k(Key::kOther), 5},
      {"\x1B[200~x", k(Key::kOther), 6},      // a paste bracket
      {"\x1B[<0;12;5M", k(Key::kOther), 10},  // a mouse report
      {"\x1B[?1;2c", k(Key::kOther), 7},
      {"\x1B[1;2;3A", k(Key::kOther), 8},
      {"\x1B[12\x1B[A", k(Key::kOther), 4},  // cut short by the next sequence
      {"\x1Bx", k(Key::kOther), 2},          // Alt-x
      {"\x1B\xC3\xA9", k(Key::kOther), 3},   // Alt with a typed character
      {"\x1B\x1B[A", 0x1B, 1},               // Esc, then Up
      {"\x1BOz", k(Key::kOther), 3},
  };
  expect_keys(std::begin(cases), std::end(cases), /*final=*/false);

  // A sequence that never ends is cut off rather than waited on for ever.
  const std::string endless = "\x1B[" + std::string(100, '1');
  const DecodedKey d = decode_key(endless, false);
  ASSERT_EQ(d.status, DecodedKey::kKey);
  EXPECT_EQ(d.key, k(Key::kOther));
  EXPECT_GT(d.used, 2);
  EXPECT_LE(d.used, 32);
}

TEST(KeyDecoder, UnfinishedInputWaitsUnlessFinal) {
  const Case cases[] = {
      {"\x1B", 0x1B, 1},  // the lone ESC is the Esc key
      {"\x1B[", k(Key::kOther), 2},
      {"\x1BO", k(Key::kOther), 2},
      {"\x1B[1;5", k(Key::kOther), 5},
      {"\x1B[[", k(Key::kOther), 3},
      {"\xC3", k(Key::kRefused), 1},
      {"\xE2\x94", k(Key::kRefused), 2},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(decode_key(c.bytes, false).status, DecodedKey::kNeedMore)
        << "bytes \"" << c.bytes << "\"";
  }
  expect_keys(std::begin(cases), std::end(cases), /*final=*/true);
  EXPECT_EQ(decode_key("", true).status, DecodedKey::kNeedMore);
}

TEST(KeyDecoder, TypedCharactersBecomeCodePage437) {
  const Case cases[] = {
      {"\xC3\xA9", 0x82, 2},                      // é
      {"\xE2\x94\x80", 0xC4, 3},                  // ─
      {"\xE2\x95\x94x", 0xC9, 3},                 // ╔ then x
      {"\xC2\xA0", 0xFF, 2},                      // no-break space
      {"\xE2\x8C\x82", 0x7F, 3},                  // ⌂, the glyph of 0x7F
      {"\xE2\x98\xBA", kTypedGlyph + 0x01, 3},    // ☺
      {"\xE2\x86\x90", kTypedGlyph + 0x1B, 3},    // ←, not the Esc key
      {"\xE2\x82\xAC", k(Key::kRefused), 3},      // € has no byte
      {"\xF0\x9F\x98\x80", k(Key::kRefused), 4},  // an emoji
      {"\xC2\x80", k(Key::kRefused), 2},          // a C1 control
      {"\x80", k(Key::kRefused), 1},              // a stray continuation byte
      {"\xFF", k(Key::kRefused), 1},
      {"\xC3"
       "a",
       k(Key::kRefused), 1},                  // a lead byte without its continuation
      {"\xE0\x80\x80", k(Key::kRefused), 3},  // overlong
      {"\xED\xA0\x80", k(Key::kRefused), 3},  // a surrogate
  };
  expect_keys(std::begin(cases), std::end(cases), /*final=*/false);
  EXPECT_TRUE(is_typed_glyph(kTypedGlyph + 0x0D));
  EXPECT_EQ(key_byte(kTypedGlyph + 0x0D), 0x0D);
  EXPECT_FALSE(is_typed_glyph(0x0D));
  EXPECT_EQ(key_byte('a'), 'a');
}

// Whatever arrives, a final decode takes at least one byte and no more than it has, so the
// reader always makes progress; a waiting decode asks for more only of a true prefix.
TEST(KeyDecoder, AlwaysMakesProgressOnArbitraryBytes) {
  const std::string alphabet = std::string("\x1B[O;1259~ABCDFHPSabcdz\x7F\x00\x03\r", 26) +
                               "\x80\xC3\xA9\xE2\x94\xF0\x9F\xFF";
  std::uint32_t seed = 7;
  for (int round = 0; round < 20000; ++round) {
    std::string bytes;
    const int length = 1 + round % 9;
    for (int i = 0; i < length; ++i) {
      seed = seed * 1664525u + 1013904223u;
      bytes.push_back(alphabet[(seed >> 8) % alphabet.size()]);
    }
    const DecodedKey final_key = decode_key(bytes, true);
    ASSERT_EQ(final_key.status, DecodedKey::kKey) << round;
    ASSERT_GE(final_key.used, 1) << round;
    ASSERT_LE(final_key.used, length) << round;
    const DecodedKey waiting = decode_key(bytes, false);
    if (waiting.status == DecodedKey::kKey) {
      ASSERT_EQ(waiting.key, final_key.key) << round;
      ASSERT_EQ(waiting.used, final_key.used) << round;
    }
  }
}

}  // namespace
}  // namespace vx
