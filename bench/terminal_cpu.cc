// The processor time a command spends writing into a pseudo-terminal of 80 x 25 that this
// process drains at once, against `cat` writing the same bytes into the same kind of
// terminal: what the command adds to what any writer of those bytes must spend there.
//
//   terminal_cpu RUNS CPU INPUT COMMAND...
//
// The command (its words as arguments) runs pinned to processor CPU with standard input from
// INPUT and standard output and error the terminal; the bytes drained from the first run are
// then written by `cat`, pinned the same way, in every round, and the command runs once more
// piped (standard output and error /dev/null, as whole_program's piped run). Pin this process
// to another processor (taskset) to drain on another CPU. Prints the medians of the command's
// and of cat's processor time (user and system) and their difference, and that difference
// against the command's processor time piped in the same rounds: the ratio that tells what the
// terminal costs the program beyond what any writer of the bytes pays there.
#include <fcntl.h>
#include <sys/ioctl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "bench/timed_run.h"

namespace {

using vx::bench::median;
using vx::bench::Run;
using vx::bench::seconds_of;

[[noreturn]] void die(const char* what) {
  std::perror(what);
  std::exit(1);
}

// Runs argv with standard input from `input` and its output on a new terminal; the bytes it
// wrote there go to `sink` when not null.
// Runs argv with standard input from `input` and standard output and error /dev/null.
Run run_piped(const std::vector<std::string>& words, const char* input, const char* cpu) {
  const pid_t pid = fork();
  if (pid < 0) die("fork");
  if (pid == 0) {
    const int in = open(input, O_RDONLY);
    const int null = open("/dev/null", O_WRONLY);
    if (in < 0 || null < 0) _exit(126);
    dup2(in, 0);
    dup2(null, 1);
    dup2(null, 2);
    std::vector<char*> argv;
    std::vector<std::string> all = {"taskset", "-c", cpu};
    all.insert(all.end(), words.begin(), words.end());
    for (std::string& w : all) argv.push_back(w.data());
    argv.push_back(nullptr);
    execvp(argv[0], argv.data());
    _exit(127);
  }
  int status = 0;
  rusage usage{};
  if (wait4(pid, &status, 0, &usage) != pid) die("wait4");
  Run r;
  r.cpu_seconds = seconds_of(usage.ru_utime) + seconds_of(usage.ru_stime);
  r.peak_kib = usage.ru_maxrss;
  return r;
}

Run run_on_terminal(const std::vector<std::string>& words, const char* input, std::string* sink,
                    const char* cpu) {
  const int master = posix_openpt(O_RDWR | O_NOCTTY);
  if (master < 0 || grantpt(master) != 0 || unlockpt(master) != 0) die("pty");
  const char* const slave_name = ptsname(master);
  const pid_t pid = fork();
  if (pid < 0) die("fork");
  if (pid == 0) {
    setsid();
    const int slave = open(slave_name, O_RDWR);
    const int in = open(input, O_RDONLY);
    if (slave < 0 || in < 0) _exit(126);
    winsize size{};
    size.ws_row = 25;
    size.ws_col = 80;
    ioctl(slave, TIOCSWINSZ, &size);
    ioctl(slave, TIOCSCTTY, 0);
    dup2(in, 0);
    dup2(slave, 1);
    dup2(slave, 2);
    close(master);
    std::vector<char*> argv;
    std::vector<std::string> all = {"taskset", "-c", cpu};
    all.insert(all.end(), words.begin(), words.end());
    for (std::string& w : all) argv.push_back(w.data());
    argv.push_back(nullptr);
    execvp(argv[0], argv.data());
    _exit(127);
  }
  char buffer[65536];
  for (;;) {
    const long n = read(master, buffer, sizeof buffer);
    if (n <= 0) break;  // EIO once the command has closed the terminal
    if (sink != nullptr) sink->append(buffer, static_cast<std::size_t>(n));
  }
  int status = 0;
  rusage usage{};
  if (wait4(pid, &status, 0, &usage) != pid) die("wait4");
  close(master);
  Run r;
  r.cpu_seconds = seconds_of(usage.ru_utime) + seconds_of(usage.ru_stime);
  r.peak_kib = usage.ru_maxrss;
  return r;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 5) {
    std::fprintf(stderr, "usage: terminal_cpu RUNS CPU INPUT COMMAND...\n");
    return 2;
  }
  const int runs = std::atoi(argv[1]);
  const char* const cpu = argv[2];
  const char* const input = argv[3];
  const std::vector<std::string> command(argv + 4, argv + argc);
  std::string bytes;
  std::vector<Run> command_runs = {run_on_terminal(command, input, &bytes, cpu)};
  const std::string copy = "/tmp/terminal_cpu.bytes";
  FILE* out = std::fopen(copy.c_str(), "wb");
  if (out == nullptr || std::fwrite(bytes.data(), 1, bytes.size(), out) != bytes.size()) {
    die(copy.c_str());
  }
  std::fclose(out);
  std::vector<Run> cat_runs, piped_runs;
  for (int round = 0; round < runs; ++round) {
    command_runs.push_back(run_on_terminal(command, input, nullptr, cpu));
    cat_runs.push_back(run_on_terminal({"cat", copy}, input, nullptr, cpu));
    piped_runs.push_back(run_piped(command, input, cpu));
  }
  const Run c = median(command_runs);
  const Run k = median(cat_runs);
  const Run p = median(piped_runs);
  std::printf("%zu bytes on the terminal; cpu: command %.3f s, cat %.3f s, difference %.3f s\n",
              bytes.size(), c.cpu_seconds, k.cpu_seconds, c.cpu_seconds - k.cpu_seconds);
  std::printf("command piped %.3f s cpu; difference / piped %.2f\n", p.cpu_seconds,
              (c.cpu_seconds - k.cpu_seconds) / p.cpu_seconds);
  std::remove(copy.c_str());
  return 0;
}
