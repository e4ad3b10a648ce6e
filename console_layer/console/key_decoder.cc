#include "console_layer/console/key_decoder.h"

#include <cstddef>

#include "console_layer/text/cp437.h"

namespace vx {
namespace {

constexpr unsigned char kEsc = 0x1B;
// A sequence still open after this many bytes is taken as unknown input.
constexpr std::size_t kLongestSequence = 32;

// Modifier bits of the xterm parameter form "1;m" (m - 1); bit 1 is Shift, which changes
// nothing here.
constexpr int kAlt = 2;
constexpr int kCtrl = 4;
constexpr int kMeta = 8;

DecodedKey key(int k, std::size_t used) {
  return DecodedKey{DecodedKey::kKey, k, static_cast<int>(used)};
}
DecodedKey key(Key k, std::size_t used) { return key(key_value(k), used); }
DecodedKey need_more() { return DecodedKey{DecodedKey::kNeedMore, 0, 0}; }

bool is_function_key(Key k) {
  return key_value(k) >= key_value(Key::kF1) && key_value(k) <= key_value(Key::kF12);
}

// A key pressed with modifiers: Shift changes nothing, Ctrl gives the Ctrl keys that have a
// role, and every other combination is a key without one.
Key with_modifiers(Key base, int modifiers) {
  if (modifiers == 0) return base;
  if (is_function_key(base) || (modifiers & (kAlt | kMeta)) != 0) return Key::kOther;
  if ((modifiers & kCtrl) == 0) return base;
  switch (base) {
    case Key::kLeft:
      return Key::kCtrlLeft;
    case Key::kRight:
      return Key::kCtrlRight;
    case Key::kEnd:
      return Key::kCtrlEnd;
    default:
      return Key::kOther;
  }
}

// The key of a final letter shared by the CSI and SS3 forms; kOther when it has none.
Key letter_key(unsigned char final_byte) {
  switch (final_byte) {
    case 'A':
      return Key::kUp;
    case 'B':
      return Key::kDown;
    case 'C':
      return Key::kRight;
    case 'D':
      return Key::kLeft;
    case 'H':
      return Key::kHome;
    case 'F':
      return Key::kEnd;
    case 'P':
      return Key::kF1;
    case 'Q':
      return Key::kF2;
    case 'R':
      return Key::kF3;
    case 'S':
      return Key::kF4;
    default:
      return Key::kOther;
  }
}

// The key of "ESC [ n ~".
Key tilde_key(int n) {
  switch (n) {
    case 1:
    case 7:
      return Key::kHome;
    case 2:
      return Key::kInsert;
    case 3:
      return Key::kDelete;
    case 4:
    case 8:
      return Key::kEnd;
    case 5:
      return Key::kPageUp;
    case 6:
      return Key::kPageDown;
    case 11:
    case 12:
    case 13:
    case 14:
    case 15:
      return static_cast<Key>(key_value(Key::kF1) + n - 11);
    case 17:
    case 18:
    case 19:
    case 20:
    case 21:
      return static_cast<Key>(key_value(Key::kF6) + n - 17);
    case 23:
      return Key::kF11;
    case 24:
      return Key::kF12;
    default:
      return Key::kOther;
  }
}

// The numbers of a parameter string "n;m"; false for private forms ("<", "?", ...).
bool parse_parameters(std::string_view text, int& first, int& second) {
  int values[2] = {0, 0};
  int index = 0;
  for (const char c : text) {
    if (c == ';') {
      if (++index > 1) return false;
    } else if (c >= '0' && c <= '9') {
      if (values[index] < 10000) values[index] = values[index] * 10 + (c - '0');
    } else {
      return false;
    }
  }
  first = values[0] == 0 ? 1 : values[0];
  second = values[1] == 0 ? 1 : values[1];
  return true;
}

Key csi_key(std::string_view parameters, unsigned char final_byte) {
  int n = 1;
  int modifier = 1;
  if (!parse_parameters(parameters, n, modifier)) return Key::kOther;
  const int modifiers = modifier - 1;
  switch (final_byte) {
    case '~':
      return with_modifiers(tilde_key(n), modifiers);
    case '^':  // rxvt: Ctrl with the editing keys
      return with_modifiers(tilde_key(n), kCtrl);
    case '$':  // rxvt: Shift with the editing keys
      return tilde_key(n);
    case 'a':  // rxvt: Shift with the arrows
      return Key::kUp;
    case 'b':
      return Key::kDown;
    case 'c':
      return Key::kRight;
    case 'd':
      return Key::kLeft;
    default:
      // A letter form carries its modifier as "1;m", or in older terminals as a lone "m".
      if (parameters.find(';') == std::string_view::npos) {
        return with_modifiers(letter_key(final_byte), n - 1);
      }
      if (n == 1) return with_modifiers(letter_key(final_byte), modifiers);
      return Key::kOther;
  }
}

// The key of "ESC O x", with an optional modifier digit before x.
int ss3_key(std::string_view parameters, unsigned char final_byte) {
  int modifiers = 0;
  if (!parameters.empty()) {
    int n = 1;
    int modifier = 1;
    if (!parse_parameters(parameters, n, modifier)) return key_value(Key::kOther);
    modifiers = (parameters.find(';') == std::string_view::npos ? n : modifier) - 1;
  }
  switch (final_byte) {
    case 'c':  // rxvt: Ctrl with the arrows
      return key_value(Key::kCtrlRight);
    case 'd':
      return key_value(Key::kCtrlLeft);
    case 'M':  // the keypad's Enter
      return 0x0D;
    case 'j':
      return '*';
    case 'k':
      return '+';
    case 'm':
      return '-';
    case 'n':
      return '.';
    case 'o':
      return '/';
    default:
      if (final_byte >= 'p' && final_byte <= 'y') return '0' + (final_byte - 'p');
      return key_value(with_modifiers(letter_key(final_byte), modifiers));
  }
}

// The length of the UTF-8 form that starts with a lead byte; 0 for a byte that cannot lead.
std::size_t utf8_length(unsigned char lead) {
  if (lead >= 0xC2 && lead <= 0xDF) return 2;
  if (lead >= 0xE0 && lead <= 0xEF) return 3;
  if (lead >= 0xF0 && lead <= 0xF4) return 4;
  return 0;
}

DecodedKey decode_utf8(std::string_view bytes, bool final) {
  const auto lead = static_cast<unsigned char>(bytes[0]);
  const std::size_t length = utf8_length(lead);
  if (length == 0) return key(Key::kRefused, 1);
  char32_t c = lead & (0x7F >> length);
  for (std::size_t i = 1; i < length; ++i) {
    if (i == bytes.size()) return final ? key(Key::kRefused, i) : need_more();
    const auto b = static_cast<unsigned char>(bytes[i]);
    // A byte that continues nothing is left for the next key.
    if ((b & 0xC0) != 0x80) return key(Key::kRefused, i);
    c = (c << 6) | (b & 0x3F);
  }
  const bool overlong = (length == 3 && c < 0x800) || (length == 4 && c < 0x10000);
  if (overlong || (c >= 0xD800 && c <= 0xDFFF) || c > 0x10FFFF) {
    return key(Key::kRefused, length);
  }
  const int byte = cp437_from_unicode(c);
  if (byte < 0) return key(Key::kRefused, length);
  if (byte < 0x20) return key(kTypedGlyph + byte, length);
  return key(byte, length);
}

// "ESC [" or "ESC O" followed by parameter bytes and a final byte.
DecodedKey decode_sequence(std::string_view bytes, bool final) {
  const bool csi = bytes[1] == '[';
  // The Linux console's F1 to F5: "ESC [ [ A" to "ESC [ [ E".
  if (csi && bytes.size() > 2 && bytes[2] == '[') {
    if (bytes.size() == 3) return final ? key(Key::kOther, 3) : need_more();
    const auto c = static_cast<unsigned char>(bytes[3]);
    if (c >= 'A' && c <= 'E') return key(key_value(Key::kF1) + (c - 'A'), 4);
    return key(Key::kOther, c >= 0x20 && c < 0x7F ? 4 : 3);
  }
  std::size_t i = 2;
  while (i < bytes.size() && i < kLongestSequence) {
    const auto c = static_cast<unsigned char>(bytes[i]);
    if (c < 0x20 || c > 0x3F) break;
    ++i;
  }
  if (i == bytes.size() || i == kLongestSequence) {
    if (final || i == kLongestSequence) return key(Key::kOther, i);
    return need_more();
  }
  const auto final_byte = static_cast<unsigned char>(bytes[i]);
  // A control byte or a non-ASCII byte breaks the sequence off; it starts the next key.
  if (final_byte < 0x40 || final_byte > 0x7E) return key(Key::kOther, i);
  const std::string_view parameters = bytes.substr(2, i - 2);
  return key(csi ? key_value(csi_key(parameters, final_byte)) : ss3_key(parameters, final_byte),
             i + 1);
}

DecodedKey decode_escape(std::string_view bytes, bool final) {
  if (bytes.size() == 1) return final ? key(kEsc, 1) : need_more();
  const auto next = static_cast<unsigned char>(bytes[1]);
  if (next == kEsc) return key(kEsc, 1);
  if (next == '[' || next == 'O') {
    if (bytes.size() == 2) return final ? key(Key::kOther, 2) : need_more();
    return decode_sequence(bytes, final);
  }
  if (next >= 0x80) {
    // Alt with a typed character: the whole character goes with the ESC.
    const DecodedKey character = decode_utf8(bytes.substr(1), final);
    if (character.status == DecodedKey::kNeedMore) return character;
    return key(Key::kOther, 1 + static_cast<std::size_t>(character.used));
  }
  return key(Key::kOther, 2);
}

}  // namespace

DecodedKey decode_key(std::string_view bytes, bool final) {
  if (bytes.empty()) return need_more();
  const auto first = static_cast<unsigned char>(bytes[0]);
  if (first == kEsc) return decode_escape(bytes, final);
  if (first == 0x7F) return key(0x08, 1);
  if (first == 0x00) return key(Key::kOther, 1);
  if (first < 0x80) return key(first, 1);
  return decode_utf8(bytes, final);
}

}  // namespace vx
