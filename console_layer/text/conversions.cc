#include "console_layer/text/conversions.h"

#include <algorithm>
#include <array>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string_view>
#include <system_error>

namespace vx {
namespace {

// Significant digits that text_value keeps; later digits only move the point.
constexpr int kKeptDigits = 18;
// Bytes from the first byte of the number on that text_value looks at.
constexpr std::size_t kMaxNumberBytes = 255;
// Exponents are accumulated up to this size; anything larger is out of range either way.
constexpr int kExponentCap = 100000;

bool is_digit(unsigned char b) { return b >= '0' && b <= '9'; }

unsigned char to_capital(unsigned char b) {
  return (b >= 'a' && b <= 'z') ? static_cast<unsigned char>(b - 'a' + 'A') : b;
}

// Appends the decimal digits of a non-negative value, at least `width` of them.
void append_number(char*& out, int value, int width) {
  char buf[12];
  const auto r = std::to_chars(buf, buf + sizeof buf, value);
  for (int k = static_cast<int>(r.ptr - buf); k < width; ++k) *out++ = '0';
  for (const char* p = buf; p != r.ptr; ++p) *out++ = *p;
}

// Reads the decimal form of text_value. The bytes are those from the first byte of the
// number on, at most kMaxNumberBytes of them.
class DecimalReader {
 public:
  explicit DecimalReader(std::string_view bytes) : bytes_(bytes) {}

  double read() {
    bool minus = false;
    unsigned char b = next();
    if (b == '+' || b == '-') {
      minus = b == '-';
      take();
      b = next();
    }
    bool seen_point = false;
    for (;; take(), b = next()) {
      if (is_digit(b)) {
        add_digit(b, seen_point);
      } else if (b == '.' && !seen_point) {
        seen_point = true;
        has_point_ = true;
      } else {
        break;
      }
    }
    int exponent = 0;
    if (b == 'E' || b == 'D') {
      has_exponent_ = true;
      take();
      b = next();
      bool exponent_minus = false;
      if (b == '+' || b == '-') {
        exponent_minus = b == '-';
        take();
        b = next();
      }
      for (; is_digit(b); take(), b = next()) {
        if (exponent < kExponentCap) exponent = exponent * 10 + (b - '0');
      }
      if (exponent_minus) exponent = -exponent;
    }
    behind_ = b;
    if (significant_ == 0) return 0.0;
    const double magnitude = scaled(exponent);
    return minus ? -magnitude : magnitude;
  }

  bool has_digit() const { return has_digit_; }
  bool has_point() const { return has_point_; }
  bool has_exponent() const { return has_exponent_; }
  // The byte that ended the number (0 at the end of the bytes looked at).
  unsigned char behind() const { return behind_; }

 private:
  // The next byte that counts, skipping blanks, tabs, line feeds and carriage returns, as a
  // capital; 0 at the end. A 0 byte in the text also ends the number, as it cannot continue it.
  unsigned char next() {
    while (at_ < bytes_.size()) {
      const unsigned char b = static_cast<unsigned char>(bytes_[at_]);
      if (b != ' ' && b != '\t' && b != '\n' && b != '\r') return to_capital(b);
      ++at_;
    }
    return 0;
  }
  void take() { ++at_; }

  void add_digit(unsigned char b, bool after_point) {
    has_digit_ = true;
    if (significant_ == 0 && b == '0') {
      if (after_point) --shift_;
      return;
    }
    if (significant_ < kKeptDigits) {
      digits_[significant_++] = static_cast<char>(b);
      if (after_point) --shift_;
    } else if (!after_point) {
      ++shift_;  // a dropped digit before the point still moves it
    }
  }

  // The kept digits times ten to (shift_ + exponent), rounded to the nearest double by the
  // standard library's correctly rounding reader.
  double scaled(int exponent) const {
    const long long power = static_cast<long long>(shift_) + exponent;
    char buf[kKeptDigits + 16];
    char* out = buf;
    for (int k = 0; k < significant_; ++k) *out++ = digits_[k];
    *out++ = 'e';
    if (power < 0) *out++ = '-';
    append_number(out, static_cast<int>(std::llabs(power)), 1);
    double value = 0.0;
    const auto r = std::from_chars(buf, out, value);
    if (r.ec == std::errc::result_out_of_range) {
      // Out of range either way: too large when there are digits before the point, else
      // below the smallest denormal, which reads as 0.
      if (significant_ + power > 0) raise_failure(failure::kOverflow);
      return 0.0;
    }
    return value;
  }

