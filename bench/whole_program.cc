// Times the whole program on a call log, as a user runs it, against floors of our own: a
// reader that reads the same file in 512-byte blocks and counts its line ends; the same reader
// writing a file of the report's size in 512-byte blocks too; and the physical floor, what the
// machine must do at least: the log read in 512 KiB blocks with every byte looked at, and the
// report's and the screen's bytes written in 512 KiB blocks (the report to a file, the screen
// to standard output, /dev/null as the program's).
//
//   whole_program PROGRAM LOG [RUNS [OTHER_PROGRAM]]
//
// Each round runs, side by side, the floors, the program with standard input and output
// redirected (names from a pipe, the screen to /dev/null, the report to a file), and the
// program with standard output a pseudo-terminal of 80 x 25 that this process drains; with
// OTHER_PROGRAM (another build, say the one before a change) that one too, piped. It prints
// the medians, MB/s and lines/s, the peak resident memory of each program run, and the ratios
// program / floors and terminal / pipe; the median CPU time (user and system) of each beside
// them, which a busy machine disturbs less than the wall time. Pin it to one processor
// (taskset -c N) to compare builds.
//
// Every program run is checked: one whose status is not 0, or whose report does not end
// with the form feed line (a failure ends the run early, with status 0), stops the
// benchmark with a message, so that no failed run is timed. The log's name must be a DOS
// name (8.3), as the program asks.
#include <fcntl.h>
#include <sys/ioctl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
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

// The floors themselves: reads of `block` bytes, every byte looked at; with `out`, also
// `out_size` bytes written to that file and `screen_size` to standard output, in blocks of
// the same size, one of each after every read while they last.
int floor_child(const char* path, std::size_t block, const char* out = nullptr,
                long long out_size = 0, long long screen_size = 0) {
  const int fd = open(path, O_RDONLY);
  if (fd < 0) die(path);
  int out_fd = -1;
  if (out != nullptr) {
    out_fd = open(out, O_WRONLY | O_CREAT | O_TRUNC, 0644);
    if (out_fd < 0) die(out);
  }
  std::vector<char> buffer(block);
  char* const bytes = buffer.data();
  unsigned long long line_ends = 0;
  long long left = out_size, screen_left = screen_size;
  const auto put = [&](int to, long long& rest) {
    if (rest <= 0) return;
    const ssize_t w =
        write(to, bytes,
              static_cast<std::size_t>(std::min<long long>(static_cast<long long>(block), rest)));
    if (w < 0 && errno != EINTR) die("write");
    if (w > 0) rest -= w;
  };
  for (;;) {
    const ssize_t n = read(fd, bytes, block);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) die("read");
    if (n == 0) break;
    for (ssize_t i = 0; i < n; ++i) line_ends += bytes[i] == '\r';
    put(out_fd, left);
    put(1, screen_left);
  }
  while (left > 0 || screen_left > 0) {  // a report or a screen larger than the log
    put(out_fd, left);
    put(1, screen_left);
  }
  if (out_fd >= 0) close(out_fd);
  if (out == nullptr) std::printf("%llu\n", line_ends);
  return 0;
}

std::string directory_of(const std::string& path) {
  const auto slash = path.rfind('/');
  return slash == std::string::npos ? "." : path.substr(0, slash);
}

