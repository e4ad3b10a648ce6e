// VELDORAX, a long distance phone bill estimator. Wires the real host into the console and
// file layer, runs the estimator and returns its exit status.
#include <cstdio>
#include <memory>
#include <new>

#include "command_line.h"
#include "console_layer/files/file_table.h"
#include "console_layer/host/file_system.h"
#include "console_layer/host/posix_signals.h"
#include "console_layer/host/posix_terminal.h"
#include "console_layer/host/print_queues.h"
#include "console_layer/host/printer_port.h"
#include "console_layer/host/terminal_type.h"
#include "console_layer/memory_reserve.h"
#include "console_layer/runner.h"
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
    // A terminal that TERM says cannot address the cursor gets the screen as a transcript.
    vx::PosixTerminal terminal(vx::environment_terminal_addresses_cursor());
    vx::PosixSignals signals;
    vx::PosixFileSystem file_system;
    vx::DevicePrinters printers(vx::DevicePrinters::host_paths());
    const std::unique_ptr<vx::PrintQueues> queues = vx::make_print_server_queues();
    vx::FileTable files(file_system, printers, queues.get());
    return vx::run_program(terminal, signals, files, vx::run_estimator, command_line.names);
  } catch (const std::bad_alloc&) {
    return out_of_memory();
  }
}
