// repeat_text and char_text, the two text builders of the console.
#include <new>
#include <string>

#include "console_layer/services.h"

namespace vx {

Text repeat_text(int count, const Text& text, CallSite site) {
  const SiteScope scope(site);
  // An empty text has no first byte to repeat, so it is refused even for a count of 0.
  if (text.empty() || count < 0) raise_failure(failure::kIllegalFunctionCall);
  if (count > Text::kMaxLength) raise_failure(failure::kIllegalFunctionCall);
  try {
    // Only the first byte is used: 3 and "ab" give "aaa".
    return Text::adopt(std::string(static_cast<std::size_t>(count), static_cast<char>(text[0])));
  } catch (const std::bad_alloc&) {
    raise_failure(failure::kOutOfStringSpace);
  }
}

Text char_text(int code, CallSite site) {
  const SiteScope scope(site);
  // Code 0 passes and gives one zero byte, not an empty string.
  if (code < 0 || code > 255) raise_failure(failure::kIllegalFunctionCall);
  return Text::adopt(std::string(1, static_cast<char>(code)));
}

}  // namespace vx
