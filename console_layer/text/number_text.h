// The decimal text of a number: decimal_digits (a double's sign, its 16 significant digits
// and their power of ten) and number_text (the text of a double, as the output statements and
// the number-to-text conversion write it). Nothing here fails.
#ifndef VELDORAX_CONSOLE_LAYER_TEXT_NUMBER_TEXT_H_
#define VELDORAX_CONSOLE_LAYER_TEXT_NUMBER_TEXT_H_

#include <cstddef>
#include <string_view>

#include "console_layer/failure.h"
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
// else as d1.d2...dnD+XX. A NaN gives " NaN", an infinity " Inf" or "-Inf". Fails only when
// there is no memory for the text (failure 14), which a text this short never needs.
inline Text number_text(double x, CallSite site = CallSite());

// The bytes of number_text(x), written from `out` on, which has room for kNumberTextRoom
// bytes (at most 40 are written); returns their count. Needs no memory and never fails.
// Inline: a whole number of at most three digits (a count of minutes) is written here.
inline constexpr std::size_t kNumberTextRoom = 64;
inline std::size_t number_text_bytes(double x, char* out);

namespace number_text_internal {
// number_text_bytes for every input.
std::size_t any_number_text_bytes(double x, char* out);
}  // namespace number_text_internal

inline std::size_t number_text_bytes(double x, char* out) {
  if (x > -1000.0 && x < 1000.0) {
    const int whole = static_cast<int>(x);
    if (whole == x) {
      // The sign byte (a blank for zero of either sign) and one to three digits.
      const unsigned size = static_cast<unsigned>(whole < 0 ? -whole : whole);
      out[0] = whole < 0 ? '-' : ' ';
      const auto digit = [](unsigned d) { return static_cast<char>('0' + d); };
      if (size < 10) {
        out[1] = digit(size);
        return 2;
      }
      const unsigned tens = size / 10;
      if (size < 100) {
        out[1] = digit(tens);
        out[2] = digit(size - tens * 10);
        return 3;
      }
      out[1] = digit(size / 100);
      out[2] = digit(tens % 10);
      out[3] = digit(size - tens * 10);
      return 4;
    }
  }
  return number_text_internal::any_number_text_bytes(x, out);
}

inline Text number_text(double x, CallSite) {
  char bytes[kNumberTextRoom];
  return Text(std::string_view(bytes, number_text_bytes(x, bytes)));
}

}  // namespace vx

#endif  // VELDORAX_CONSOLE_LAYER_TEXT_NUMBER_TEXT_H_
