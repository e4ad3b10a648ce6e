// VELDORAX, a long distance phone bill estimator. Wires the real host into the console and
// file layer, runs the estimator and returns its exit status.
#include <cstdio>
#include <memory>
#include <new>
#include <string>
#include <vector>

#include "command_line/command_line.h"
#include "console_layer/files/file_table.h"
#include "console_layer/host/file_system.h"
#include "console_layer/host/posix_signals.h"
#include "console_layer/host/posix_terminal.h"
#include "console_layer/host/print_queues.h"
#include "console_layer/host/printer_port.h"
#include "console_layer/host/terminal_type.h"
#include "console_layer/services/memory_reserve.h"
#include "console_layer/services/runner.h"
#include "estimator/estimator.h"

namespace {

int out_of_memory() {
  std::fputs("veldorax: out of memory\n", stderr);
  return 1;
}

}  // namespace

int main(int argc, char** argv) {
  // Memory that runs out before the screen exists ends the run with a line on standard
  // error; after that it is failure 14 on the screen.
  if (!vx::take_memory_reserve()) return out_of_memory();
  try {
    // The command line is answered, or refused, before the terminal is touched; the names it
    // gives answer the first prompts.
    const vx::CommandLine command_line = vx::read_command_line(argc, argv);
    if (command_line.action != vx::CommandLine::Action::kRun) {
      return vx::answer_command_line(command_line, stdout, stderr);
    }
    // The real host, made here alone: first the closed standard descriptors opened on
    // /dev/null, so that nothing opened after them can become a standard stream.
    vx::open_closed_standard_descriptors();
    vx::PosixFileSystem file_system;
    vx::DevicePrinters printers(vx::DevicePrinters::host_paths());
    const std::unique_ptr<vx::PrintQueues> queues = vx::make_print_server_queues();
    vx::FileTable files(file_system, printers, queues.get());
    // The names given are host paths: each answers its prompt in the DOS form the run gives it,
    // except `-`, which stands for a standard stream. A DOS form that could not be typed is
    // refused, still before the terminal is touched.
    const vx::TakenStreams taken{command_line.log_is_standard_input(),
                                 command_line.report_is_standard_output()};
    files.use_standard_streams(taken.input, taken.output);
    std::vector<std::string> answers;
    for (std::size_t i = 0; i < command_line.names.size(); ++i) {
      const std::string& name = command_line.names[i];
      const bool stream = i == 0 ? taken.input : taken.output;
      answers.push_back(stream ? name : files.given_name(name));
      if (!vx::could_be_typed(answers.back())) {
        return vx::answer_command_line(vx::refusal_of_name(name), stdout, stderr);
      }
    }
    // A terminal that TERM says cannot address the cursor gets the screen as a transcript.
    vx::PosixTerminal terminal(vx::environment_terminal_addresses_cursor());
    vx::PosixSignals signals;
    return vx::run_program(terminal, signals, files, vx::run_estimator, answers, taken);
  } catch (const std::bad_alloc&) {
    return out_of_memory();
  }
}
