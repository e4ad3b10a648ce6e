// Decoding of the bytes an xterm-style terminal sends for key presses: plain bytes, the escape
// sequences of the cursor, editing and function keys, and typed UTF-8 characters, which become
// their code page 437 byte. A pure function over a byte buffer; the caller supplies the bytes
// and says whether more may still come.
#ifndef VELDORAX_CONSOLE_LAYER_CONSOLE_KEY_DECODER_H_
#define VELDORAX_CONSOLE_LAYER_CONSOLE_KEY_DECODER_H_

#include <string_view>

namespace vx {

// The keys that give no byte; a key is either a byte 0 to 255 or one of these values.
enum class Key : int {
  kUp = 256,
  kDown,
  kLeft,
  kRight,
  kHome,
  kEnd,
  kInsert,
  kDelete,
  kPageUp,
  kPageDown,
  kCtrlLeft,
  kCtrlRight,
  kCtrlEnd,
  kF1,
  kF2,
  kF3,
  kF4,
  kF5,
  kF6,
  kF7,
  kF8,
  kF9,
  kF10,
  kF11,
  kF12,
  // Any other key or sequence: Alt combinations, modified keys without a role, unknown input.
  kOther,
  // A typed character that code page 437 has no byte for; it is refused with a beep.
  kRefused,
};

constexpr int key_value(Key key) { return static_cast<int>(key); }

// A character typed as a glyph whose code page 437 byte is a control code (0x01 to 0x1F, a
// smiley, an arrow, a note...) is the byte plus kTypedGlyph: it is placed in a line as that
// byte and never acts as the control key with the same code.
constexpr int kTypedGlyph = 0x1000;
constexpr bool is_typed_glyph(int key) { return key > kTypedGlyph && key < kTypedGlyph + 0x20; }
// The byte a key places in a line: the byte itself or the byte of a typed glyph.
constexpr int key_byte(int key) { return is_typed_glyph(key) ? key - kTypedGlyph : key; }

struct DecodedKey {
  enum Status { kKey, kNeedMore };
  Status status;
  // A byte 0 to 255, a Key value, or a typed glyph; meaningful for kKey.
  int key;
  // The bytes of the buffer that the key took; at least 1 for kKey.
  int used;
};

// Decodes the first key at the start of `bytes`. kNeedMore when the bytes so far begin a
// sequence or a character that is not complete (and for an empty buffer); when `final` is true
// no more bytes are coming soon, so a lone ESC is the Esc key and an unfinished sequence is
// taken as it stands. The byte 0x7F is Backspace (0x08); 0x00 is kOther. A sequence that is
// not known is consumed whole as kOther.
DecodedKey decode_key(std::string_view bytes, bool final);

}  // namespace vx

#endif  // VELDORAX_CONSOLE_LAYER_CONSOLE_KEY_DECODER_H_
