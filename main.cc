// VELDORAX, a long distance phone bill estimator. Wires the real host into the console and
// file layer, runs the estimator and returns its exit status.
#include <memory>

#include "console_layer/files/file_table.h"
#include "console_layer/layer.h"
#include "console_layer/runner.h"
#include "estimator/estimator.h"

int main() {
  const std::unique_ptr<vx::OpenFiles> files = vx::make_host_file_table();
  vx::install_open_files(files.get());
  return vx::run_program(vx::run_estimator);
}
