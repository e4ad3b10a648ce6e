#include "console_layer/text/text_value.h"

#include <charconv>
#include <cstdint>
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
    char buf[kKeptDigits + 24];
    char* out = buf;
    for (int k = 0; k < significant_; ++k) *out++ = digits_[k];
    *out++ = 'e';
    out = std::to_chars(out, buf + sizeof buf, power).ptr;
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

}  // namespace

// Reads, after leading blanks, tabs and line feeds: either a radix form (&H, &O or &, then a
// sign and digits, no blanks skipped), or a decimal number with a sign, digits with one point
// and an exponent after E or D, blanks, tabs, line feeds and carriage returns skipped
// anywhere and small letters read as capitals. 18 significant digits are kept. A "%" or "&"
// right behind the number asks for a whole number in the 16-bit or 32-bit range (failure 13
// otherwise); "#", "!" and any other byte end the number without effect.
double text_value_internal::any_bytes_value(std::string_view bytes, CallSite site) {
  const SiteScope scope(site);
  std::size_t start = 0;
  while (start < bytes.size() &&
         (bytes[start] == ' ' || bytes[start] == '\t' || bytes[start] == '\n')) {
    ++start;
  }
  bytes = bytes.substr(start, kMaxNumberBytes);
  if (!bytes.empty() && bytes[0] == '&') return read_radix(bytes);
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
