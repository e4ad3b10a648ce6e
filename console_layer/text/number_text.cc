#include "console_layer/text/number_text.h"

#include <algorithm>
#include <array>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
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

__extension__ typedef unsigned __int128 Wide;

constexpr int kMaxShortFraction = 27;  // 5^27 < 2^63

constexpr std::array<std::uint64_t, kMaxShortFraction + 1> kPowersOfFive = [] {
  std::array<std::uint64_t, kMaxShortFraction + 1> p{};
  p[0] = 1;
  for (std::size_t i = 1; i < p.size(); ++i) p[i] = p[i - 1] * 5;
  return p;
}();

// 10^0 to 10^36; a product of a 53-bit and a 63-bit number stays below 10^36.
constexpr std::array<Wide, 37> kPowersOfTen = [] {
  std::array<Wide, 37> p{};
  p[0] = 1;
  for (std::size_t i = 1; i < p.size(); ++i) p[i] = p[i - 1] * 10;
  return p;
}();

// "00" to "99".
constexpr std::array<char, 200> kDigitPairs = [] {
  std::array<char, 200> p{};
  for (std::size_t i = 0; i < 100; ++i) {
    p[2 * i] = static_cast<char>('0' + i / 10);
    p[2 * i + 1] = static_cast<char>('0' + i % 10);
  }
  return p;
}();

// Writes the decimal digits of v (below 10^16) so that they end just before `end`, two at a
// time and the last eight apart from the rest, which keeps the chains of divisions short.
// Returns where they start.
char* put_digits(char* end, std::uint64_t v) {
  const auto pair = [&end](std::uint32_t two) {
    end -= 2;
    std::memcpy(end, kDigitPairs.data() + 2 * two, 2);
  };
  if (v >= 100'000'000) {
    auto low = static_cast<std::uint32_t>(v % 100'000'000);
    v /= 100'000'000;
    for (int k = 0; k < 4; ++k, low /= 100) pair(low % 100);
  }
  auto high = static_cast<std::uint32_t>(v);
  for (; high >= 100; high /= 100) pair(high % 100);
  if (high >= 10) {
    pair(high);
  } else {
    *--end = static_cast<char>('0' + high);
  }
  return end;
}

// Fills in the digits of a positive magnitude with a short binary fraction, as the widened
// single values of the charges are, by exact integer arithmetic: m * 2^-k is m * 5^k / 10^k,
// and m * 5^k fits 128 bits for k up to 27. Rounds to 16 digits, a tie to the even digit, as
// the general path does, without a division. False when the magnitude does not have that form.
bool exact_digits(double magnitude, DecimalDigits& d) {
  std::uint64_t bits = 0;
  std::memcpy(&bits, &magnitude, sizeof bits);
  const int biased = static_cast<int>(bits >> 52);  // the sign bit is clear
  if (biased == 0) return false;                    // a subnormal: far too many places
  std::uint64_t m = (bits & ((std::uint64_t{1} << 52) - 1)) | (std::uint64_t{1} << 52);
  int k = 1075 - biased;  // magnitude = m * 2^-k
  const int zeros = __builtin_ctzll(m);
  m >>= zeros;
  k -= zeros;
  if (k <= 0 || k > kMaxShortFraction) return false;
  const Wide n = static_cast<Wide>(m) * kPowersOfFive[static_cast<std::size_t>(k)];
  int exponent = -k;  // the power of ten of the last digit of n
  std::uint64_t digits = 0;
  if (n < kPowersOfTen[16]) {
    digits = static_cast<std::uint64_t>(n);
  } else {
    // Cut to 16 digits: n / 10^cut, rounded half to even. As n = m * 5^k and cut <= k, that
    // is m * 5^(k - cut) / 2^cut: a shift, whose remainder against half of 2^cut decides.
    int cut = 1;
    while (n >= kPowersOfTen[static_cast<std::size_t>(16 + cut)]) ++cut;
    if (cut > k) return false;
    const Wide p = static_cast<Wide>(m) * kPowersOfFive[static_cast<std::size_t>(k - cut)];
    auto q = static_cast<std::uint64_t>(p >> cut);
    const Wide r = p & ((Wide{1} << cut) - 1);
    const Wide half = Wide{1} << (cut - 1);
    if (r > half || (r == half && (q & 1) != 0)) ++q;
    exponent += cut;
    if (q == static_cast<std::uint64_t>(kPowersOfTen[16])) {
      q = static_cast<std::uint64_t>(kPowersOfTen[15]);
      ++exponent;
    }
    digits = q;
  }
  while (digits % 10 == 0) digits /= 10, ++exponent;
  char buf[16];
  const char* const first = put_digits(buf + 16, digits);
  std::copy(first, static_cast<const char*>(buf + 16), d.digits);
  d.count = static_cast<int>(buf + 16 - first);
  d.exponent = exponent;
  return true;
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
  if (magnitude < 1e16 && magnitude == std::trunc(magnitude)) {
    // A whole number of up to 16 digits is its own digit string: the common case, and much
    // quicker than the general rounding below.
    char buf[20] = {};
    const auto r = std::to_chars(buf, buf + sizeof buf, static_cast<std::int64_t>(magnitude));
    int n = static_cast<int>(r.ptr - buf);
    int zeros = 0;
    while (buf[n - 1] == '0') --n, ++zeros;
    std::copy(buf, buf + n, d.digits);
    d.count = n;
    d.exponent = zeros;
    return d;
  }
  if (exact_digits(magnitude, d)) return d;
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

std::size_t number_text_internal::any_number_text_bytes(double x, char* out_bytes) {
  const auto put = [out_bytes](std::string_view bytes) {
    std::memcpy(out_bytes, bytes.data(), bytes.size());
    return bytes.size();
  };
  if (std::isnan(x)) return put(" NaN");
  if (std::isinf(x)) return put(x < 0 ? "-Inf" : " Inf");
  // A whole number below 10^15 in size (a count, a sum of minutes) is its sign and its digits,
  // as the digit form below would give them; it needs no decimal digit search.
  if (x != 0 && std::fabs(x) < 1e15 && x == std::trunc(x)) {
    char buf[17];
    char* out = buf + sizeof buf;
    auto whole = static_cast<std::uint64_t>(std::fabs(x));
    do {
      *--out = static_cast<char>('0' + whole % 10);
      whole /= 10;
    } while (whole != 0);
    *--out = x < 0 ? '-' : ' ';
    return put(std::string_view(out, static_cast<std::size_t>(buf + sizeof buf - out)));
  }
  const DecimalDigits d = decimal_digits(x);
  // At most: sign, point, 16 zeros and 16 digits; or sign, 16 digits, point, D, sign, 3.
  char buf[kNumberTextRoom];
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
  return put(std::string_view(buf, static_cast<std::size_t>(out - buf)));
}

}  // namespace vx
