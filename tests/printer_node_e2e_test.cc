// The built program printing to a printer node that is a terminal: a pseudo-terminal, at its
// default settings (whose output processing turns LF into CR LF), stands at /dev/lp0 in a
// mount namespace of the program's own, so that no printer of the machine is touched. The job
// must be the report's own bytes, and the terminal must have its settings back afterwards.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <stdlib.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <filesystem>
#include <string>

#include "testing/program_run.h"

namespace {

namespace fs = std::filesystem;
using vx::read_file;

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
    unshare_ = vx::find_program("unshare");
    if (unshare_.empty()) GTEST_SKIP() << "no unshare here";
    {
      vx::Launch probe;
      probe.program = unshare_;
      probe.arguments = {"-m", "true"};
      vx::Run run(probe);
      ASSERT_TRUE(run.wait_for_exit());
      if (!run.exited_zero()) {
        GTEST_SKIP() << "no mount namespace can be made here (unshare -m needs privileges)";
      }
    }
    char pattern[] = "/tmp/vxXXXXXX";
    ASSERT_NE(::mkdtemp(pattern), nullptr);
    dir_ = pattern;
    fs::copy_file(fs::path(VELDORAX_SOURCE_DIR) / "examples" / "CALLS.LOG", dir_ / "CALLS.LOG");
    master_ = ::posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
    ASSERT_GE(master_, 0);
    ASSERT_EQ(::grantpt(master_), 0);
    ASSERT_EQ(::unlockpt(master_), 0);
    slave_ = ::ptsname(master_);
    // One end kept open, so the terminal does not hang up when the program closes it.
    keeper_ = ::open(slave_.c_str(), O_RDWR | O_NOCTTY | O_CLOEXEC);
    ASSERT_GE(keeper_, 0);
  }
  void TearDown() override {
    if (keeper_ >= 0) ::close(keeper_);
    if (master_ >= 0) ::close(master_);
    if (!dir_.empty()) fs::remove_all(dir_);
  }

  // Runs the program in the work folder with `answers` as its standard input, in a mount
  // namespace of its own when `in_namespace` is set, to its end; the exit status (128 and the
  // signal's number when a signal ended it, -1 when it had to be killed). What it wrote on
  // standard output and error is kept in screen_.
  int run(const std::string& answers, bool in_namespace) {
    vx::Launch launch;
    if (in_namespace) {
      launch.program = unshare_;
      launch.arguments = {"-m", "sh", "-c", kScript};
    }
    launch.directory = dir_;
    launch.input = answers;
    launch.errors_to_output = true;
    launch.environment = {"VX_DIR=" + dir_.string(), "VX_SLAVE=" + slave_,
                          "VX_PROGRAM=" VELDORAX_PROGRAM};
    vx::Run run(launch);
    const bool ended = run.started() && run.wait_for_exit();
    screen_ = run.output();
    if (!ended) return -1;
    return run.killed_by() != 0 ? 128 + run.killed_by() : run.exit_code();
  }

  // What the pseudo-terminal's other end got, once the program has ended: the kept end is
  // closed, so the stream ends after the last byte that the program wrote.
  std::string printed() {
    if (keeper_ >= 0) ::close(keeper_);
    keeper_ = -1;
    std::string all;
    const auto end = std::chrono::steady_clock::now() + vx::kDeadline;
    for (;;) {
      const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
          end - std::chrono::steady_clock::now());
      if (left.count() <= 0) {
        ADD_FAILURE() << "the printer's stream did not end within " << vx::kDeadline.count()
                      << " ms";
        return all;
      }
      pollfd p{master_, POLLIN, 0};
      const int ready = ::poll(&p, 1, static_cast<int>(std::min<long long>(left.count(), 1000)));
      if (ready < 0 && errno != EINTR) return all;
      if (ready <= 0) continue;
      char buffer[4096];
      const ssize_t n = ::read(master_, buffer, sizeof buffer);
      if (n < 0 && (errno == EINTR || errno == EAGAIN)) continue;
      if (n <= 0) return all;  // EIO: no end of the terminal is open and all has been read
      all.append(buffer, static_cast<std::size_t>(n));
    }
  }

  fs::path dir_;
  std::string unshare_;
  int master_ = -1;
  int keeper_ = -1;
  std::string slave_;
  std::string screen_;
};

TEST_F(PrinterNodeRun, JobOnATerminalIsTheReportsBytes) {
  struct termios before {};
  ASSERT_EQ(::tcgetattr(keeper_, &before), 0);
  ASSERT_NE(before.c_oflag & OPOST, 0u) << "the terminal starts with its output processing";

  ASSERT_EQ(run("CALLS.LOG\nREPORT.TXT\n", false), 0) << screen_;
  const std::string report = read_file(dir_ / "REPORT.TXT");
  ASSERT_GT(report.size(), 1000u);

  const int status = run("CALLS.LOG\nLPT1:\n", true);
  if (status == kNoNamespace) {
    GTEST_SKIP() << "the mount namespace could not bind a terminal at /dev/lp0: " << screen_;
  }
  ASSERT_EQ(status, 0) << screen_;
  struct termios after {};
  ASSERT_EQ(::tcgetattr(keeper_, &after), 0);
  EXPECT_EQ(after.c_oflag, before.c_oflag);
  EXPECT_EQ(printed(), report);
}

}  // namespace
