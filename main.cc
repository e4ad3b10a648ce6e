// VELDORAX, a long distance phone bill estimator. Wires the real host into the console and
// file layer, runs the estimator and returns its exit status.
#include <cstdio>
#include <cstring>
#include <memory>
#include <new>

#include "console_layer/files/file_table.h"
#include "console_layer/layer.h"
#include "console_layer/memory_reserve.h"
#include "console_layer/runner.h"
#include "estimator/estimator.h"

namespace {

constexpr const char* kUsage =
    "Usage: veldorax [--help | --version]\n"
    "\n"
    "Reads the call log a modem dialing program wrote, prices the long-distance calls\n"
    "and writes a table of them with a summary box to the screen and to a report file\n"
    "or a printer. Start it in the folder that holds the log; it asks two questions:\n"
    "\n"
    "  Filename to  Read:   the call log, for example CALLS.LOG\n"
    "  Filename to Write:   the report: a file name, or LPT1: to LPT3: for a printer\n"
    "\n"
    "Enter alone at either prompt ends the program. The answers may also come on\n"
    "standard input:  printf 'CALLS.LOG\\nBILL.TXT\\n' | veldorax > screen.txt\n"
    "\n"
    "The manual page: man veldorax\n"
    "A sample log:    " VELDORAX_EXAMPLES "/CALLS.LOG\n";

// Prints `text` on standard output; 0 when all of it was written, 1 (with a line on standard
// error) when the write failed, as for any command whose output is lost.
int print(const char* text) {
  if (std::fputs(text, stdout) >= 0 && std::fflush(stdout) == 0) return 0;
  std::fputs("veldorax: write error\n", stderr);
  return 1;
}

int out_of_memory() {
  std::fputs("veldorax: out of memory\n", stderr);
  return 1;
}

}  // namespace

int main(int argc, char** argv) {
  // The one argument --help or --version is answered before the terminal is touched; any
  // other arguments are ignored, as the old program ignored them.
  if (argc == 2 && std::strcmp(argv[1], "--help") == 0) return print(kUsage);
  if (argc == 2 && std::strcmp(argv[1], "--version") == 0)
    return print("veldorax " VELDORAX_VERSION "\n");
  // Memory that runs out before the screen exists ends the run with a line on standard
  // error; after that it is failure 14 on the screen.
  if (!vx::take_memory_reserve()) return out_of_memory();
  try {
    const std::unique_ptr<vx::OpenFiles> files = vx::make_host_file_table();
    vx::install_open_files(files.get());
    return vx::run_program(vx::run_estimator);
  } catch (const std::bad_alloc&) {
    return out_of_memory();
  }
}
