#include "console_layer/plain_line.h"

#include <string>

#include "console_layer/text/byte_scan.h"
#include "console_layer/text/digit_field.h"
#include "console_layer/text/small_copy.h"

namespace vx {

void PlainLine::end_line() {
  ended_ = true;
  // The bytes below 0x20 are looked for once, over the whole line.
  if (plain_ && any_byte_below(bytes(), 0x20)) plain_ = false;
}

void PlainLine::put_using_line(const Text& format, std::span<const float> values, CallSite site) {
  if (!statement(site)) return;
  append(using_line_text(format, values));
  end_line();
  end_statement();
}

unsigned PlainLine::line_of(std::size_t offset) const {
  for (int k = 0; k + 1 < count_; ++k) {
    if (offset < ends_[k]) return lines_[k];
  }
  return count_ > 0 ? lines_[count_ - 1] : 0;
}

}  // namespace vx
