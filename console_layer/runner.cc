#include "console_layer/runner.h"

#include <new>

#include "console_layer/console/console.h"
#include "console_layer/console/fatal_error.h"
#include "console_layer/console/line_input.h"
#include "console_layer/console/signals.h"
#include "console_layer/host/signal_hook.h"
#include "console_layer/layer.h"
#include "console_layer/services.h"

namespace vx {
namespace {

// The estimator, and the report of whatever failure ends it.
void run_estimator(void (*estimator)(), Console& console) {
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
}

}  // namespace

int run_program(Terminal& terminal, ProcessSignals& signals, OpenFiles& files,
                void (*estimator)()) {
  Console console(terminal);
  install_open_files(&files);
  install_signal_handlers(console, terminal, signals);
  install_signal_hook([] { poll_signals(); });
  install_console_services(&console);
  console.start_up();
  try {
    run_estimator(estimator, console);
  } catch (const EndingSignal& ending) {
    // Unwound out of whatever the signal interrupted: every file closed, the terminal
    // restored, then death by the signal.
    run_termination(console, open_files(), current_call_line(), false);
    console.finish();
    signals.die_by(ending.signal);
  }
  console.finish();
  install_signal_hook(nullptr);
  remove_signal_handlers();
  install_console_services(nullptr);
  install_open_files(nullptr);
  return 0;
}

}  // namespace vx
