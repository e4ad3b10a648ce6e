// The decimal text of a number: decimal_digits (a double's sign, its 16 significant digits
// and their power of ten) and number_text (the text of a double). Nothing here fails.
#ifndef VELDORAX_CONSOLE_LAYER_TEXT_NUMBER_TEXT_H_
#define VELDORAX_CONSOLE_LAYER_TEXT_NUMBER_TEXT_H_

#include <cstddef>
#include <string_view>

#include "console_layer/failure/failure.h"
#include "console_layer/text/text.h"

namespace vx {

// The sign, significant digits and exponent of a double, as number_text and put_using_line use
// them.
struct DecimalDigits {
  bool negative = false;    // false for zero and negative zero
  int count = 1;            // number of significant digits, 1 to 16
  char digits[16] = {'0'};  // ASCII digits d1..dn; d1 is not '0' unless the value is zero
  int exponent = 0;         // power of ten of the last digit
  int point() const { return count + exponent; }  // digits before the decimal point (P)
};

// The magnitude rounded to nearest at 16 significant digits, trailing zeros removed. Zero
// (either sign) gives the single digit 0. A NaN or an infinity, which have no digits, give
// the digits of zero (an infinity keeps its sign).
DecimalDigits decimal_digits(double x);

// A sign byte ("-" or a blank) and the digits, in positional form when the power of ten of
// the last digit is at most 16 in size and there are at most 16 digits before the point,
// else as d1.d2...dnD+XX. A NaN gives " NaN", an infinity " Inf" or "-Inf". Never fails: the
// text is at most 34 bytes, which a text holds without storage of its own.
Text number_text(double x, CallSite site = CallSite());

}  // namespace vx

#endif  // VELDORAX_CONSOLE_LAYER_TEXT_NUMBER_TEXT_H_
