// The handlers only note the signal and wake a waiting read through the terminal; poll_signals
// does the work between statements, before file reads, inside key waits and when a host call
// is interrupted.
#include "console_layer/console/signals.h"

#include <atomic>
#include <csignal>

#include "console_layer/console/console.h"

namespace vx {

volatile std::sig_atomic_t signal_state::any_pending = 0;
bool signal_state::screen_drawn = false;
int signal_state::polls_until_draw_look = 1;

namespace {

using signal_state::any_pending;

volatile std::sig_atomic_t ending_signal = 0;
volatile std::sig_atomic_t stop_pending = 0;
volatile std::sig_atomic_t continue_pending = 0;
volatile std::sig_atomic_t resize_pending = 0;

Console* watched_console = nullptr;
ProcessSignals* watched_signals = nullptr;
// The console's terminal, for the handlers: set before they are installed, cleared after they
// are removed.
std::atomic<Terminal*> signal_terminal{nullptr};
static_assert(std::atomic<Terminal*>::is_always_lock_free);

void wake_terminal(bool abandon_writes) {
  if (Terminal* const terminal = signal_terminal.load()) terminal->wake_from_signal(abandon_writes);
}

void on_ending_signal(int signal) {
  ending_signal = signal;
  any_pending = 1;
  wake_terminal(true);
}

void on_stop(int) {
  stop_pending = 1;
  any_pending = 1;
  wake_terminal(false);
}

void on_continue(int) {
  continue_pending = 1;
  any_pending = 1;
  wake_terminal(false);
}

void on_resize(int) {
  resize_pending = 1;
  any_pending = 1;
  wake_terminal(false);
}

// Runs in the handler, before the signal kills the program: the terminal's settings are put
// back and the closing sequence kept for the drawn screen written (a terminal that takes
// nothing is given up after a second).
void on_crash(int) {
  if (Terminal* const terminal = signal_terminal.load()) terminal->restore_from_signal();
}

// Leaves the poll for the program runner, which ends the run as after a Break, without the
// key wait. Nothing acts on signals from here on: the runner's termination must not be
// interrupted by a second one.
[[noreturn]] void end_by(int signal) {
  watched_console = nullptr;
  signal_state::screen_drawn = false;
  throw EndingSignal{signal};
}

// SIGTSTP sent while the terminal is in raw mode: put it back, stop, and take it over again
// when continued.
void stop_and_continue(Console& console) {
  console.suspend();
  if (watched_signals != nullptr) watched_signals->stop();
  continue_pending = 1;
}

}  // namespace

int ending_signal_received() { return ending_signal; }

void install_signal_handlers(Console& console, Terminal& terminal, ProcessSignals& signals) {
  watched_console = &console;
  watched_signals = &signals;
  signal_terminal = &terminal;
  // Nothing has come yet in this run.
  ending_signal = 0;
  stop_pending = 0;
  continue_pending = 0;
  resize_pending = 0;
  any_pending = 0;
  signal_state::screen_drawn = console.draws_screen();
  signal_state::polls_until_draw_look = 1;
  // The keyboard's signals are ignored when the keyboard is not read, so that its signal keys
  // do not end or stop the run either. Otherwise raw mode turns the keys off, or there is no
  // terminal to send them at all: sent from elsewhere (another process, a service manager)
  // SIGINT and SIGQUIT end the run as SIGTERM does, and SIGTSTP stops a run that reads the
  // keyboard with the terminal put back.
  using Keyboard = ProcessSignals::KeyboardSignals;
  Keyboard keyboard = Keyboard::kEnding;
  if (!console.input_is_console() &&
      (console.output_is_console() || signals.has_controlling_terminal())) {
    keyboard = Keyboard::kIgnored;
  } else if (console.input_is_console()) {
    keyboard = Keyboard::kEndingAndStop;
  }
  ProcessSignals::Handlers handlers;
  handlers.ending = on_ending_signal;
  handlers.stop = on_stop;
  handlers.resume = on_continue;
  handlers.resize = on_resize;
  handlers.crash = on_crash;
  signals.install(handlers, keyboard);
}

void remove_signal_handlers() {
  watched_console = nullptr;
  signal_state::screen_drawn = false;
  if (watched_signals != nullptr) watched_signals->remove();
  watched_signals = nullptr;
  signal_terminal = nullptr;
}

void act_on_signals() {
  Console* const console = watched_console;
  if (console == nullptr) return;
  if (any_pending) {
    any_pending = 0;
    if (ending_signal != 0) end_by(ending_signal);
    if (stop_pending) {
      stop_pending = 0;
      stop_and_continue(*console);
    }
    if (continue_pending) {
      continue_pending = 0;
      resize_pending = 0;
      console->resume();
    }
    if (resize_pending) {
      resize_pending = 0;
      console->redraw();
    }
  }
  console->draw_if_due();
}

}  // namespace vx