  std::string_view bytes_;
  std::size_t at_ = 0;
  char digits_[kKeptDigits] = {};
  int significant_ = 0;
  int shift_ = 0;  // power of ten of the last kept digit, before the exponent
  bool has_digit_ = false;
  bool has_point_ = false;
  bool has_exponent_ = false;
  unsigned char behind_ = 0;
};

// True for a byte that ends a decimal number without effect: not a digit, point, sign of an
// exponent, skipped blank or the "%" and "&" that ask for a check.
bool ends_number(char c) {
  const auto b = static_cast<unsigned char>(c);
  if (is_digit(b)) return false;
  switch (to_capital(b)) {
    case '.':
    case ' ':
    case '\t':
    case '\n':
    case '\r':
    case 'E':
    case 'D':
    case '%':
    case '&':
      return false;
    default:
      return true;
  }
}

int radix_digit(unsigned char b, int radix) {
  int v = 99;
  if (is_digit(b)) {
    v = b - '0';
  } else {
    const unsigned char c = to_capital(b);
    if (c >= 'A' && c <= 'F') v = c - 'A' + 10;
  }
  return v < radix ? v : -1;
}

// The radix forms &H (hexadecimal), &O and a bare & (octal). The bytes start at the "&".
// Settled here where the form itself leaves the result open: a prefix without a valid digit
// behind it reads as 0; digits beyond 32 bits shift the upper bits out, so that the value is
// that of the last 32 bits' worth of digits; a "-" negates the value as taken in 32-bit
// arithmetic, so that the result always lies in the signed 32-bit range (&H-80000000 reads
// as -2,147,483,648). The bytes behind are then examined as for any other value.
double read_radix(std::string_view bytes) {
  std::size_t at = 1;
  int radix = 8;
  if (at < bytes.size()) {
    const unsigned char c = to_capital(static_cast<unsigned char>(bytes[at]));
    if (c == 'H') {
      radix = 16;
      ++at;
    } else if (c == 'O') {
      ++at;
    }
  }
  bool minus = false;
  if (at < bytes.size() && (bytes[at] == '+' || bytes[at] == '-')) {
    minus = bytes[at] == '-';
    ++at;
  }
  std::uint32_t digits = 0;
  for (; at < bytes.size(); ++at) {
    const int v = radix_digit(static_cast<unsigned char>(bytes[at]), radix);
    if (v < 0) break;
    digits = digits * static_cast<std::uint32_t>(radix) + static_cast<std::uint32_t>(v);
  }
  const unsigned char behind = at < bytes.size() ? static_cast<unsigned char>(bytes[at]) : 0;
  if (behind == '&') {
    const std::int64_t value = minus ? -static_cast<std::int64_t>(digits) : digits;
    if (value < INT32_MIN || value > INT32_MAX) raise_failure(failure::kTypeMismatch);
    return static_cast<double>(value);
  }
  std::uint32_t taken =
      (digits >> 16) == 0 ? static_cast<std::uint32_t>(static_cast<std::int16_t>(digits)) : digits;
  if (minus) taken = 0u - taken;
  const std::int32_t value = static_cast<std::int32_t>(taken);
  if (behind == '%' && (value < INT16_MIN || value > INT16_MAX)) {
    raise_failure(failure::kTypeMismatch);
  }
  return static_cast<double>(value);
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

Text number_text(double x, CallSite site) {
  const SiteScope scope(site);
  char bytes[kNumberTextRoom];
  // At most 40 bytes; the bound tells the compiler so.
  const std::size_t n = std::min(number_text_bytes(x, bytes), kNumberTextRoom);
  return Text(std::string_view(bytes, n));
}

std::size_t conversions_internal::any_number_text_bytes(double x, char* out_bytes) {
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

// Reads, after leading blanks, tabs and line feeds: either a radix form (&H, &O or &, then a
// sign and digits, no blanks skipped), or a decimal number with a sign, digits with one point
// and an exponent after E or D, blanks, tabs, line feeds and carriage returns skipped
// anywhere and small letters read as capitals. 18 significant digits are kept. A "%" or "&"
// right behind the number asks for a whole number in the 16-bit or 32-bit range (failure 13
// otherwise); "#", "!" and any other byte end the number without effect.
double conversions_internal::any_bytes_value(std::string_view bytes, CallSite site) {
  const SiteScope scope(site);
  std::size_t start = 0;
  while (start < bytes.size() &&
         (bytes[start] == ' ' || bytes[start] == '\t' || bytes[start] == '\n')) {
    ++start;
  }
  bytes = bytes.substr(start, kMaxNumberBytes);
  if (!bytes.empty() && bytes[0] == '&') return read_radix(bytes);
  {
    // The common field: up to 15 digits, then the end or a byte that cannot continue the
    // number or ask for a check. Its value is the whole number, exactly.
    std::size_t n = 0;
    std::uint64_t whole = 0;
    while (n < bytes.size() && n < 16 && is_digit(static_cast<unsigned char>(bytes[n]))) {
      whole = whole * 10 + static_cast<unsigned char>(bytes[n] - '0');
      ++n;
    }
    if (n > 0 && n < 16 && (n == bytes.size() || ends_number(bytes[n]))) {
      return static_cast<double>(whole);
    }
  }

  DecimalReader reader(bytes);
  double value = reader.read();
  const unsigned char behind = reader.behind();
  if (behind == '%' || behind == '&') {
    const double low = behind == '%' ? -32768.0 : -2147483648.0;
    const double high = behind == '%' ? 32767.0 : 2147483647.0;
    if (!reader.has_digit() || reader.has_point() || reader.has_exponent() || value < low ||
        value > high) {
      raise_failure(failure::kTypeMismatch);
    }
  }
  if (value == 0.0) value = 0.0;  // no negative zero from an underflow
  return value;
}

}  // namespace vx
