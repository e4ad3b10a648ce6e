// VELDORAX, a long distance phone bill estimator. Wires the real host into the console and
// file layer, runs the estimator and returns its exit status.
#include <cstdio>
#include <memory>

#include "command_line.h"
#include "console_layer/files/file_table.h"
#include "console_layer/layer.h"
#include "console_layer/runner.h"
#include "estimator/estimator.h"

int main(int argc, char** argv) {
  // The command line is answered, or refused, before the terminal is touched; the names it
  // gives answer the first prompts.
  const vx::CommandLine command_line = vx::read_command_line(argc, argv);
  if (command_line.action != vx::CommandLine::Action::kRun) {
    return vx::answer_command_line(command_line, stdout, stderr);
  }
  const std::unique_ptr<vx::OpenFiles> files = vx::make_host_file_table();
  vx::install_open_files(files.get());
  return vx::run_program(vx::run_estimator, command_line.names);
}
