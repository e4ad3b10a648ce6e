// The built program printing to a printer node that is a terminal: a pseudo-terminal, at its
// default settings (whose output processing turns LF into CR LF), stands at /dev/lp0 in a
// mount namespace of the program's own, so that no printer of the machine is touched. The job
// must be the report's own bytes, and the terminal must have its settings back afterwards.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

#include "tests/program_wait.h"

namespace {

namespace fs = std::filesystem;

std::string read_file(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// Exit status of the namespace script when the namespace cannot be made as it needs.
constexpr int kNoNamespace = 77;

// In the new mount namespace: /dev becomes a folder of its own that holds /dev/null and, at
// /dev/lp0, the pseudo-terminal; then the program runs.
constexpr char kScript[] =
    "mount --make-rprivate / && mkdir -p \"$VX_DIR/host-dev\" &&"
    " mount --rbind /dev \"$VX_DIR/host-dev\" && mount -t tmpfs tmpfs /dev &&"
    " touch /dev/null /dev/lp0 && mount --bind \"$VX_DIR/host-dev/null\" /dev/null &&"
    " mount --bind \"$VX_DIR/host-dev/${VX_SLAVE#/dev/}\" /dev/lp0 || exit 77\n"
    "exec \"$VX_PROGRAM\"\n";

class PrinterNodeRun : public ::testing::Test {
 protected:
  void SetUp() override {
    if (std::system("unshare -m true >/dev/null 2>&1") != 0) {
      GTEST_SKIP() << "no mount namespace can be made here (unshare -m needs privileges)";
    }
    char pattern[] = "/tmp/vxXXXXXX";
    ASSERT_NE(::mkdtemp(pattern), nullptr);
    dir_ = pattern;
    fs::copy_file(fs::path(VELDORAX_SOURCE_DIR) / "examples" / "CALLS.LOG", dir_ / "CALLS.LOG");
    master_ = ::posix_openpt(O_RDWR | O_NOCTTY);
    ASSERT_GE(master_, 0);
    ASSERT_EQ(::grantpt(master_), 0);
    ASSERT_EQ(::unlockpt(master_), 0);
    slave_ = ::ptsname(master_);
    // One end kept open, so the terminal does not hang up when the program closes it.
    keeper_ = ::open(slave_.c_str(), O_RDWR | O_NOCTTY);
    ASSERT_GE(keeper_, 0);
  }
  void TearDown() override {
    if (keeper_ >= 0) ::close(keeper_);
    if (master_ >= 0) ::close(master_);
    if (!dir_.empty()) fs::remove_all(dir_);
  }

  // Runs the program in the work folder with `answers` as its standard input, in a mount
  // namespace of its own when `in_namespace` is set; the exit status.
  int run(const std::string& answers, bool in_namespace) {
    std::ofstream(dir_ / "answers", std::ios::binary) << answers;
    const pid_t pid = ::fork();
    if (pid == 0) {
      const int in = ::open((dir_ / "answers").c_str(), O_RDONLY);
      const int out = ::open((dir_ / "screen.out").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
      if (in < 0 || out < 0 || ::chdir(dir_.c_str()) != 0) ::_exit(126);
      ::dup2(in, 0);
      ::dup2(out, 1);
      ::dup2(out, 2);
      ::setenv("VX_DIR", dir_.c_str(), 1);
      ::setenv("VX_SLAVE", slave_.c_str(), 1);
      ::setenv("VX_PROGRAM", VELDORAX_PROGRAM, 1);
      if (in_namespace) {
        ::execlp("unshare", "unshare", "-m", "sh", "-c", kScript, static_cast<char*>(nullptr));
      } else {
        ::execl(VELDORAX_PROGRAM, "veldorax", static_cast<char*>(nullptr));
      }
      ::_exit(127);
    }
    int status = 0;
    if (!vx::wait_with_limit(pid, std::chrono::seconds(60), &status)) return -1;
    return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
  }

  // What the pseudo-terminal's other end got: all that is waiting, then what else comes within
  // a moment.
  std::string printed() {
    std::string all;
    char buffer[4096];
    for (;;) {
      pollfd p{master_, POLLIN, 0};
      if (::poll(&p, 1, 200) <= 0) break;
      const ssize_t n = ::read(master_, buffer, sizeof buffer);
      if (n <= 0) break;
      all.append(buffer, static_cast<std::size_t>(n));
    }
    return all;
  }

  fs::path dir_;
  int master_ = -1;
  int keeper_ = -1;
  std::string slave_;
};

TEST_F(PrinterNodeRun, JobOnATerminalIsTheReportsBytes) {
  struct termios before {};
  ASSERT_EQ(::tcgetattr(keeper_, &before), 0);
  ASSERT_NE(before.c_oflag & OPOST, 0u) << "the terminal starts with its output processing";

  ASSERT_EQ(run("CALLS.LOG\nREPORT.TXT\n", false), 0);
  const std::string report = read_file(dir_ / "REPORT.TXT");
  ASSERT_GT(report.size(), 1000u);

  const int status = run("CALLS.LOG\nLPT1:\n", true);
  if (status == kNoNamespace) {
    GTEST_SKIP() << "the mount namespace could not bind a terminal at /dev/lp0: "
                 << read_file(dir_ / "screen.out");
  }
  ASSERT_EQ(status, 0) << read_file(dir_ / "screen.out");
  EXPECT_EQ(printed(), report);
  struct termios after {};
  ASSERT_EQ(::tcgetattr(keeper_, &after), 0);
  EXPECT_EQ(after.c_oflag, before.c_oflag);
}

}  // namespace
