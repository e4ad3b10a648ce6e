// The signals the built program takes over at start, as the process table shows them once it
// waits at its first prompt, and what sending them then does. A signal that whoever started
// the program ignored (nohup, a background job of a shell without job control) stays ignored;
// with the answers coming from a pipe, the keyboard's signals (Ctrl+C, Ctrl+\, Ctrl+Z) are
// ignored wherever there is a keyboard to send them, also when standard output is redirected.
// A run that ignores a signal finishes whole after it was sent.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/types.h>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "testing/file_bytes.h"
#include "testing/program_run.h"

namespace {

namespace fs = std::filesystem;
using vx::read_file;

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
    dir_ = vx::make_temp_folder();
    ASSERT_FALSE(dir_.empty());
    fs::copy_file(fs::path(VELDORAX_SOURCE_DIR) / "examples" / "CALLS.LOG", dir_ / "CALLS.LOG");
  }
  void TearDown() override {
    if (!dir_.empty()) fs::remove_all(dir_);
  }

  void check(const Case& c) {
    SCOPED_TRACE(c.name);
    // A session of its own: no terminal, or a pseudo-terminal as its terminal that none of its
    // standard streams is on.
    vx::Launch launch;
    launch.directory = dir_;
    launch.keep_input_open = true;
    launch.output_file = dir_ / "screen.txt";
    launch.ignored_signals = c.ignored_at_start;
    if (c.controlling_terminal) {
      launch.terminal = vx::Launch::TerminalSize{};
      launch.terminal_streams = {};
    } else {
      launch.new_session = true;
    }
    vx::Run run(launch);
    ASSERT_TRUE(run.started());

    // The crash signals are taken over last: once the program catches SIGABRT, every
    // disposition is set.
    Dispositions d;
    vx::wait_until([&] {
      d = dispositions_of(run.pid());
      return d.name == "veldorax" && d.catches(SIGABRT);
    });
    EXPECT_TRUE(d.catches(SIGABRT)) << "the program did not take over its signals";
    for (const int s : c.must_ignore) EXPECT_TRUE(d.ignores(s)) << "signal " << s << " not ignored";
    for (const int s : c.must_catch) EXPECT_TRUE(d.catches(s)) << "signal " << s << " not caught";

    // Sent while the program waits at the prompt, the ignored signals change nothing.
    for (const int s : c.must_ignore) EXPECT_TRUE(run.signal(s)) << "signal " << s;
    EXPECT_TRUE(run.send("CALLS.LOG\nBILL.TXT\n"));
    run.close_input();
    if (run.wait_for_exit()) {
      EXPECT_TRUE(run.exited_zero())
          << (run.killed_by() != 0 ? "ended by signal " + std::to_string(run.killed_by())
                                   : "exit status " + std::to_string(run.exit_code()));
      EXPECT_NE(read_file(dir_ / "BILL.TXT").find("THE EXAMPLE BOARD"), std::string::npos);
    }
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
