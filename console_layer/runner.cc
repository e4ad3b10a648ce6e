#include "console_layer/runner.h"

#include <new>

#include "console_layer/console.h"
#include "console_layer/fatal_error.h"
#include "console_layer/host/posix_terminal.h"
#include "console_layer/layer.h"
#include "console_layer/line_input.h"
#include "console_layer/services.h"
#include "console_layer/signals.h"

namespace vx {

int run_program(void (*estimator)()) {
  open_closed_standard_descriptors();
  PosixTerminal terminal;
  Console console(terminal);
  install_signal_handlers(console);
  install_console_services(&console);
  console.start_up();
  try {
    estimator();
  } catch (const ProgramEnd&) {
    // end_program closed the files.
  } catch (const Failure& failure) {
    fatal_error(console, open_files(), failure.number(), failure.call_line());
  } catch (const Break&) {
    run_termination(console, open_files(), console.break_call_line());
  } catch (const std::bad_alloc&) {
    fatal_error(console, open_files(), failure::kOutOfStringSpace, current_call_line());
  }
  console.finish();
  remove_signal_handlers();
  install_console_services(nullptr);
  return 0;
}

}  // namespace vx
