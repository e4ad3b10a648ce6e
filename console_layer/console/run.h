// The statements' world for one run: while a Run lives, the console and the open files are the
// layer's installed halves, the signal handlers of the run are installed and the host hooks
// lead to it. Its destructor undoes all of it, on every way out. Between two statements (after
// an output statement, before a file read, when a key wait or a host call is interrupted) the
// run takes the pending signals and acts on them, then lets the console draw if a pass is due.
// One run at a time; the console, the files and the signals must outlive it.
#ifndef VELDORAX_CONSOLE_LAYER_CONSOLE_RUN_H_
#define VELDORAX_CONSOLE_LAYER_CONSOLE_RUN_H_

#include "console_layer/console/console.h"
#include "console_layer/console/signals.h"
#include "console_layer/face/layer.h"
#include "console_layer/host/process_signals.h"

namespace vx {

// Thrown between statements that meet an ending signal (SIGTERM, SIGHUP, and SIGINT or SIGQUIT
// where they are not keyboard signals): the stack unwinds to the program runner, which closes
// the files, restores the terminal and dies by the signal (ProcessSignals::die_by). The run
// acts on no signal from then on. Not a std::exception, like Failure.
struct EndingSignal {
  int signal;
};

class Run {
 public:
  Run(Console& console, OpenFiles& files, ProcessSignals& signals);
  ~Run();
  Run(const Run&) = delete;
  Run& operator=(const Run&) = delete;

  // The pending signals acted on (a stop, a continue, a new window size; an ending signal
  // throws EndingSignal), then the console's draw if due. Inline and a test and a count when
  // there is nothing to do, as it runs after every output statement.
  void between_statements() {
    if (signals_pending() || (drawn_ != nullptr && drawn_->draw_look_due())) act();
  }

 private:
  void act();

  Console& console_;
  ProcessSignals& signals_;
  // The console while it draws the screen and the run goes on; else nullptr.
  Console* drawn_;
  bool ended_ = false;
};

namespace installed {
inline Run* run = nullptr;
}  // namespace installed

// Between two statements of the run; nothing when no run is built (a test of a single part).
inline void between_statements() {
  if (installed::run != nullptr) installed::run->between_statements();
}

}  // namespace vx

#endif  // VELDORAX_CONSOLE_LAYER_CONSOLE_RUN_H_
