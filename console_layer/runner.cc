#include "console_layer/runner.h"

#include <new>

#include "console_layer/console/console.h"
#include "console_layer/console/fatal_error.h"
#include "console_layer/console/line_input.h"
#include "console_layer/console/signals.h"
#include "console_layer/host/signal_hook.h"
#include "console_layer/host/wait_hook.h"
#include "console_layer/layer.h"
#include "console_layer/services.h"

namespace vx {
namespace {

// The console of the run, drawn before the program waits for another program.
Console* run_console = nullptr;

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

int run_program(Terminal& terminal, ProcessSignals& signals, OpenFiles& files, void (*estimator)(),
                const std::vector<std::string>& given_answers) {
  Console console(terminal);
  console.give_answers(given_answers);
  install_open_files(&files);
  install_signal_handlers(console, terminal, signals);
  install_signal_hook([] { poll_signals(); });
  run_console = &console;
  install_wait_hook([] { run_console->show(); });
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
  install_wait_hook(nullptr);
  run_console = nullptr;
  install_signal_hook(nullptr);
  remove_signal_handlers();
  install_console_services(nullptr);
  install_open_files(nullptr);
  // A signal that came while the last drawing waited for the terminal: the work is done and
  // the terminal restored, and the run still ends by it.
  if (const int signal = ending_signal_received(); signal != 0) signals.die_by(signal);
  return 0;
}

}  // namespace vx
