// The signals the built program takes over at start, as the process table shows them once it
// waits at its first prompt, and what sending them then does. A signal that whoever started
// the program ignored (nohup, a background job of a shell without job control) stays ignored;
// with the answers coming from a pipe, the keyboard's signals (Ctrl+C, Ctrl+\, Ctrl+Z) are
// ignored wherever there is a keyboard to send them, also when standard output is redirected.
// A run that ignores a signal finishes whole after it was sent.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <pty.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "tests/program_wait.h"

namespace {

namespace fs = std::filesystem;

std::string read_file(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// The signal masks of a process's status in /proc: ignored and caught.
struct Dispositions {
  std::uint64_t ignored = 0;
  std::uint64_t caught = 0;
  std::string name;  // of the program the process runs
  bool ignores(int signal) const { return (ignored >> (signal - 1) & 1) != 0; }
  bool catches(int signal) const { return (caught >> (signal - 1) & 1) != 0; }
};

Dispositions dispositions_of(pid_t pid) {
  std::ifstream status("/proc/" + std::to_string(pid) + "/status");
  Dispositions d;
  std::string line;
  while (std::getline(status, line)) {
    if (line.rfind("Name:\t", 0) == 0) d.name = line.substr(6);
    if (line.rfind("SigIgn:", 0) == 0) d.ignored = std::stoull(line.substr(7), nullptr, 16);
    if (line.rfind("SigCgt:", 0) == 0) d.caught = std::stoull(line.substr(7), nullptr, 16);
  }
  return d;
}

struct Case {
  const char* name;
  bool controlling_terminal;  // the program's session has a terminal (stdout a file)
  std::vector<int> ignored_at_start;
  std::vector<int> must_ignore;
  std::vector<int> must_catch;
};

class SignalDispositions : public ::testing::Test {
 protected:
  void SetUp() override {
    char name[] = "/tmp/vsXXXXXX";
    ASSERT_NE(::mkdtemp(name), nullptr);
    dir_ = name;
    fs::copy_file(fs::path(VELDORAX_SOURCE_DIR) / "examples" / "CALLS.LOG", dir_ / "CALLS.LOG");
  }
  void TearDown() override {
    if (!dir_.empty()) fs::remove_all(dir_);
  }

  void check(const Case& c) {
    SCOPED_TRACE(c.name);
    int answers[2];
    ASSERT_EQ(::pipe(answers), 0);
    int master = -1;
    int slave = -1;
    if (c.controlling_terminal) {
      ASSERT_EQ(::openpty(&master, &slave, nullptr, nullptr, nullptr), 0);
    }
    const std::string out = (dir_ / "screen.txt").string();
    const std::string work = dir_.string();
    const pid_t pid = ::fork();
    if (pid == 0) {
      // A session of its own: no terminal, or the pseudo-terminal as its terminal.
      ::setsid();
      if (slave >= 0 && ::ioctl(slave, TIOCSCTTY, 0) != 0) ::_exit(125);
      for (const int s : c.ignored_at_start) ::signal(s, SIG_IGN);
      const int o = ::open(out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
      if (o < 0 || ::dup2(answers[0], 0) < 0 || ::dup2(o, 1) < 0 || ::chdir(work.c_str()) != 0) {
        ::_exit(125);
      }
      ::close(answers[1]);
      if (master >= 0) ::close(master);
      ::execl(VELDORAX_PROGRAM, VELDORAX_PROGRAM, static_cast<char*>(nullptr));
      ::_exit(126);
    }
    ::close(answers[0]);
    if (slave >= 0) ::close(slave);

    // The crash signals are taken over last: once the program (not the test's fork before it)
    // catches SIGABRT, every disposition is set.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    Dispositions d = dispositions_of(pid);
    while (!(d.name == "veldorax" && d.catches(SIGABRT)) &&
           std::chrono::steady_clock::now() < deadline) {
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
      d = dispositions_of(pid);
    }
    EXPECT_TRUE(d.catches(SIGABRT)) << "the program did not take over its signals";
    for (const int s : c.must_ignore) EXPECT_TRUE(d.ignores(s)) << "signal " << s << " not ignored";
    for (const int s : c.must_catch) EXPECT_TRUE(d.catches(s)) << "signal " << s << " not caught";

    // Sent while the program waits at the prompt, the ignored signals change nothing.
    for (const int s : c.must_ignore) ::kill(pid, s);
    const std::string typed = "CALLS.LOG\nBILL.TXT\n";
    EXPECT_EQ(::write(answers[1], typed.data(), typed.size()), static_cast<ssize_t>(typed.size()));
    ::close(answers[1]);
    int status = 0;
    if (vx::wait_with_limit(pid, std::chrono::seconds(30), &status)) {
      EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0)
          << (WIFSIGNALED(status) ? "ended by signal " + std::to_string(WTERMSIG(status))
                                  : "exit status " + std::to_string(WEXITSTATUS(status)));
      EXPECT_NE(read_file(dir_ / "BILL.TXT").find("THE EXAMPLE BOARD"), std::string::npos);
    }
    if (master >= 0) ::close(master);
    fs::remove(dir_ / "BILL.TXT");
  }

  fs::path dir_;
};

TEST_F(SignalDispositions, AtTheFirstPromptWithTheAnswersPiped) {
  const Case cases[] = {
      // No terminal at all (a service, cron): the ending signals end the run, unless ignored.
      {"no terminal", false, {}, {}, {SIGTERM, SIGHUP, SIGINT, SIGQUIT}},
      {"no terminal, nohup", false, {SIGHUP}, {SIGHUP}, {SIGTERM, SIGINT, SIGQUIT}},
      {"no terminal, a background job",
       false,
       {SIGINT, SIGQUIT},
       {SIGINT, SIGQUIT},
       {SIGTERM, SIGHUP}},
      // Run from a terminal with standard output redirected: the keyboard is not read.
      {"a terminal, output redirected", true, {}, {SIGINT, SIGQUIT, SIGTSTP}, {SIGTERM, SIGHUP}},
      {"a terminal, output redirected, nohup",
       true,
       {SIGHUP},
       {SIGHUP, SIGINT, SIGQUIT, SIGTSTP},
       {SIGTERM}},
  };
  for (const Case& c : cases) check(c);
}

}  // namespace
