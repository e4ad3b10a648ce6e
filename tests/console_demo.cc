// A small program on the host console, for the tests in a real terminal: a banner with box
// glyphs and a tab stop, then prompts until an empty answer. The answer "fail" ends in failure
// 53. The program writes its process id to the file named by its first argument, if any; a
// second argument is a number of numbered lines written before the first prompt.
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <string>

#include "console_layer/face/layer.h"
#include "console_layer/host/posix_signals.h"
#include "console_layer/host/posix_terminal.h"
#include "console_layer/services/runner.h"
#include "console_layer/services/services.h"

namespace {

long numbered_lines = 0;

// No files are opened here; closing all of them does nothing.
class NoFiles : public vx::OpenFiles {
 public:
  void open_for_input(const vx::Text&, int) override {
    vx::raise_failure(vx::failure::kFileNotFound);
  }
  void open_for_output(const vx::Text&, int) override {
    vx::raise_failure(vx::failure::kDeviceUnavailable);
  }
  bool at_end(int) override { return true; }
  vx::TextView read_line(int) override { vx::raise_failure(vx::failure::kBadFileNameOrNumber); }
  void list_directory(const vx::Text&) override {}
  vx::OutputChannel& output_channel(int) override {
    vx::raise_failure(vx::failure::kBadFileNameOrNumber);
  }
  void close_all() override {}
};

void demo() {
  vx::clear_screen();
  vx::put_line(vx::Text("VELDORAX console demo"));
  vx::put_line(vx::Text("\xDA\xC4\xC4\xC4\xC4\xBF \xB3\xB3 \xC9\xCD\xBB"));
  vx::tab_to(30);
  vx::put_line(vx::Text("col30"));
  for (long i = 1; i <= numbered_lines; ++i) {
    vx::put_line(vx::Text("line " + std::to_string(i) + " " + std::string(60, '-')));
  }
  for (;;) {
    const vx::Text answer = vx::read_line_prompted(vx::Text("Name: "));
    if (answer.empty()) vx::end_program();
    if (answer == vx::Text("fail")) vx::open_for_input(answer, 1);
    vx::put_line(vx::Text("Got: [") + answer + vx::Text("]"));
  }
}

}  // namespace

int main(int argc, char** argv) {
  if (argc > 1) {
    if (std::FILE* f = std::fopen(argv[1], "w")) {
      std::fprintf(f, "%ld\n", static_cast<long>(::getpid()));
      std::fclose(f);
    }
  }
  if (argc > 2) numbered_lines = std::atol(argv[2]);
  vx::open_closed_standard_descriptors();
  vx::PosixTerminal terminal;
  vx::PosixSignals signals;
  NoFiles files;
  return vx::run_program(terminal, signals, files, demo);
}
