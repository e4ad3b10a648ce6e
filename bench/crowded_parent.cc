// Times a whole run of the program in a folder whose parent holds many entries (100,000 by
// default, all with long names, so that every one of them gets an alias) against the same run
// in a folder whose parent holds nothing else: the cost of working out the DOS names of the
// directories on the way to the working directory. The target is at most 10 times as long.
// Two folders are timed: "bills", whose 8.3 name needs no listing of the parent, and "Long
// Folder Name", whose alias needs the parent listed once (the kernel's part of that listing
// alone is some 40 ms for 100,000 entries on ext4).
//
//   crowded_parent PROGRAM [ENTRIES] [RUNS [OTHER_PROGRAM]]
//
// Each round runs the two side by side: a three-call log, the names from a pipe, the screen to
// /dev/null; with OTHER_PROGRAM (another build, say the one before a change) its run under the
// crowded parent too. It prints the median wall and CPU times (user and system), the peak resident
// memory of each, and the ratios. The directories are made under $TMPDIR (or /tmp) and removed
// at the end.
#include <dirent.h>
#include <fcntl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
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

void write_file(const std::string& path, const std::string& bytes) {
  const int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  if (fd < 0 || write(fd, bytes.data(), bytes.size()) != static_cast<ssize_t>(bytes.size())) {
    die(path);
  }
  close(fd);
}

// One long-distance call of the log.
std::string call(const char* board, const char* number, const char* elapsed) {
  std::string connect = "19:42:07  04-15-91  Connected 2400";
  connect.resize(38, ' ');
  std::string dialled = "19:42:09  04-15-91  Phone number";
  dialled.resize(38, ' ');
  return connect + board + "\r\n" + dialled + number + "\r\n" +
         "19:57:30  04-15-91  Elapsed time online " + elapsed + "\r\n";
}

const char* const kFolders[] = {"bills", "Long Folder Name"};

// A parent directory with `entries` empty files beside the folders, each holding the log.
std::string make_parent(const std::string& root, const char* name, int entries) {
  const std::string parent = root + "/" + name;
  if (mkdir(parent.c_str(), 0755) != 0) die(parent);
  for (const char* folder : kFolders) {
    if (mkdir((parent + "/" + folder).c_str(), 0755) != 0) die(parent + "/" + folder);
  }
  const int fd = open(parent.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) die(parent);
  for (int i = 0; i < entries; ++i) {
    char entry[64];
    std::snprintf(entry, sizeof entry, "long entry name %06d.text", i);
    const int e = openat(fd, entry, O_WRONLY | O_CREAT | O_CLOEXEC, 0644);
    if (e < 0) die(entry);
    close(e);
  }
  close(fd);
  for (const char* folder : kFolders) {
    write_file(parent + "/" + folder + "/CALLS.LOG",
               call("FIRST BOARD", "1-212-555-0101", "00:19:59") +
                   call("SECOND BOARD", "1-313-555-0102", "00:20:00") +
                   call("THIRD BOARD", "1-414-555-0103", "00:23:01"));
  }
  return parent;
}

void remove_tree(const std::string& path) {
  DIR* dir = opendir(path.c_str());
  if (dir != nullptr) {
    while (const dirent* e = readdir(dir)) {
      const std::string name = e->d_name;
      if (name == "." || name == "..") continue;
      const std::string child = path + "/" + name;
      if (e->d_type == DT_DIR) {
        remove_tree(child);
      } else {
        unlink(child.c_str());
      }
    }
    closedir(dir);
  }
  rmdir(path.c_str());
}

Run run_in(const std::string& program, const std::string& directory, int null_fd) {
  int in[2];
  if (pipe(in) != 0) die("pipe");
  const auto start = std::chrono::steady_clock::now();
  const pid_t pid = fork();
  if (pid < 0) die("fork");
  if (pid == 0) {
    if (chdir(directory.c_str()) != 0) _exit(126);
    dup2(in[0], 0);
    dup2(null_fd, 1);
    dup2(null_fd, 2);
    close(in[0]);
    close(in[1]);
    execl(program.c_str(), "veldorax", static_cast<char*>(nullptr));
    _exit(127);
  }
  close(in[0]);
  const std::string answers = "CALLS.LOG\rBILL.TXT\r";
  if (write(in[1], answers.data(), answers.size()) != static_cast<ssize_t>(answers.size())) {
    die("write");
  }
  close(in[1]);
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
  if (argc < 2 || argc > 5) {
    std::fprintf(stderr, "usage: crowded_parent PROGRAM [ENTRIES] [RUNS [OTHER_PROGRAM]]\n");
    return 2;
  }
  char program[4096];
  if (realpath(argv[1], program) == nullptr) die(argv[1]);
  const int entries = argc >= 3 ? std::max(0, std::atoi(argv[2])) : 100000;
  const int runs = argc >= 4 ? std::max(1, std::atoi(argv[3])) : 11;
  char other[4096] = {};
  if (argc == 5 && realpath(argv[4], other) == nullptr) die(argv[4]);
  const char* tmp = std::getenv("TMPDIR");
  std::string pattern = std::string(tmp != nullptr && *tmp != '\0' ? tmp : "/tmp") + "/vxcpXXXXXX";
  if (mkdtemp(pattern.data()) == nullptr) die("mkdtemp");
  const std::string root = pattern;
  const std::string crowded = make_parent(root, "crowded", entries);
  const std::string empty = make_parent(root, "empty", 0);
  const int null_fd = open("/dev/null", O_WRONLY | O_CLOEXEC);
  if (null_fd < 0) die("/dev/null");

  std::printf("three-call run, median of %d runs          wall        cpu     peak\n", runs);
  for (const char* folder : kFolders) {
    const std::string in_crowded = crowded + "/" + folder;
    const std::string in_empty = empty + "/" + folder;
    std::vector<Run> crowded_runs, empty_runs, other_runs;
    run_in(program, in_crowded, null_fd);  // the directory's blocks in the cache for every round
    for (int i = 0; i < runs; ++i) {
      crowded_runs.push_back(run_in(program, in_crowded, null_fd));
      empty_runs.push_back(run_in(program, in_empty, null_fd));
      if (other[0] != '\0') other_runs.push_back(run_in(other, in_crowded, null_fd));
    }
    const Run c = median(crowded_runs), e = median(empty_runs);
    auto show = [](const std::string& what, const Run& r) {
      std::printf("%-40s %8.4f s %8.4f s %7.2f MiB\n", what.c_str(), r.seconds, r.cpu_seconds,
                  static_cast<double>(r.peak_kib) / 1024.0);
    };
    show(std::string("\"") + folder + "\", parent of " + std::to_string(entries) + " entries", c);
    show(std::string("\"") + folder + "\", parent of the folders alone", e);
    std::printf("%-40s %8.2f   %8.2f     (target at most 10)\n", "  ratio", c.seconds / e.seconds,
                c.cpu_seconds / e.cpu_seconds);
    if (!other_runs.empty()) {
      const Run o = median(other_runs);
      show(std::string("  other program, parent of ") + std::to_string(entries), o);
      std::printf("%-40s %8.2f   %8.2f\n", "  ratio program/other", c.seconds / o.seconds,
                  c.cpu_seconds / o.cpu_seconds);
    }
  }
  remove_tree(root);
  return 0;
}
