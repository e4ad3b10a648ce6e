// text_value on arbitrary bytes: it returns a finite value (never a negative zero), or stops
// only through a Failure numbered 6 (too large), 13 (a "%" or "&" that does not fit) or 14
// (no memory).
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string_view>

#include "console_layer/conversions.h"
#include "console_layer/failure.h"
#include "console_layer/text.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size > static_cast<std::size_t>(vx::Text::kMaxLength)) return -1;
  const vx::Text text(std::string_view(reinterpret_cast<const char*>(data), size));
  try {
    const double value = vx::text_value(text);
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
  }
  return 0;
}
