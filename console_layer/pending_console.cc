// Stand-ins for the console services, so that the program and its tests link until the
// console itself is written. Each raises failure 5 ("Illegal function call").
#include "console_layer/runner.h"
#include "console_layer/services.h"
#include "console_layer/signals.h"

namespace vx {

void clear_screen(CallSite site) {
  const SiteScope scope(site);
  raise_failure(failure::kIllegalFunctionCall);
}
Text read_line_prompted(const Text&, CallSite site) {
  const SiteScope scope(site);
  raise_failure(failure::kIllegalFunctionCall);
}
Text repeat_text(int, const Text&, CallSite site) {
  const SiteScope scope(site);
  raise_failure(failure::kIllegalFunctionCall);
}
Text char_text(int, CallSite site) {
  const SiteScope scope(site);
  raise_failure(failure::kIllegalFunctionCall);
}
void poll_signals() {}
int run_program(void (*estimator)()) {
  try {
    estimator();
  } catch (const ProgramEnd&) {
  } catch (const Failure&) {
  }
  return 0;
}

}  // namespace vx
