// The decimal text of a number: decimal_digits (a double's sign, its 16 significant digits
// and their power of ten) and number_text (the text of a double). Nothing here fails.
#ifndef VELDORAX_CONSOLE_LAYER_TEXT_NUMBER_TEXT_H_
#define VELDORAX_CONSOLE_LAYER_TEXT_NUMBER_TEXT_H_

#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string_view>
#include <utility>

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

class NumberText;

// A sign byte ("-" or a blank) and the digits, in positional form when the power of ten of
// the last digit is at most 16 in size and there are at most 16 digits before the point,
// else as d1.d2...dnD+XX. A NaN gives " NaN", an infinity " Inf" or "-Inf". Never fails: the
// text is at most 34 bytes.
inline NumberText number_text(double x, CallSite site = CallSite());

namespace number_text_internal {
// number_text for every number.
NumberText any_number_text(double x);
}  // namespace number_text_internal

// The text of a number as number_text gives it, at most 34 bytes, held in the object itself
// with room before them: a short text written before it in the call joins it in place, and a
// cut of its last bytes is a view, so that `right_text(" " + number_text(x), 3)` copies no
// bytes. It converts to a text.
class NumberText {
 public:
  static constexpr std::size_t kMaxLength = 34;
  // The bytes a text written before it may take in place.
  static constexpr std::size_t kRoom = 13;

  // A number text of these bytes, at most kMaxLength of them.
  explicit NumberText(std::string_view bytes)
      : start_(static_cast<std::uint8_t>(sizeof bytes_ - bytes.size())) {
    if (!bytes.empty()) std::memcpy(bytes_ + start_, bytes.data(), bytes.size());
  }

  std::string_view view() const {
    return std::string_view(bytes_ + start_, sizeof bytes_ - start_);
  }
  int length() const { return static_cast<int>(sizeof bytes_ - start_); }
  operator Text() const { return Text(view()); }  // NOLINT: implicit
  friend bool operator==(const NumberText& a, const NumberText& b) { return a.view() == b.view(); }

  // Puts the bytes, at most kRoom in all, before the number's.
  void prepend(std::string_view bytes) {
    start_ = static_cast<std::uint8_t>(start_ - bytes.size());
    std::memcpy(bytes_ + start_, bytes.data(), bytes.size());
  }

 private:
  friend NumberText number_text(double x, CallSite site);
  // The sign byte and the digits of a whole number, written from the end back.
  NumberText(std::uint64_t whole, bool negative) {
    char* out = bytes_ + sizeof bytes_;
    do {
      *--out = static_cast<char>('0' + whole % 10);
      whole /= 10;
    } while (whole != 0);
    *--out = negative ? '-' : ' ';
    start_ = static_cast<std::uint8_t>(out - bytes_);
  }

  char bytes_[kRoom + kMaxLength];
  std::uint8_t start_;  // the bytes run from here to the end
};

inline NumberText number_text(double x, CallSite) {
  // Speed: a whole number below 10^15 in size (a count, a sum of minutes) is its sign and its
  // digits, as the digit form gives them, without the decimal digit search. A NaN is not
  // below 10^15.
  const double size = std::fabs(x);
  if (x != 0 && size < 1e15) {
    const auto whole = static_cast<std::int64_t>(size);
    if (static_cast<double>(whole) == size) {
      return NumberText(static_cast<std::uint64_t>(whole), x < 0);
    }
  }
  return number_text_internal::any_number_text(x);
}

// A text written in the call before a number's text: joined in the number text's room when it
// fits, else as texts are. Speed: the joined text is the temporary number text itself, handed
// back as such and valid to the end of the statement, as it is; a copy of its 48 bytes, read
// in blocks just after they were written byte by byte, would wait on those writes.
template <std::size_t N>
inline decltype(auto) operator+(const char (&a)[N], NumberText&& b) {
  if constexpr (N - 1 <= NumberText::kRoom) {
    b.prepend(std::string_view(a));
    return std::move(b);
  } else {
    return Text(std::string_view(a)) + Text(b);
  }
}

// The last n bytes of a number's text, as right_text of the same text gives them.
inline TextView right_text(const NumberText& t, int n, CallSite site = CallSite()) {
  return TextView(text_internal::right_bytes(t.view(), n, site));
}

}  // namespace vx

#endif  // VELDORAX_CONSOLE_LAYER_TEXT_NUMBER_TEXT_H_
