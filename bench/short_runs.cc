// Times short runs of several commands side by side, as a small log's run is judged: each
// round starts every command once, with standard input from a file and standard output and
// error to /dev/null, and the medians of the wall time and of the processor time (user and
// system) of each are printed, with the ratio of each to the first command.
//
//   short_runs RUNS INPUT COMMAND...
//
// A command is one argument whose words (split at blanks) are the program and its arguments,
// started without a shell, so that only its own start-up is timed. A run whose status is not
// 0 stops the benchmark with a message.
#include <fcntl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <sstream>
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

std::vector<std::string> words_of(const char* command) {
  std::istringstream in(command);
  std::vector<std::string> words;
  for (std::string w; in >> w;) words.push_back(w);
  return words;
}

Run run_once(const std::vector<std::string>& words, const char* input) {
  std::vector<char*> argv;
  for (const std::string& w : words) argv.push_back(const_cast<char*>(w.c_str()));
  argv.push_back(nullptr);
  const auto start = std::chrono::steady_clock::now();
  const pid_t pid = fork();
  if (pid < 0) die("fork");
  if (pid == 0) {
    const int in = open(input, O_RDONLY);
    const int out = open("/dev/null", O_WRONLY);
    if (in < 0 || out < 0) _exit(126);
    dup2(in, 0);
    dup2(out, 1);
    dup2(out, 2);
    execvp(argv[0], argv.data());
    _exit(127);
  }
  int status = 0;
  rusage usage{};
  if (wait4(pid, &status, 0, &usage) != pid) die("wait4");
  const auto end = std::chrono::steady_clock::now();
  if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) {
    std::fprintf(stderr, "short_runs: %s ended with status %d\n", words[0].c_str(), status);
    std::exit(1);
  }
  Run r;
  r.seconds = std::chrono::duration<double>(end - start).count();
  r.cpu_seconds = seconds_of(usage.ru_utime) + seconds_of(usage.ru_stime);
  r.peak_kib = usage.ru_maxrss;
  return r;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 4) {
    std::fprintf(stderr, "usage: short_runs RUNS INPUT COMMAND...\n");
    return 2;
  }
  const int runs = std::atoi(argv[1]);
  const char* const input = argv[2];
  std::vector<std::vector<std::string>> commands;
  for (int i = 3; i < argc; ++i) commands.push_back(words_of(argv[i]));
  std::vector<std::vector<Run>> timed(commands.size());
  for (int round = 0; round < runs; ++round) {
    for (std::size_t c = 0; c < commands.size(); ++c) {
      timed[c].push_back(run_once(commands[c], input));
    }
  }
  std::vector<Run> medians;
  for (const auto& t : timed) medians.push_back(median(t));
  for (std::size_t c = 0; c < commands.size(); ++c) {
    std::printf("%8.3f ms wall (%.2fx)  %8.3f ms cpu (%.2fx)  %6ld KiB  %s\n",
                medians[c].seconds * 1e3, medians[c].seconds / medians[0].seconds,
                medians[c].cpu_seconds * 1e3, medians[c].cpu_seconds / medians[0].cpu_seconds,
                medians[c].peak_kib, argv[3 + c]);
  }
  return 0;
}
