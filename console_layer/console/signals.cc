// The handlers only note the signal and wake a waiting read through the terminal.
#include "console_layer/console/signals.h"

#include <atomic>
#include <csignal>

namespace vx {

volatile std::sig_atomic_t signal_flags::any_pending = 0;

namespace {

using signal_flags::any_pending;

volatile std::sig_atomic_t ending_signal = 0;
volatile std::sig_atomic_t stop_pending = 0;
volatile std::sig_atomic_t continue_pending = 0;
volatile std::sig_atomic_t resize_pending = 0;

// The steps on the run's terminal, for the handlers: set before they are installed, cleared
// after they are removed.
std::atomic<SignalSteps*> signal_steps{nullptr};
static_assert(std::atomic<SignalSteps*>::is_always_lock_free);

void wake_terminal(bool abandon_writes) {
  if (SignalSteps* const steps = signal_steps.load()) steps->wake_from_signal(abandon_writes);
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
  if (SignalSteps* const steps = signal_steps.load()) steps->restore_from_signal();
}

// Takes one flag: true when it was set.
bool take(volatile std::sig_atomic_t& flag) {
  if (!flag) return false;
  flag = 0;
  return true;
}

}  // namespace

PendingSignals take_pending_signals() {
  PendingSignals taken;
  if (!take(any_pending)) return taken;
  taken.ending = ending_signal;
  taken.stop = take(stop_pending);
  taken.resume = take(continue_pending);
  taken.resize = take(resize_pending);
  return taken;
}

int ending_signal_received() { return ending_signal; }

void install_signal_handlers(SignalSteps& steps, ProcessSignals& signals,
                             ProcessSignals::KeyboardSignals keyboard) {
  signal_steps = &steps;
  // Nothing has come yet in this run.
  ending_signal = 0;
  stop_pending = 0;
  continue_pending = 0;
  resize_pending = 0;
  any_pending = 0;
  ProcessSignals::Handlers handlers;
  handlers.ending = on_ending_signal;
  handlers.stop = on_stop;
  handlers.resume = on_continue;
  handlers.resize = on_resize;
  handlers.crash = on_crash;
  signals.install(handlers, keyboard);
}

void remove_signal_handlers(ProcessSignals& signals) {
  signals.remove();
  signal_steps = nullptr;
}

}  // namespace vx
