// number_text on arbitrary finite doubles: the text reads back through text_value as the
// value rounded to 16 significant digits (worked out here by the C library), and has the
// sign byte that the value's sign asks for. Near the top of the double range the 16-digit
// value itself lies beyond it (1.797693134862316D+308), and reading it back is failure 6.
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "console_layer/failure/failure.h"
#include "console_layer/text/number_text.h"
#include "console_layer/text/text.h"
#include "console_layer/text/text_value.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  double x = 0;
  if (size != sizeof x) return -1;
  std::memcpy(&x, data, sizeof x);
  if (!std::isfinite(x)) return -1;
  const vx::Text text = vx::number_text(x);
  char sixteen[64];
  std::snprintf(sixteen, sizeof sixteen, "%.15e", x);
  const double expected = std::strtod(sixteen, nullptr);
  double back = 0;
  try {
    back = vx::text_value(text);
  } catch (const vx::Failure& f) {
    if (f.number() == vx::failure::kOverflow && std::isinf(expected)) return 0;
    std::fprintf(stderr, "number_text(%a) = \"%.*s\" raises failure %d on reading back\n", x,
                 text.length(), text.data(), f.number());
    std::abort();
  }
  const char sign = (x < 0) ? '-' : ' ';
  if (back != expected || text.empty() || static_cast<char>(text[0]) != sign) {
    std::fprintf(stderr, "number_text(%a) = \"%.*s\" reads back as %a, not %a (%s)\n", x,
                 text.length(), text.data(), back, expected, sixteen);
    std::abort();
  }
  return 0;
}
