// The program runner: starts the host console (standard streams, terminal mode, signals),
// runs the estimator and ends the run. The normal end, a failure (through fatal_error and the
// termination), a Break and the ending signals all leave through here; the terminal is
// restored on every way out.
#ifndef VELDORAX_CONSOLE_LAYER_RUNNER_H_
#define VELDORAX_CONSOLE_LAYER_RUNNER_H_

#include <string>
#include <vector>

namespace vx {

// Runs `estimator` on the host console with the open-file table already installed, and
// returns the exit status (0 in every case that returns). `given_answers` answer the first
// prompts as if typed there (Console::give_answers).
int run_program(void (*estimator)(), const std::vector<std::string>& given_answers = {});

}  // namespace vx

#endif  // VELDORAX_CONSOLE_LAYER_RUNNER_H_
