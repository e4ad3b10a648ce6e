// text_value on arbitrary bytes: it returns a finite value (never a negative zero), or stops
// only through a Failure numbered 6 (too large), 13 (a "%" or "&" that does not fit) or 14
// (no memory). An input that is a plain decimal number of at most 18 significant digits, which
// is read without dropping any, must give what the C library's strtod gives for it.
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>

#include "console_layer/failure/failure.h"
#include "console_layer/text/text.h"
#include "console_layer/text/text_value.h"

namespace {

// Whether the bytes are [+-]digits[.digits][E[+-]digits] with a digit, at most 18 significant
// digits and an exponent of at most 3 digits, all within the 255 bytes that are looked at.
bool plain_decimal(std::string_view s) {
  if (s.size() > 255) return false;
  std::size_t at = 0;
  if (at < s.size() && (s[at] == '+' || s[at] == '-')) ++at;
  int digits = 0;
  int significant = 0;
  bool point = false;
  for (; at < s.size(); ++at) {
    if (s[at] >= '0' && s[at] <= '9') {
      ++digits;
      if (significant > 0 || s[at] != '0') ++significant;
    } else if (s[at] == '.' && !point) {
      point = true;
    } else {
      break;
    }
  }
  if (digits == 0 || significant > 18) return false;
  if (at < s.size() && (s[at] == 'E' || s[at] == 'e')) {
    ++at;
    if (at < s.size() && (s[at] == '+' || s[at] == '-')) ++at;
    const std::size_t first = at;
    while (at < s.size() && s[at] >= '0' && s[at] <= '9') ++at;
    if (at == first || at - first > 3) return false;
  }
  return at == s.size();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size > static_cast<std::size_t>(vx::Text::kMaxLength)) return -1;
  const vx::Text text(std::string_view(reinterpret_cast<const char*>(data), size));
  const std::string_view bytes = text.view();
  const bool plain = plain_decimal(bytes);
  const double reference = plain ? std::strtod(std::string(bytes).c_str(), nullptr) : 0.0;
  try {
    const double value = vx::text_value(text);
    if (plain && value != reference) {
      std::fprintf(stderr, "text_value(\"%.*s\") = %a, strtod gives %a\n",
                   static_cast<int>(bytes.size()), bytes.data(), value, reference);
      std::abort();
    }
    if (!std::isfinite(value) || (value == 0.0 && std::signbit(value))) {
      std::fprintf(stderr, "text_value gave %g\n", value);
      std::abort();
    }
  } catch (const vx::Failure& f) {
    if (f.number() != vx::failure::kOverflow && f.number() != vx::failure::kTypeMismatch &&
        f.number() != vx::failure::kOutOfStringSpace) {
      std::fprintf(stderr, "text_value raised failure %d\n", f.number());
      std::abort();
    }
    if (plain && !(f.number() == vx::failure::kOverflow && std::isinf(reference))) {
      std::fprintf(stderr, "text_value(\"%.*s\") raised failure %d, strtod gives %a\n",
                   static_cast<int>(bytes.size()), bytes.data(), f.number(), reference);
      std::abort();
    }
  }
  return 0;
}
