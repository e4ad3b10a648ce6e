// The signals that end or redraw a run (SIGTERM, SIGHUP, SIGWINCH, SIGCONT). Their handlers
// only note that the signal came; poll_signals does the work, outside any handler, at the
// points where the program may safely stop: between output statements and file reads.
#ifndef VELDORAX_CONSOLE_LAYER_SIGNALS_H_
#define VELDORAX_CONSOLE_LAYER_SIGNALS_H_

namespace vx {

class Console;

// Acts on the signals that came since the last call: a redraw of the screen, or the end of
// the run with every file closed and the terminal restored. Cheap when nothing came. Also
// draws the screen when a drawing pass is due.
void poll_signals();

// Installs the handlers of the run for the console (SIGPIPE and SIGXFSZ ignored; the keyboard
// signals ignored when standard input is no terminal but the program has one; the ending,
// redrawing and crash signals handled), and removes them again.
void install_signal_handlers(Console& console);
void remove_signal_handlers();

}  // namespace vx

#endif  // VELDORAX_CONSOLE_LAYER_SIGNALS_H_
