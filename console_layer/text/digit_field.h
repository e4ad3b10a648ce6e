// Digit-field number formatting: the line made of a format's literal bytes with numbers
// written through its digit fields ("###.##" and the like). A number too wide for its field
// is written whole behind a "%" mark; nothing here fails.
#ifndef VELDORAX_CONSOLE_LAYER_TEXT_DIGIT_FIELD_H_
#define VELDORAX_CONSOLE_LAYER_TEXT_DIGIT_FIELD_H_

#include <span>
#include <string>
#include <string_view>

#include "console_layer/text/text.h"

namespace vx {

// A digit field of a format: a run of "#" (its integer places), optionally "." and a further
// run of "#" (its decimal places).
struct DigitField {
  int integer_places = 1;
  bool point = false;
  int decimal_places = 0;
};

// Appends the text of `value` written through `field`: rounded half up at the last decimal
// place on the value's 16-digit decimal form, blank-filled on the left to the field's width,
// or "%" and the whole number when it needs more integer places than the field has.
void append_field_text(std::string& out, const DigitField& field, float value);
// The same text worked out from the value's digits every time, never taken from the texts
// kept: the rule that every kept text and every line made of them must match.
void append_field_text_anew(std::string& out, const DigitField& field, float value);

// Appends the bytes of the line that put_using_line writes before its line end.
void append_using_line(std::string& out, const Text& format, std::span<const float> values);

// The bytes that append_using_line appends, in storage of this module's that stays as it is
// until the next formatting here; the line of a format of one field alone is most often
// the field's kept text itself, copied nowhere.
std::string_view using_line_text(const Text& format, std::span<const float> values);

}  // namespace vx

#endif  // VELDORAX_CONSOLE_LAYER_TEXT_DIGIT_FIELD_H_
