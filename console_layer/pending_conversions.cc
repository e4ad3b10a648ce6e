// Stand-ins for the number conversions, so that the program and its tests link until they
// are written. Each raises failure 5 ("Illegal function call").
#include "console_layer/conversions.h"

namespace vx {

DecimalDigits decimal_digits(double) { raise_failure(failure::kIllegalFunctionCall); }
Text number_text(double) { raise_failure(failure::kIllegalFunctionCall); }
double text_value(const Text&, CallSite site) {
  const SiteScope scope(site);
  raise_failure(failure::kIllegalFunctionCall);
}

}  // namespace vx
