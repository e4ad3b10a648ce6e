// The cost of the screen grid under streaming output: 77-byte lines written byte by byte, each
// followed by a new line that scrolls the text view.
#include <benchmark/benchmark.h>

#include <string>

#include "console_layer/console/screen.h"

namespace {

void BM_ScreenLines(benchmark::State& state) {
  vx::Screen screen;
  screen.set_cursor(24, 1);
  const std::string line(77, 'x');
  for (auto _ : state) {
    for (const char c : line) screen.write_byte(static_cast<unsigned char>(c));
    screen.new_line();
  }
  benchmark::DoNotOptimize(screen.changes());
  state.SetItemsProcessed(state.iterations());
  state.SetBytesProcessed(state.iterations() * 78);
}
BENCHMARK(BM_ScreenLines);

}  // namespace

namespace {

void BM_ScreenLinesAsRuns(benchmark::State& state) {
  vx::Screen screen;
  screen.set_cursor(24, 1);
  const std::string line = std::string(77, 'x') + "\r";
  for (auto _ : state) screen.write_bytes(line);
  benchmark::DoNotOptimize(screen.changes());
  state.SetItemsProcessed(state.iterations());
  state.SetBytesProcessed(state.iterations() * 78);
}
BENCHMARK(BM_ScreenLinesAsRuns);

}  // namespace
