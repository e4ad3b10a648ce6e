// The built program reading its input on a real terminal (tmux, a server of its own per run):
// a hang-up at a prompt ends the run by SIGHUP, a log that pauses has what came before the
// pause on the screen, keys typed at the terminal while the answers come from a pipe do not
// echo into the picture, and a SIGTERM while the last drawing waits for a terminal that takes
// nothing still ends the run by the signal, soon. A wrapper script runs the program and writes
// its exit status (and `stty -g` from before and after) to files.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <thread>

#include "tests/program_run.h"
#include "tests/tmux_session.h"

namespace {

namespace fs = std::filesystem;
using std::chrono::milliseconds;
using std::chrono::steady_clock;
using vx::call_log;
using vx::process_state;
using vx::read_file;

class InputTerminalRun : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!vx::tmux_available()) GTEST_SKIP() << "tmux is not installed";
    // An 8.3 directory name, so that the DOS names of the run are the host's own.
    dir_ = vx::make_temp_folder();
    ASSERT_FALSE(dir_.empty());
    vx::write_file(dir_ / "CALLS.LOG", call_log(1));
  }
  void TearDown() override {
    tmux_.reset();
    if (!dir_.empty()) fs::remove_all(dir_);
  }

  // Starts `script` (sh, in the test's directory; PROGRAM stands for the program) in a new
  // server of its own and waits for the first prompt.
  bool start(std::string script) {
    for (std::size_t at; (at = script.find("PROGRAM")) != std::string::npos;) {
      script.replace(at, 7, VELDORAX_PROGRAM);
    }
    std::ofstream(dir_ / "run.sh") << script;
    tmux_.reset();  // the server of an earlier start
    tmux_ = std::make_unique<vx::TmuxSession>("input", "set -g history-limit 5000\n");
    for (const char* f : {"pid", "rc", "before", "after"}) fs::remove(dir_ / f);
    return tmux_->start({.command = "sh run.sh", .directory = dir_}) &&
           wait_for_screen("Filename to  Read:");
  }
  std::string tmux(const std::string& arguments) { return tmux_->tmux(arguments); }
  std::string history() { return tmux_->history(); }
  void type(const std::string& literal) { tmux_->type(literal); }
  void keys(const std::string& names) { tmux_->keys(names); }
  bool wait_for_screen(const std::string& text) { return tmux_->wait_for_screen(text); }

  // The text of a file the wrapper writes (whole: it is moved into place), or "" on time-out.
  std::string wait_for_file(const std::string& name) { return vx::wait_for_contents(dir_ / name); }
  int exit_status() {
    const std::string rc = wait_for_file("rc");
    return rc.empty() ? -1 : std::atoi(rc.c_str());
  }
  void expect_settings_restored() {
    EXPECT_FALSE(read_file(dir_ / "before").empty());
    EXPECT_EQ(read_file(dir_ / "after"), read_file(dir_ / "before"));
  }

  fs::path dir_;
  std::unique_ptr<vx::TmuxSession> tmux_;
};

// The usual wrapper: the exit status, and the terminal's settings before and after.
constexpr const char* kPlainRun =
    "stty -g >before\n"
    "sh -c 'echo $$ >pid; exec PROGRAM'\n"
    "echo $? >rc.tmp\n"
    "stty -g >after\n"
    "mv rc.tmp rc\n"
    "exec sleep 60\n";

// The terminal goes away (the tmux server is killed) at either prompt. The wrapper stands for
// the user's shell: on its own SIGHUP it passes one to its job, as an interactive shell does,
// so the program's SIGHUP comes only after its reads of the terminal report the hang-up, at
// once or (a shell slow to pass it on) some tenths of a second later. The run ends by SIGHUP,
// not by "Input past end of file" and status 0.
TEST_F(InputTerminalRun, AHangUpAtAPromptEndsTheRunBySighup) {
  for (const char* delay : {"0", "0.6"}) {
    const std::string shell_like_run = std::string("trap 'sleep ") + delay +
                                       "; kill -HUP $child' HUP\n"
                                       "exec 3<&0\n"
                                       "PROGRAM <&3 3<&- &\n"
                                       "child=$!\n"
                                       "wait $child\n"
                                       "status=$?\n"
                                       // A wait that the trap cut short gives 129 too; the
                                       // job's own status is the one the next wait repeats.
                                       "while wait $child; again=$?; "
                                       "[ $again != $status ]; do status=$again; done\n"
                                       "echo $status >rc.tmp\n"
                                       "mv rc.tmp rc\n";
    for (int round = 0; round < 2; ++round) {
      for (const bool second : {false, true}) {
        SCOPED_TRACE(std::string("SIGHUP passed on after ") + delay + " s, round " +
                     std::to_string(round) +
                     (second ? ", at the second prompt" : ", at the first"));
        ASSERT_TRUE(start(shell_like_run));
        if (second) {
          type("CALLS.LOG");
          keys("Enter");
          ASSERT_TRUE(wait_for_screen("Filename to Write:"));
        }
        tmux_->kill_server();
        EXPECT_EQ(exit_status(), 128 + SIGHUP);
      }
    }
  }
}

