#include "console_layer/text/number_text.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <string_view>

namespace vx {
namespace {

// Appends the decimal digits of a non-negative value, at least `width` of them.
void append_number(char*& out, int value, int width) {
  char buf[12];
  const auto r = std::to_chars(buf, buf + sizeof buf, value);
  for (int k = static_cast<int>(r.ptr - buf); k < width; ++k) *out++ = '0';
  for (const char* p = buf; p != r.ptr; ++p) *out++ = *p;
}

}  // namespace

DecimalDigits decimal_digits(double x) {
  DecimalDigits d;
  if (x == 0.0 || std::isnan(x)) return d;
  if (std::isinf(x)) {
    d.negative = x < 0;
    return d;
  }
  d.negative = std::signbit(x);
  const double magnitude = std::fabs(x);
  // d.ddddddddddddddde+XXX: the correctly rounded 16 significant digits.
  char buf[32];
  const auto r = std::to_chars(buf, buf + sizeof buf, magnitude, std::chars_format::scientific, 15);
  const std::string_view s(buf, static_cast<std::size_t>(r.ptr - buf));
  const std::size_t e = s.find('e');
  int exponent = 0;
  std::from_chars(s.data() + e + (s[e + 1] == '+' ? 2 : 1), s.data() + s.size(), exponent);
  d.digits[0] = s[0];
  int n = 1;
  for (std::size_t k = 2; k < e; ++k) d.digits[n++] = s[k];
  while (n > 1 && d.digits[n - 1] == '0') --n;
  d.count = n;
  d.exponent = exponent - (n - 1);
  return d;
}

NumberText number_text_internal::any_number_text(double x) {
  if (std::isnan(x)) return NumberText(" NaN");
  if (std::isinf(x)) return NumberText(x < 0 ? "-Inf" : " Inf");
  const DecimalDigits d = decimal_digits(x);
  // At most: sign, point, 16 zeros and 16 digits; or sign, 16 digits, point, D, sign, 3.
  char buf[40];
  char* out = buf;
  *out++ = d.negative ? '-' : ' ';
  const int n = d.count;
  const int p = d.point();
  if (std::abs(d.exponent) <= 16 && p <= 16) {
    if (p <= 0) {
      *out++ = '.';
      for (int k = 0; k < -p; ++k) *out++ = '0';
      for (int k = 0; k < n; ++k) *out++ = d.digits[k];
    } else if (p < n) {
      for (int k = 0; k < p; ++k) *out++ = d.digits[k];
      *out++ = '.';
      for (int k = p; k < n; ++k) *out++ = d.digits[k];
    } else {
      for (int k = 0; k < n; ++k) *out++ = d.digits[k];
      for (int k = n; k < p; ++k) *out++ = '0';
    }
  } else {
    *out++ = d.digits[0];
    if (n > 1) {
      *out++ = '.';
      for (int k = 1; k < n; ++k) *out++ = d.digits[k];
    }
    *out++ = 'D';
    *out++ = p - 1 >= 0 ? '+' : '-';
    const int power = std::abs(p - 1);
    append_number(out, power, power >= 100 ? 3 : 2);
  }
  return NumberText(std::string_view(buf, static_cast<std::size_t>(out - buf)));
}

}  // namespace vx
