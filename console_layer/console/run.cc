#include "console_layer/console/run.h"

#include "console_layer/host/host_hooks.h"

namespace vx {
namespace {

// The keyboard's signals are ignored when the keyboard is not read, so that its signal keys do
// not end or stop the run either. Otherwise raw mode turns the keys off, or there is no
// terminal to send them at all: sent from elsewhere (another process, a service manager)
// SIGINT and SIGQUIT end the run as SIGTERM does, and SIGTSTP stops a run that reads the
// keyboard with the terminal put back.
ProcessSignals::KeyboardSignals keyboard_signals(const Console& console, ProcessSignals& signals) {
  using Keyboard = ProcessSignals::KeyboardSignals;
  if (console.input_is_console()) return Keyboard::kEndingAndStop;
  if (console.output_is_console() || signals.has_controlling_terminal()) return Keyboard::kIgnored;
  return Keyboard::kEnding;
}

}  // namespace

Run::Run(Console& console, OpenFiles& files, ProcessSignals& signals)
    : console_(console), signals_(signals), drawn_(console.draws_screen() ? &console : nullptr) {
  install_open_files(&files);
  install_console_services(&console);
  installed::run = this;
  install_signal_handlers(console.signal_steps(), signals, keyboard_signals(console, signals));
  install_host_hooks({.interrupted = [] { installed::run->between_statements(); },
                      .before_wait = [] { installed::run->console_.show(); },
                      .ending = [] { return ending_signal_received() != 0; }});
}

Run::~Run() {
  install_host_hooks({});
  remove_signal_handlers(signals_);
  installed::run = nullptr;
  install_console_services(nullptr);
  install_open_files(nullptr);
}

void Run::act() {
  if (ended_) return;
  PendingSignals pending = take_pending_signals();
  if (pending.ending != 0) {
    // The runner's termination must not be interrupted by a second signal.
    ended_ = true;
    drawn_ = nullptr;
    throw EndingSignal{pending.ending};
  }
  if (pending.stop) {
    // SIGTSTP sent while the terminal is in raw mode: put it back, stop, and take it over
    // again when continued.
    console_.suspend();
    signals_.stop();
    pending.resume = true;
  }
  if (pending.resume) {
    console_.resume();  // the whole grid drawn again
  } else if (pending.resize) {
    console_.redraw();
  }
  console_.draw_if_due();
}

}  // namespace vx