// A log that is a FIFO gives one call and then pauses: the call line is on the screen at once,
// while the program waits for more, not only when more comes.
TEST_F(InputTerminalRun, ALogThatPausesHasItsCallLineOnTheScreen) {
  ASSERT_EQ(::mkfifo((dir_ / "PAUSE.LOG").c_str(), 0600), 0);
  // Read and write: the open does not wait for the program, and the FIFO ends only when this
  // end is closed.
  const int fifo = ::open((dir_ / "PAUSE.LOG").c_str(), O_RDWR | O_CLOEXEC);
  ASSERT_GE(fifo, 0);
  ASSERT_TRUE(start(kPlainRun));
  type("PAUSE.LOG");
  keys("Enter");
  ASSERT_TRUE(wait_for_screen("Filename to Write:"));
  type("REPORT.TXT");
  keys("Enter");
  ASSERT_TRUE(wait_for_screen("BBS Called"));
  const std::string call = call_log(1);
  const auto sent = steady_clock::now();
  ASSERT_EQ(::write(fifo, call.data(), call.size()), static_cast<ssize_t>(call.size()));
  ASSERT_TRUE(wait_for_screen("BOARD 000"));
  EXPECT_LT(steady_clock::now() - sent, milliseconds(500));
  ::close(fifo);
  EXPECT_EQ(exit_status(), 0);
}

// The answers come from a FIFO while the picture is on the terminal: keys typed at it (the
// signal keys among them, which the run ignores) are not echoed into the picture, and the
// terminal's echo is back after the run.
TEST_F(InputTerminalRun, KeysTypedWhileTheAnswersComeFromAPipeDoNotEcho) {
  ASSERT_EQ(::mkfifo((dir_ / "ANSWERS").c_str(), 0600), 0);
  const int answers = ::open((dir_ / "ANSWERS").c_str(), O_RDWR | O_CLOEXEC);
  ASSERT_GE(answers, 0);
  // The wrapper ignores Ctrl-C and Ctrl-\ itself, so that it outlives the keys typed.
  ASSERT_TRUE(
      start("trap '' INT QUIT\n"
            "stty -g >before\n"
            "PROGRAM <ANSWERS\n"
            "echo $? >rc.tmp\n"
            "stty -g >after\n"
            "mv rc.tmp rc\n"
            "exec sleep 60\n"));
  keys("C-c");
  keys("'C-\\'");
  type("TT.TXT");
  keys("Enter");
  // The typed line is in the terminal's input queue (no one reads it): whatever echo it had is
  // written to the terminal ahead of the rest of the run's output.
  const std::string tty = tmux_->value("#{pane_tty}");
  const int queue = ::open(tty.c_str(), O_RDONLY | O_NOCTTY | O_NONBLOCK);
  ASSERT_GE(queue, 0) << tty;
  int queued = 0;
  bool asked = true;
  vx::wait_until([&] {
    asked = ::ioctl(queue, FIONREAD, &queued) == 0;
    return !asked || queued >= 7;
  });
  ::close(queue);
  ASSERT_TRUE(asked);
  ASSERT_EQ(queued, 7);
  const std::string given = "CALLS.LOG\rREPORT.TXT\r";
  ASSERT_EQ(::write(answers, given.data(), given.size()), static_cast<ssize_t>(given.size()));
  EXPECT_EQ(exit_status(), 0);
  ::close(answers);
  expect_settings_restored();
  const std::string shown = history();
  EXPECT_NE(shown.find("Filename to Write: REPORT.TXT"), std::string::npos) << shown;
  EXPECT_EQ(shown.find("TT.TXT"), std::string::npos) << shown;
  EXPECT_EQ(shown.find("^C"), std::string::npos) << shown;
}

// The work is done and the report whole, and the last drawing waits for a terminal that takes
// nothing (the tmux server is stopped): a SIGTERM ends the run by the signal within three
// seconds, with the terminal's settings put back.
TEST_F(InputTerminalRun, SigtermWhileTheLastDrawingWaitsEndsTheRunSoon) {
  vx::write_file(dir_ / "BIG.LOG", call_log(20000));
  ASSERT_TRUE(start(kPlainRun));
  const int server = std::atoi(tmux("display -p -t t '#{pid}'").c_str());
  const int pid = std::atoi(wait_for_file("pid").c_str());
  ASSERT_GT(server, 0);
  ASSERT_GT(pid, 0);
  type("BIG.LOG");
  keys("Enter");
  ASSERT_TRUE(wait_for_screen("Filename to Write:"));
  type("REPORT.TXT");
  keys("Enter");
  // Stopped once the program has begun the report, long before its end.
  // Looked for every millisecond: the program is far from its end then.
  const auto deadline = steady_clock::now() + vx::kDeadline;
  while (!fs::exists(dir_ / "REPORT.TXT") && steady_clock::now() < deadline) {
    std::this_thread::sleep_for(milliseconds(1));
  }
  ASSERT_EQ(::kill(server, SIGSTOP), 0);
  // The report is whole and the program sleeps, in the wait for the terminal.
  int asleep = 0;
  vx::wait_until([&] {
    const bool whole =
        read_file(dir_ / "REPORT.TXT").find("Flat rate is 5pm-8am.") != std::string::npos;
    asleep = whole && process_state(pid) == 'S' ? asleep + 1 : 0;
    return asleep >= 10;
  });
  if (asleep < 10) ::kill(server, SIGCONT);
  ASSERT_EQ(asleep, 10) << "the report was never whole, or the program never waited";
  const auto sent = steady_clock::now();
  ASSERT_EQ(::kill(pid, SIGTERM), 0);
  vx::wait_until([&] {
    const char state = process_state(pid);
    return state == 0 || state == 'Z';
  });
  const auto took = steady_clock::now() - sent;
  ::kill(server, SIGCONT);
  EXPECT_LT(took, std::chrono::seconds(3));
  EXPECT_EQ(exit_status(), 128 + SIGTERM);
  expect_settings_restored();
}

}  // namespace