std::string name_of(const std::string& path) {
  const auto slash = path.rfind('/');
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

void write_all(int fd, const std::string& bytes) {
  std::size_t done = 0;
  while (done < bytes.size()) {
    const ssize_t n = write(fd, bytes.data() + done, bytes.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) die("write");
    done += static_cast<std::size_t>(n);
  }
}

// Runs argv with the given directory, standard input fed from `input`, standard output to
// `out_fd` (or a new pseudo-terminal when out_fd < 0, drained here until the program ends).
Run run_child(const std::vector<std::string>& args, const std::string& dir,
              const std::string& input, int out_fd) {
  int in_pipe[2];
  if (pipe(in_pipe) != 0) die("pipe");
  int master = -1;
  std::string slave_name;
  if (out_fd < 0) {
    master = posix_openpt(O_RDWR | O_NOCTTY);
    if (master < 0 || grantpt(master) != 0 || unlockpt(master) != 0) die("pty");
    slave_name = ptsname(master);
    winsize ws{};
    ws.ws_row = 25;
    ws.ws_col = 80;
    ioctl(master, TIOCSWINSZ, &ws);
  }
  const auto start = std::chrono::steady_clock::now();
  const pid_t pid = fork();
  if (pid < 0) die("fork");
  if (pid == 0) {
    if (chdir(dir.c_str()) != 0) _exit(126);
    dup2(in_pipe[0], 0);
    close(in_pipe[0]);
    close(in_pipe[1]);
    if (master >= 0) {
      setsid();
      const int slave = open(slave_name.c_str(), O_RDWR);
      if (slave < 0) _exit(126);
      ioctl(slave, TIOCSCTTY, 0);
      dup2(slave, 1);
      dup2(slave, 2);
      if (slave > 2) close(slave);
      close(master);
    } else {
      dup2(out_fd, 1);
      dup2(out_fd, 2);
    }
    std::vector<char*> argv;
    for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    execv(argv[0], argv.data());
    _exit(127);
  }
  close(in_pipe[0]);
  write_all(in_pipe[1], input);
  close(in_pipe[1]);
  if (master >= 0) {
    char buffer[65536];
    for (;;) {
      const ssize_t n = read(master, buffer, sizeof buffer);
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) break;  // EIO once the program has closed the terminal
    }
  }
  int status = 0;
  rusage usage{};
  while (wait4(pid, &status, 0, &usage) < 0) {
    if (errno != EINTR) die("wait4");
  }
  const auto end = std::chrono::steady_clock::now();
  if (master >= 0) close(master);
  if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) {
    std::fprintf(stderr, "whole_program: %s ended with status %d; the benchmark stops\n",
                 args[0].c_str(), status);
    std::exit(1);
  }
  return {std::chrono::duration<double>(end - start).count(),
          seconds_of(usage.ru_utime) + seconds_of(usage.ru_stime), usage.ru_maxrss};
}

