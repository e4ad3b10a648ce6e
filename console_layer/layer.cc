/*
 * Keeps one pointer for each half of the layer and hands it out as a reference; it owns neither
 * object, and a lookup while the pointer is null aborts the program.
 */
#include "console_layer/layer.h"

#include <cstdlib>

namespace vx {
namespace {

OpenFiles* installed_files = nullptr;
ConsoleServices* installed_console = nullptr;

}  // namespace

OpenFiles& open_files() {
  if (installed_files == nullptr) std::abort();  // a wiring fault, not a user's failure
  return *installed_files;
}

ConsoleServices& console_services() {
  if (installed_console == nullptr) std::abort();
  return *installed_console;
}

void install_open_files(OpenFiles* files) { installed_files = files; }
void install_console_services(ConsoleServices* console) { installed_console = console; }

}  // namespace vx
