// Times a whole run of the program in a deep folder, username/projects/contacts/invoices/
// journals (five folders of 8 small letters, whose DOS names must be worked out on the way),
// against the same run in a short folder beside it: the cost of start-up in a deep folder.
// The target is at most 1.15 times as long.
//
//   deep_folder PROGRAM [RUNS [OTHER_PROGRAM]]
//
// Each round runs them side by side (and OTHER_PROGRAM, another build, in both folders too):
// a three-call log and the report named on the command line, standard input /dev/null, the
// screen to /dev/null. It prints the median wall and CPU times (user and system) and the
// ratios. The folders are made under $TMPDIR (or /tmp) and removed at the end.
#include <fcntl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "bench/timed_run.h"

namespace {

using vx::bench::median;
using vx::bench::Run;
using vx::bench::seconds_of;

[[noreturn]] void die(const std::string& what) {
  std::perror(what.c_str());
  std::exit(1);
}

const char kLog[] =
    "19:42:07  04-15-91  Connected 2400    FIRST BOARD\r\n"
    "19:42:09  04-15-91  Phone number      1-212-555-0101\r\n"
    "19:57:30  04-15-91  Elapsed time online 00:19:59\r\n"
    "20:42:07  04-15-91  Connected 2400    SECOND BOARD\r\n"
    "20:42:09  04-15-91  Phone number      1-313-555-0102\r\n"
    "20:57:30  04-15-91  Elapsed time online 00:20:00\r\n"
    "21:42:07  04-15-91  Connected 2400    THIRD BOARD\r\n"
    "21:42:09  04-15-91  Phone number      1-414-555-0103\r\n"
    "21:57:30  04-15-91  Elapsed time online 00:23:01\r\n";

// Makes the folders `names` one inside the other below an existing `root`, and the log in
// the last one.
std::string make_folder(const std::string& root, const std::vector<std::string>& names) {
  std::string folder = root;
  for (const std::string& name : names) {
    folder.append("/").append(name);
    if (mkdir(folder.c_str(), 0755) != 0) die(folder);
  }
  const std::string log = folder + "/CALLS.LOG";
  const int fd = open(log.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  if (fd < 0 || write(fd, kLog, sizeof kLog - 1) != static_cast<ssize_t>(sizeof kLog - 1)) {
    die(log);
  }
  close(fd);
  return folder;
}

Run run_in(const std::string& program, const std::string& directory, int null_fd) {
  const auto start = std::chrono::steady_clock::now();
  const pid_t pid = fork();
  if (pid < 0) die("fork");
  if (pid == 0) {
    if (chdir(directory.c_str()) != 0) _exit(126);
    dup2(null_fd, 0);
    dup2(null_fd, 1);
    dup2(null_fd, 2);
    execl(program.c_str(), "veldorax", "CALLS.LOG", "BILL.TXT", static_cast<char*>(nullptr));
    _exit(127);
  }
  int status = 0;
  rusage usage{};
  while (wait4(pid, &status, 0, &usage) < 0) {
    if (errno != EINTR) die("wait4");
  }
  const auto end = std::chrono::steady_clock::now();
  if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) {
    std::fprintf(stderr, "the run in %s ended with status %d\n", directory.c_str(), status);
    std::exit(1);
  }
  return {std::chrono::duration<double>(end - start).count(),
          seconds_of(usage.ru_utime) + seconds_of(usage.ru_stime), usage.ru_maxrss};
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2 || argc > 4) {
    std::fprintf(stderr, "usage: deep_folder PROGRAM [RUNS [OTHER_PROGRAM]]\n");
    return 2;
  }
  std::vector<std::string> programs;
  for (const int i : {1, 3}) {
    if (i >= argc) continue;
    char path[4096];
    if (realpath(argv[i], path) == nullptr) die(argv[i]);
    programs.push_back(path);
  }
  const int runs = argc >= 3 ? std::max(1, std::atoi(argv[2])) : 101;
  const char* tmp = std::getenv("TMPDIR");
  std::string pattern = std::string(tmp != nullptr && *tmp != '\0' ? tmp : "/tmp") + "/vxdfXXXXXX";
  if (mkdtemp(pattern.data()) == nullptr) die("mkdtemp");
  const std::string root = pattern;
  const std::string deep =
      make_folder(root, {"username", "projects", "contacts", "invoices", "journals"});
  const std::string shallow = make_folder(root, {"short"});
  const int null_fd = open("/dev/null", O_RDWR | O_CLOEXEC);
  if (null_fd < 0) die("/dev/null");

  std::vector<std::vector<Run>> deep_runs(programs.size()), short_runs(programs.size());
  for (int i = 0; i < runs; ++i) {
    for (std::size_t p = 0; p < programs.size(); ++p) {
      deep_runs[p].push_back(run_in(programs[p], deep, null_fd));
      short_runs[p].push_back(run_in(programs[p], shallow, null_fd));
    }
  }
  std::printf("three-call run, median of %d runs                 wall        cpu\n", runs);
  for (std::size_t p = 0; p < programs.size(); ++p) {
    const Run d = median(deep_runs[p]), s = median(short_runs[p]);
    const char* which = p == 0 ? "program" : "other program";
    std::printf("%-13s in username/.../journals   %8.5f s %8.5f s\n", which, d.seconds,
                d.cpu_seconds);
    std::printf("%-13s in a short folder          %8.5f s %8.5f s\n", which, s.seconds,
                s.cpu_seconds);
    std::printf(
        "  ratio deep/short                        %8.2f   %8.2f     (target at most 1.15)\n",
        d.seconds / s.seconds, d.cpu_seconds / s.cpu_seconds);
  }
  for (const std::string& path :
       {deep + "/BILL.TXT", deep + "/CALLS.LOG", shallow + "/BILL.TXT", shallow + "/CALLS.LOG"}) {
    unlink(path.c_str());
  }
  for (std::string folder = deep; folder != root; folder = folder.substr(0, folder.rfind('/'))) {
    rmdir(folder.c_str());
  }
  rmdir(shallow.c_str());
  rmdir(root.c_str());
  return 0;
}
