// The user's terminal as a console takes it: the terminal itself, the clock, the drawing queue
// and the signal handlers' steps, each its own interface. One object that is all four (the real
// PosixTerminal, a FakeTerminal) stands for the whole. The objects must outlive the console.
#ifndef VELDORAX_CONSOLE_LAYER_HOST_TERMINAL_HOST_H_
#define VELDORAX_CONSOLE_LAYER_HOST_TERMINAL_HOST_H_

#include <concepts>

#include "console_layer/host/clock.h"
#include "console_layer/host/drawing_writer.h"
#include "console_layer/host/signal_steps.h"
#include "console_layer/host/terminal.h"

namespace vx {

struct TerminalHost {
  TerminalHost(Terminal& terminal, Clock& clock, DrawingQueue& drawing, SignalSteps& signal_steps)
      : terminal(terminal), clock(clock), drawing(drawing), signal_steps(signal_steps) {}
  template <typename All>
  requires std::derived_from<All, Terminal> && std::derived_from<All, Clock> &&
      std::derived_from<All, DrawingQueue> && std::derived_from<All, SignalSteps>
      TerminalHost(All& all)  // NOLINT: one object that is all four converts implicitly
      : TerminalHost(all, all, all, all) {}

  Terminal& terminal;
  Clock& clock;
  DrawingQueue& drawing;
  SignalSteps& signal_steps;
};

}  // namespace vx

#endif  // VELDORAX_CONSOLE_LAYER_HOST_TERMINAL_HOST_H_
