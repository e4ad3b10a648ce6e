// The signals that end or redraw a run (SIGTERM, SIGHUP, SIGWINCH, SIGCONT). Their handlers
// only note that the signal came; poll_signals does the work, outside any handler, at the
// points where the program may safely stop: between output statements and file reads.
#ifndef VELDORAX_CONSOLE_LAYER_SIGNALS_H_
#define VELDORAX_CONSOLE_LAYER_SIGNALS_H_

namespace vx {

// Acts on the signals that came since the last call: a redraw of the screen, or the end of
// the run with every file closed and the terminal restored. Cheap when nothing came.
void poll_signals();

}  // namespace vx

#endif  // VELDORAX_CONSOLE_LAYER_SIGNALS_H_
