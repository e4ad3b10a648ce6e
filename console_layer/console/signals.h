// The signals that end or redraw a run (SIGTERM, SIGHUP, SIGWINCH, SIGCONT). Their handlers
// only note that the signal came; poll_signals does the work, outside any handler, at the
// points where the program may safely stop: between output statements and file reads.
#ifndef VELDORAX_CONSOLE_LAYER_CONSOLE_SIGNALS_H_
#define VELDORAX_CONSOLE_LAYER_CONSOLE_SIGNALS_H_

#include <csignal>

#include "console_layer/host/process_signals.h"
#include "console_layer/host/terminal.h"

namespace vx {

class Console;

namespace signal_state {
// Set by the handlers when a signal has come.
extern volatile std::sig_atomic_t any_pending;
// True while a watched console draws the screen, which poll_signals must then look after.
extern bool screen_drawn;
// While the screen is drawn: the polls until the next look at whether a drawing pass is due
// (1: at the next poll). The console sets it at each look.
extern int polls_until_draw_look;
}  // namespace signal_state

// The work of poll_signals when there is some.
void act_on_signals();

// True when poll_signals has work at this poll: a signal came, or the drawn screen is due a
// look. Otherwise the poll is counted and nothing else is done, so that a fast path may call
// this in place of poll_signals and go on when it gives false.
inline bool poll_has_work() {
  if (signal_state::any_pending) return true;
  if (!signal_state::screen_drawn) return false;
  if (signal_state::polls_until_draw_look <= 1) return true;
  --signal_state::polls_until_draw_look;
  return false;
}

// Acts on the signals that came since the last call: a redraw of the screen, or the end of
// the run (EndingSignal thrown). Also draws the screen when a
// drawing pass is due. Inline and only a test or a count when there is no work, as it runs
// after every output statement.
inline void poll_signals() {
  if (poll_has_work()) act_on_signals();
}

// Thrown by a poll that meets an ending signal (SIGTERM, SIGHUP, and SIGINT or SIGQUIT where
// they are not keyboard signals): the stack unwinds to the program runner, which closes the
// files, restores the terminal and dies by the signal (ProcessSignals::die_by). Polls do
// nothing from then on. Not a std::exception, like Failure.
struct EndingSignal {
  int signal;
};

// The ending signal that came and was not yet acted on by a poll, or 0: one that arrives while
// the run finishes still ends it by the signal.
int ending_signal_received();

// Installs the handlers of the run for the console through `signals` (SIGPIPE and SIGXFSZ
// ignored; the keyboard signals ignored when standard input is no terminal but the program has
// one; the ending, redrawing and crash signals handled), and removes them again. The handlers
// wake `terminal`, the console's, and a crash signal restores it; both must outlive the run.
void install_signal_handlers(Console& console, Terminal& terminal, ProcessSignals& signals);
void remove_signal_handlers();

}  // namespace vx

#endif  // VELDORAX_CONSOLE_LAYER_CONSOLE_SIGNALS_H_
