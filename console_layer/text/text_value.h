// The value of a text: the double value of the number at the start of a text, in the decimal
// or the radix forms. Failure 6 for a number too large for a double, failure 13 for a "%" or
// "&" behind a number that does not qualify; nothing else fails.
#ifndef VELDORAX_CONSOLE_LAYER_TEXT_TEXT_VALUE_H_
#define VELDORAX_CONSOLE_LAYER_TEXT_TEXT_VALUE_H_

#include <cstddef>
#include <string_view>

#include "console_layer/failure/failure.h"
#include "console_layer/text/text.h"

namespace vx {

// The number at the start of the text (0 when there is none). See text_value.cc for the forms
// read.
inline double text_value(const Text& t, CallSite site = CallSite());
// text_value of a text of these bytes, without the text. Speed: a few blanks followed by only
// digits (a minute field, a count) are read inline, without the full reader.
inline double bytes_value(std::string_view bytes, CallSite site = CallSite());

namespace text_value_internal {
// bytes_value for every input.
double any_bytes_value(std::string_view bytes, CallSite site);

// Whether the bytes are up to three blanks and then only digits, four bytes at most; `value`
// is then their number, as the full reader gives it.
inline bool short_whole_value(std::string_view bytes, double& value) {
  const std::size_t n = bytes.size();
  if (n == 0 || n > 4) return false;
  std::size_t i = 0;
  while (bytes[i] == ' ') {
    if (++i == n) return false;
  }
  unsigned whole = 0;
  do {
    const unsigned digit = static_cast<unsigned char>(bytes[i]) - unsigned{'0'};
    if (digit > 9) return false;
    whole = whole * 10 + digit;
  } while (++i < n);
  value = whole;
  return true;
}
}  // namespace text_value_internal

inline double bytes_value(std::string_view bytes, CallSite site) {
  double value = 0;
  if (text_value_internal::short_whole_value(bytes, value)) return value;
  return text_value_internal::any_bytes_value(bytes, site);
}

inline double text_value(const Text& t, CallSite site) { return bytes_value(t.view(), site); }
// The same for a cut of a text, without making the text.
inline double text_value(TextView t, CallSite site = CallSite()) {
  return bytes_value(t.view(), site);
}

}  // namespace vx

#endif  // VELDORAX_CONSOLE_LAYER_TEXT_TEXT_VALUE_H_
