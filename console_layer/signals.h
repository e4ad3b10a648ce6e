// The signals that end or redraw a run (SIGTERM, SIGHUP, SIGWINCH, SIGCONT). Their handlers
// only note that the signal came; poll_signals does the work, outside any handler, at the
// points where the program may safely stop: between output statements and file reads.
#ifndef VELDORAX_CONSOLE_LAYER_SIGNALS_H_
#define VELDORAX_CONSOLE_LAYER_SIGNALS_H_

#include <csignal>

namespace vx {

class Console;

namespace signal_state {
// Set by the handlers when a signal has come.
extern volatile std::sig_atomic_t any_pending;
// True while a watched console draws the screen, which poll_signals must then look after.
extern bool screen_drawn;
}  // namespace signal_state

// The work of poll_signals when there is some.
void act_on_signals();

// Acts on the signals that came since the last call: a redraw of the screen, or the end of
// the run with every file closed and the terminal restored. Also draws the screen when a
// drawing pass is due. Inline and only a test when nothing came and nothing is drawn, as it
// runs after every output statement.
inline void poll_signals() {
  if (signal_state::any_pending || signal_state::screen_drawn) act_on_signals();
}

// Installs the handlers of the run for the console (SIGPIPE and SIGXFSZ ignored; the keyboard
// signals ignored when standard input is no terminal but the program has one; the ending,
// redrawing and crash signals handled), and removes them again.
void install_signal_handlers(Console& console);
void remove_signal_handlers();

}  // namespace vx

#endif  // VELDORAX_CONSOLE_LAYER_SIGNALS_H_
