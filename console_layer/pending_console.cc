// Stand-ins for the host console, so that the program links until the console itself is
// written: no signal handling, and a runner that only runs the estimator.
#include "console_layer/runner.h"
#include "console_layer/services.h"
#include "console_layer/signals.h"

namespace vx {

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
