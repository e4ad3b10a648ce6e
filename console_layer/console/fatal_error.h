// The end of a run on a failure or a Break: the failure report on standard output, then the
// termination, which closes every file (a close that fails is reported the same way and the
// termination starts again), shows "Hit any key to return to system" and waits for a key when
// neither standard stream is redirected. Restoring the terminal and the exit status (0) are
// left to the program runner.
#ifndef VELDORAX_CONSOLE_LAYER_CONSOLE_FATAL_ERROR_H_
#define VELDORAX_CONSOLE_LAYER_CONSOLE_FATAL_ERROR_H_

#include <string>
#include <string_view>

#include "console_layer/face/layer.h"

namespace vx {

// What the report and the termination need of the console.
class TerminationConsole {
 public:
  virtual ~TerminationConsole() = default;
  // Standard output: into the grid at the cursor on a terminal, else the output buffer.
  virtual void write_standard_output(std::string_view bytes) = 0;
  // True when neither standard input nor standard output is redirected.
  virtual bool interactive() const = 0;
  // Brings the terminal up to date with everything written so far.
  virtual void show() = 0;
  // The brief pause, the waiting keys discarded, then one whole key read and not shown (where
  // the keyboard is in the terminal's line mode, the line that Enter ends). True when the
  // terminal's echo of that Enter has already ended the line on the screen.
  virtual bool wait_for_key() = 0;
  // The failure report of a failure: its bytes (failure_report) on standard output.
  virtual void write_failure_report(int number, unsigned call_line);
};

// The line of the failure report: the message (or "Unprintable error"), " in ", "module ",
// "VELDORAX", " at address ", the location of the call line.
std::string failure_line(int number, unsigned call_line);
// The bytes of the failure report: CR LF, the line, CR LF.
std::string failure_report(int number, unsigned call_line);

// Writes the failure report and runs the termination.
void fatal_error(TerminationConsole& console, OpenFiles& files, int number, unsigned call_line);

// Closes every file, reporting each failing close, and then, when interactive and asked for,
// the "Hit any key" step. Failures raised while closing carry `call_line`.
void run_termination(TerminationConsole& console, OpenFiles& files, unsigned call_line,
                     bool key_wait = true);

}  // namespace vx

#endif  // VELDORAX_CONSOLE_LAYER_CONSOLE_FATAL_ERROR_H_
