// The program runner: runs the estimator on the host it is handed (the terminal, the signals of
// the process and the table of open files) and ends the run. The normal end, a failure (through
// fatal_error and the termination), a Break and the ending signals all leave through here; the
// terminal is restored on every way out.
#ifndef VELDORAX_CONSOLE_LAYER_SERVICES_RUNNER_H_
#define VELDORAX_CONSOLE_LAYER_SERVICES_RUNNER_H_

#include <string>
#include <vector>

#include "console_layer/face/layer.h"
#include "console_layer/host/process_signals.h"
#include "console_layer/host/terminal_host.h"

namespace vx {

// The standard streams that the run's files take from the console (the names `-` of the
// command line, FileTable::use_standard_streams).
struct TakenStreams {
  // Standard input is the log: no key is read from it, and a terminal there is left in its
  // own mode.
  bool input = false;
  // Standard output is the report: nothing else is written there (no screen, no key wait),
  // and a failure report goes to standard error as its line, ended by LF.
  bool output = false;
};

// Runs `estimator` with the console on `terminal`, the handlers of the run installed through
// `signals` and `files` as the open-file table, and returns the exit status (0 in every case
// that returns; an ending signal ends the process by that signal). Each of them is installed
// for the run alone and must outlive it. `given_answers` answer the first prompts as if typed
// there (Console::give_answers).
int run_program(TerminalHost terminal, ProcessSignals& signals, OpenFiles& files,
                void (*estimator)(), const std::vector<std::string>& given_answers = {},
                TakenStreams taken = {});

}  // namespace vx

#endif  // VELDORAX_CONSOLE_LAYER_SERVICES_RUNNER_H_
