// The file layer's hot paths against the floor: reading a call log line by line with at_end
// and read_line, next to a plain reader of 512-byte blocks that looks at every byte; and
// writing report lines through a disk file's buffer.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>

#include "console_layer/files/file_table.h"
#include "console_layer/host/file_system.h"
#include "console_layer/host/printer_port.h"

namespace {

constexpr int kLines = 200000;

// A log of lines like the modem program's, CR LF at the end of each, in /tmp.
const std::string& log_path() {
  static const std::string path = [] {
    const std::string p = "/tmp/vxbench.log";
    std::ofstream out(p, std::ios::binary);
    for (int i = 0; i < kLines; ++i) {
      switch (i % 4) {
        case 0:
          out << "12:01:07 03-04-91  Connected to        The Board BBS\r\n";
          break;
        case 1:
          out << "12:01:07 03-04-91  Phone number        1-415-555-0" << i % 1000 << "\r\n";
          break;
        case 2:
          out << "12:31:44 03-04-91  Elapsed time        " << i % 90 << " min\r\n";
          break;
        default:
          out << "12:31:45 03-04-91  Hung up\r\n";
          break;
      }
    }
    return p;
  }();
  return path;
}

void BM_PlainBlockReader(benchmark::State& state) {
  for (auto _ : state) {
    const int fd = open(log_path().c_str(), O_RDONLY);
    char block[512];
    long line_ends = 0;
    for (;;) {
      const ssize_t n = read(fd, block, sizeof block);
      if (n <= 0) break;
      for (ssize_t i = 0; i < n; ++i) line_ends += block[i] == '\r';
    }
    close(fd);
    benchmark::DoNotOptimize(line_ends);
  }
  state.SetItemsProcessed(state.iterations() * kLines);
}
BENCHMARK(BM_PlainBlockReader);

class NoPrinters : public vx::Printers {
 public:
  std::unique_ptr<vx::PrinterPort> open(int) override { return nullptr; }
};

void BM_ReadLine(benchmark::State& state) {
  vx::PosixFileSystem file_system;
  NoPrinters printers;
  for (auto _ : state) {
    vx::FileTable table(file_system, printers);
    table.open_for_input("C:\\TMP\\VXBENCH.LOG", 1);
    long bytes = 0;
    while (!table.at_end(1)) bytes += table.read_line(1).length();
    table.close_all();
    benchmark::DoNotOptimize(bytes);
  }
  state.SetItemsProcessed(state.iterations() * kLines);
}
BENCHMARK(BM_ReadLine);

void BM_WriteLines(benchmark::State& state) {
  vx::PosixFileSystem file_system;
  NoPrinters printers;
  const vx::Text line("03-04-91  12:01:07   30  The Board BBS          415-555-0123  $  3.30");
  for (auto _ : state) {
    vx::FileTable table(file_system, printers);
    table.open_for_output("C:\\TMP\\VXBENCH.TXT", 2);
    for (int i = 0; i < kLines / 4; ++i) {
      vx::OutputChannel& channel = table.output_channel(2);
      vx::put_line(channel, line);
      channel.end_statement();
    }
    table.close_all();
  }
  state.SetItemsProcessed(state.iterations() * kLines / 4);
  std::remove("/tmp/vxbench.txt");
  std::remove("/tmp/VXBENCH.TXT");
}
BENCHMARK(BM_WriteLines);

}  // namespace
