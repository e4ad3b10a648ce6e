// repeat_text and char_text, the two text builders of the console.
#include <string_view>

#include "console_layer/services/services.h"

namespace vx {

Text repeat_text(int count, const Text& text, CallSite site) {
  const SiteScope scope(site);
  if (text.empty() || count < 0) raise_failure(failure::kIllegalFunctionCall);
  return Text::filled(count, static_cast<char>(text[0]));
}

Text char_text(int code, CallSite site) {
  const SiteScope scope(site);
  if (code < 0 || code > 255) raise_failure(failure::kIllegalFunctionCall);
  const char byte = static_cast<char>(code);
  return Text(std::string_view(&byte, 1));
}

}  // namespace vx