// The size of a report that ends with the form feed line, as every whole run writes it;
// otherwise the benchmark stops with a message. The report is removed for the next run.
long long checked_report(const std::string& program, const std::string& report) {
  std::string tail;
  long long size = -1;
  if (FILE* f = std::fopen(report.c_str(), "rb")) {
    if (std::fseek(f, 0, SEEK_END) == 0) size = std::ftell(f);
    if (size >= 3 && std::fseek(f, -3, SEEK_END) == 0) {
      char last[3];
      if (std::fread(last, 1, 3, f) == 3) tail.assign(last, 3);
    }
    std::fclose(f);
  }
  if (tail != "\f\r\n") {
    std::fprintf(stderr,
                 "whole_program: the run of %s failed: %s %s; the benchmark stops (a failure "
                 "ends a run early: is the log's name an 8.3 name?)\n",
                 program.c_str(), report.c_str(),
                 size < 0 ? "was not written" : "does not end with the form feed");
    std::exit(1);
  }
  std::remove(report.c_str());
  return size;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc == 3 && std::strcmp(argv[1], "--floor") == 0) return floor_child(argv[2], 512);
  if (argc == 5 && std::strcmp(argv[1], "--floor") == 0) {
    return floor_child(argv[2], 512, argv[3], std::atoll(argv[4]));
  }
  if (argc == 6 && std::strcmp(argv[1], "--physical-floor") == 0) {
    return floor_child(argv[2], 512 * 1024, argv[3], std::atoll(argv[4]), std::atoll(argv[5]));
  }
  if (argc < 3 || argc > 5) {
    std::fprintf(stderr, "usage: whole_program PROGRAM LOG [RUNS [OTHER_PROGRAM]]\n");
    return 2;
  }
  char self[4096];
  const ssize_t len = readlink("/proc/self/exe", self, sizeof self - 1);
  if (len <= 0) die("readlink");
  self[len] = '\0';
  char program[4096];
  char log[4096];
  if (realpath(argv[1], program) == nullptr) die(argv[1]);
  if (realpath(argv[2], log) == nullptr) die(argv[2]);
  const int runs = argc >= 4 ? std::max(1, std::atoi(argv[3])) : 5;
  char other[4096] = {};
  if (argc == 5 && realpath(argv[4], other) == nullptr) die(argv[4]);

  struct stat st {};
  if (stat(log, &st) != 0) die("stat");
  const double megabytes = static_cast<double>(st.st_size) / 1e6;
  const std::string dir = directory_of(log);
  const std::string input = name_of(log) + "\rBENCH.RPT\r";
  const std::string report = dir + "/BENCH.RPT";
  const std::string floor_out = dir + "/FLOOR.OUT";
  const int null_fd = open("/dev/null", O_WRONLY);
  if (null_fd < 0) die("/dev/null");

  // The floor prints its count of line ends, which gives lines/s.
  unsigned long long lines = 0;
  {
    int p[2];
    if (pipe(p) != 0) die("pipe");
    if (fork() == 0) {
      dup2(p[1], 1);
      execl(self, self, "--floor", log, static_cast<char*>(nullptr));
      _exit(127);
    }
    close(p[1]);
    char digits[64] = {};
    const ssize_t n = read(p[0], digits, sizeof digits - 1);
    close(p[0]);
    wait(nullptr);
    if (n > 0) lines = std::strtoull(digits, nullptr, 10);
  }

  // A first run, untimed, checks the program and gives the sizes of the report and the screen.
  std::remove(report.c_str());
  const std::string screen = dir + "/SCREEN.OUT";
  const int screen_fd = open(screen.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  if (screen_fd < 0) die(screen.c_str());
  run_child({program}, dir, input, screen_fd);
  struct stat screen_st {};
  if (fstat(screen_fd, &screen_st) != 0) die("fstat");
  close(screen_fd);
  std::remove(screen.c_str());
  const long long report_size = checked_report(program, report);
  const std::string size_arg = std::to_string(report_size);
  const std::string screen_arg = std::to_string(screen_st.st_size);

  std::vector<Run> floor_runs, write_floor_runs, physical_runs, pipe_runs, pty_runs, other_runs;
  for (int i = 0; i < runs; ++i) {
    floor_runs.push_back(run_child({self, "--floor", log}, dir, "", null_fd));
    write_floor_runs.push_back(
        run_child({self, "--floor", log, floor_out, size_arg}, dir, "", null_fd));
    std::remove(floor_out.c_str());
    physical_runs.push_back(run_child(
        {self, "--physical-floor", log, floor_out, size_arg, screen_arg}, dir, "", null_fd));
    std::remove(floor_out.c_str());
    pipe_runs.push_back(run_child({program}, dir, input, null_fd));
    checked_report(program, report);
    pty_runs.push_back(run_child({program}, dir, input, -1));
    checked_report(program, report);
    if (other[0] != '\0') {
      other_runs.push_back(run_child({other}, dir, input, null_fd));
      checked_report(other, report);
    }
  }
  const Run f = median(floor_runs), w = median(write_floor_runs), x = median(physical_runs),
            p = median(pipe_runs), t = median(pty_runs);
  auto show = [&](const char* what, const Run& r) {
    std::printf("%-24s %8.3f s %9.1f MB/s %12.0f lines/s %8.2f MiB peak %8.3f s cpu\n", what,
                r.seconds, megabytes / r.seconds, static_cast<double>(lines) / r.seconds,
                static_cast<double>(r.peak_kib) / 1024.0, r.cpu_seconds);
  };
  std::printf("log %s: %.1f MB, %llu lines, report %.1f MB, screen %.1f MB, median of %d runs\n",
              log, megabytes, lines, static_cast<double>(report_size) / 1e6,
              static_cast<double>(screen_st.st_size) / 1e6, runs);
  show("floor (512-byte reads)", f);
  show("floor, read and write", w);
  show("physical floor (512 KiB)", x);
  show("program, piped", p);
  show("program, terminal", t);
  if (!other_runs.empty()) show("other program, piped", median(other_runs));
  std::printf("ratio program/floor     %6.2f read, %.2f read and write, %.2f physical\n",
              p.seconds / f.seconds, p.seconds / w.seconds, p.seconds / x.seconds);
  std::printf("ratio terminal/pipe     %6.2f\n", t.seconds / p.seconds);
  if (!other_runs.empty()) {
    const Run o = median(other_runs);
    std::printf("ratio program/other     %6.2f, cpu %.2f\n", p.seconds / o.seconds,
                p.cpu_seconds / o.cpu_seconds);
    std::printf("ratio other/floor       %6.2f physical, cpu %.2f\n", o.seconds / x.seconds,
                o.cpu_seconds / x.cpu_seconds);
  }
  std::printf(
      "cpu ratios              %6.2f program/floor, %.2f read and write, %.2f physical, %.2f "
      "terminal/pipe\n",
      p.cpu_seconds / f.cpu_seconds, p.cpu_seconds / w.cpu_seconds, p.cpu_seconds / x.cpu_seconds,
      t.cpu_seconds / p.cpu_seconds);
  return 0;
}
