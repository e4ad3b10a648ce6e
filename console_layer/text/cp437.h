// Code page 437, the character set of every byte the program stores and shows: the glyph of
// each of the 256 bytes as UTF-8 for drawing on the terminal, and the way back from a typed
// Unicode character to its byte. Pure functions over one constant table.
#ifndef VELDORAX_CONSOLE_LAYER_TEXT_CP437_H_
#define VELDORAX_CONSOLE_LAYER_TEXT_CP437_H_

#include <string_view>

namespace vx {

// The glyph of a byte as Unicode: the pictures of 0x01-0x1F and 0x7F (a smiley for 0x01, ...
// a house for 0x7F), the box drawing set, a blank (U+0020) for 0x00 and a no-break space
// (U+00A0) for 0xFF.
char32_t cp437_code_point(unsigned char byte);

// The UTF-8 text of the glyph of a byte: one code point, one to three bytes.
std::string_view cp437_to_utf8(unsigned char byte);

// The code page 437 byte whose glyph is the code point, or -1 when there is none. Printable
// ASCII maps to itself; control code points (below 0x20, 0x7F) give -1, and so does every
// code point beyond Unicode.
int cp437_from_unicode(char32_t code_point);

}  // namespace vx

#endif  // VELDORAX_CONSOLE_LAYER_TEXT_CP437_H_
