// Screen-channel throughput: a million lines of 77 bytes written by put_line on the console's
// screen channel, with standard output a pseudo-terminal that another process drains, against
// the floor: the same lines written to that terminal as plain bytes, 64 KiB at a time, as
// `cat` of them would. Every line reaches the terminal (and its scrollback), so the terminal
// itself sets the pace; the console may take at most 1.25 times as long as the floor.
// Usage: console_throughput [LINES] [RUNS]; the figures are the fastest run of each kind.
#include <fcntl.h>
#include <stdlib.h>
#include <sys/ioctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <string>
#include <vector>

#include "console_layer/console/console.h"
#include "console_layer/console/run.h"
#include "console_layer/face/layer.h"
#include "console_layer/host/posix_signals.h"
#include "console_layer/host/posix_terminal.h"
#include "console_layer/services/services.h"
#include "testing/no_files.h"

namespace {

// The real terminal, counting the writes.
class CountingTerminal : public vx::PosixTerminal {
 public:
  void write(int descriptor, std::string_view bytes) override {
    ++writes;
    vx::PosixTerminal::write(descriptor, bytes);
  }
  void write_drawing(std::string&& bytes) override {
    ++writes;
    vx::PosixTerminal::write_drawing(std::move(bytes));
  }
  long writes = 0;
};

struct Run {
  double seconds;
  long writes;
};

Run write_lines(int output, const std::vector<vx::Text>& texts, long lines) {
  std::fflush(stdout);
  const int saved = ::dup(STDOUT_FILENO);
  ::dup2(output, STDOUT_FILENO);
  CountingTerminal terminal;
  vx::PosixSignals signals;
  const auto start = std::chrono::steady_clock::now();
  {
    vx::Console console(terminal);
    vx::NoFiles files;
    vx::Run run(console, files, signals);
    for (long i = 0; i < lines; ++i)
      vx::put_line(texts[static_cast<std::size_t>(i) % texts.size()]);
    console.finish();
  }
  const std::chrono::duration<double> elapsed = std::chrono::steady_clock::now() - start;
  ::dup2(saved, STDOUT_FILENO);
  ::close(saved);
  return Run{elapsed.count(), terminal.writes};
}

// The floor: the lines with CR LF, straight to the descriptor.
double cat_lines(int output, const std::vector<vx::Text>& texts, long lines) {
  const auto start = std::chrono::steady_clock::now();
  std::string block;
  for (long i = 0; i < lines; ++i) {
    const vx::Text& text = texts[static_cast<std::size_t>(i) % texts.size()];
    block.append(text.view()).append("\r\n");
    if (block.size() >= 65536 || i + 1 == lines) {
      for (std::size_t done = 0; done < block.size();) {
        const ssize_t n = ::write(output, block.data() + done, block.size() - done);
        if (n <= 0) break;
        done += static_cast<std::size_t>(n);
      }
      block.clear();
    }
  }
  const std::chrono::duration<double> elapsed = std::chrono::steady_clock::now() - start;
  return elapsed.count();
}

}  // namespace

int main(int argc, char** argv) {
  const long lines = argc > 1 ? std::atol(argv[1]) : 1000000;
  const int runs = argc > 2 ? std::atoi(argv[2]) : 7;

  std::vector<vx::Text> texts;
  for (int i = 0; i < 1000; ++i) {
    char head[16];
    std::snprintf(head, sizeof head, "%07d ", i);
    std::string line = head;
    while (line.size() < 77) line.push_back(static_cast<char>('A' + (line.size() + i) % 26));
    texts.emplace_back(line);
  }

  const int null_fd = ::open("/dev/null", O_RDWR);
  ::dup2(null_fd, STDIN_FILENO);  // no keyboard: the console leaves the caller's terminal alone

  const int master = ::posix_openpt(O_RDWR | O_NOCTTY);
  if (master < 0 || ::grantpt(master) != 0 || ::unlockpt(master) != 0) {
    std::perror("pseudo-terminal");
    return 1;
  }
  const int slave = ::open(::ptsname(master), O_RDWR | O_NOCTTY);
  struct winsize size = {25, 80, 0, 0};
  ::ioctl(slave, TIOCSWINSZ, &size);
  const pid_t drainer = ::fork();
  if (drainer == 0) {
    ::close(slave);
    char sink[1 << 16];
    while (::read(master, sink, sizeof sink) > 0) {
    }
    ::_exit(0);
  }
  ::close(master);

  std::vector<double> floor_times;
  std::vector<double> tty_times;
  long tty_writes = 0;
  for (int r = 0; r < runs; ++r) {
    floor_times.push_back(cat_lines(slave, texts, lines));
    const Run tty = write_lines(slave, texts, lines);
    tty_times.push_back(tty.seconds);
    tty_writes = tty.writes;
  }
  ::close(slave);
  ::waitpid(drainer, nullptr, 0);

  // The fastest of the runs: the machine's other load only ever adds time.
  const double floor_best = *std::min_element(floor_times.begin(), floor_times.end());
  const double tty_best = *std::min_element(tty_times.begin(), tty_times.end());
  const double ratio = tty_best / floor_best;
  std::printf("%ld lines of 77 bytes, fastest of %d runs each\n", lines, runs);
  std::printf("  the lines as plain bytes:        %.3f s\n", floor_best);
  std::printf("  standard output pseudo-terminal: %.3f s (%ld terminal writes)\n", tty_best,
              tty_writes);
  std::printf("  ratio %.2f (at most 1.25): %s\n", ratio, ratio <= 1.25 ? "ok" : "TOO SLOW");
  return 0;
}
