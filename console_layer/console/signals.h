// The signals that end, stop or redraw a run (SIGTERM, SIGHUP, SIGTSTP, SIGWINCH, SIGCONT) and
// the crash signals. Their handlers only note that the signal came and wake the terminal; the
// run (run.h) takes what is pending at the points where the program may safely stop: between
// output statements and file reads. A crash signal restores the terminal in its handler.
#ifndef VELDORAX_CONSOLE_LAYER_CONSOLE_SIGNALS_H_
#define VELDORAX_CONSOLE_LAYER_CONSOLE_SIGNALS_H_

#include <csignal>

#include "console_layer/host/process_signals.h"
#include "console_layer/host/signal_steps.h"

namespace vx {

namespace signal_flags {
// Set by the handlers when a signal has come.
extern volatile std::sig_atomic_t any_pending;
}  // namespace signal_flags

// True when a signal came that was not taken yet. Inline, as it is asked between statements.
inline bool signals_pending() { return signal_flags::any_pending != 0; }

// What came since the last take.
struct PendingSignals {
  int ending = 0;  // the ending signal, or 0
  bool stop = false;
  bool resume = false;
  bool resize = false;
};

// Takes the signals that came since the last take (nothing when none did). An ending signal
// stays noted for ending_signal_received.
PendingSignals take_pending_signals();

// The ending signal that came in this run, or 0: one that arrives while the run finishes still
// ends it by the signal.
int ending_signal_received();

// Installs the handlers of a run through `signals` (SIGPIPE and SIGXFSZ ignored, the keyboard
// signals as `keyboard` says; the ending, stopping, redrawing and crash signals handled), with
// nothing pending, and removes them again. The handlers take their steps on the terminal
// through `steps` (a wake, and the restore of a crash), which must outlive them.
void install_signal_handlers(SignalSteps& steps, ProcessSignals& signals,
                             ProcessSignals::KeyboardSignals keyboard);
void remove_signal_handlers(ProcessSignals& signals);

}  // namespace vx

#endif  // VELDORAX_CONSOLE_LAYER_CONSOLE_SIGNALS_H_
