// The handlers only note the signal and wake a waiting read through the terminal's self-pipe;
// poll_signals does the work between statements, before file reads, inside key waits and
// when a host call is interrupted.
#include "console_layer/console/signals.h"

#include <signal.h>
#include <unistd.h>

#include <csignal>

#include "console_layer/console/console.h"
#include "console_layer/host/posix_terminal.h"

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

constexpr int kCrashSignals[] = {SIGSEGV, SIGBUS, SIGFPE, SIGILL, SIGABRT};

void on_ending_signal(int signal) {
  ending_signal = signal;
  any_pending = 1;
  PosixTerminal::wake_from_signal(true);
}

void on_stop(int) {
  stop_pending = 1;
  any_pending = 1;
  PosixTerminal::wake_from_signal(false);
}

void on_continue(int) {
  continue_pending = 1;
  any_pending = 1;
  PosixTerminal::wake_from_signal(false);
}

void on_resize(int) {
  resize_pending = 1;
  any_pending = 1;
  PosixTerminal::wake_from_signal(false);
}

// Runs in the handler: only what is async-signal-safe. The terminal's settings are put back
// and the closing sequence kept for the drawn screen written (a terminal that takes nothing is
// given up after a second), then the signal, now with its default action, kills the program
// as it would have.
void on_crash(int signal) {
  PosixTerminal::restore_from_signal();
  ::signal(signal, SIG_DFL);
  ::raise(signal);
}

void set_handler(int signal, void (*handler)(int)) {
  struct sigaction action {};
  action.sa_handler = handler;
  sigemptyset(&action.sa_mask);
  // No SA_RESTART: a blocked read or write returns, so the signal is acted on soon.
  action.sa_flags = 0;
  if (handler == on_crash) action.sa_flags = SA_NODEFER;
  ::sigaction(signal, &action, nullptr);
}

// An ending signal that the program was started with ignored (nohup, a background job of a
// shell without job control) stays ignored: whoever started it asked for that.
void handle_ending_signal(int signal) {
  struct sigaction old {};
  if (::sigaction(signal, nullptr, &old) == 0 && old.sa_handler == SIG_IGN) return;
  set_handler(signal, on_ending_signal);
}

void unblock(int signal) {
  sigset_t set;
  sigemptyset(&set);
  sigaddset(&set, signal);
  ::sigprocmask(SIG_UNBLOCK, &set, nullptr);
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
  ::signal(SIGTSTP, SIG_DFL);
  unblock(SIGTSTP);
  ::raise(SIGTSTP);
  set_handler(SIGTSTP, on_stop);
  continue_pending = 1;
}

}  // namespace

void die_by_signal(int signal) {
  ::signal(signal, SIG_DFL);
  unblock(signal);
  ::raise(signal);
  ::_exit(128 + signal);
}

int ending_signal_received() { return ending_signal; }

void install_signal_handlers(Console& console) {
  watched_console = &console;
  signal_state::screen_drawn = console.output_is_console();
  signal_state::polls_until_draw_look = 1;
  ::signal(SIGPIPE, SIG_IGN);
  ::signal(SIGXFSZ, SIG_IGN);
  set_handler(SIGTERM, on_ending_signal);
  handle_ending_signal(SIGHUP);
  if (!console.input_is_console() && (console.output_is_console() || has_controlling_terminal())) {
    // The keyboard is not read, so its signal keys must not end or stop the run either.
    ::signal(SIGINT, SIG_IGN);
    ::signal(SIGQUIT, SIG_IGN);
    ::signal(SIGTSTP, SIG_IGN);
  } else {
    // Raw mode turns the keys off, or there is no terminal to send them at all: sent from
    // elsewhere (another process, a service manager) these end the run as SIGTERM does.
    handle_ending_signal(SIGINT);
    handle_ending_signal(SIGQUIT);
    if (console.input_is_console()) set_handler(SIGTSTP, on_stop);
  }
  set_handler(SIGCONT, on_continue);
  set_handler(SIGWINCH, on_resize);
  for (const int signal : kCrashSignals) set_handler(signal, on_crash);
}

void remove_signal_handlers() {
  watched_console = nullptr;
  signal_state::screen_drawn = false;
  for (const int signal : {SIGTERM, SIGCONT, SIGWINCH}) ::signal(signal, SIG_DFL);
  for (const int signal : {SIGHUP, SIGINT, SIGQUIT}) {
    struct sigaction now {};
    if (::sigaction(signal, nullptr, &now) == 0 && now.sa_handler == on_ending_signal) {
      ::signal(signal, SIG_DFL);
    }
  }
  for (const int signal : kCrashSignals) ::signal(signal, SIG_DFL);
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
