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

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "testing/program_run.h"
#include "testing/tmux_session.h"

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

  // Starts `script` (run by `shell` in the test's directory; PROGRAM stands for the program)
  // in a new server of its own and waits for the first prompt.
  bool start(std::string script, const std::string& shell = "sh") {
    for (std::size_t at; (at = script.find("PROGRAM")) != std::string::npos;) {
      script.replace(at, 7, VELDORAX_PROGRAM);
    }
    std::ofstream(dir_ / "run.sh") << script;
    tmux_.reset();  // the server of an earlier start
    tmux_ = std::make_unique<vx::TmuxSession>("input", "set -g history-limit 5000\n");
    for (const char* f : {"pid", "rc", "before", "after", "waits", "REPORT.TXT"}) {
      fs::remove(dir_ / f);
    }
    return tmux_->start({.command = shell + " run.sh", .directory = dir_}) &&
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

// The answers come from a pipe and the log is a FIFO that no program writes yet: while the
// open waits for a writer, the screen shows the run so far (the banner, both prompts with
// their answers), not a blank one; once a writer comes, the run goes on to its end.
TEST_F(InputTerminalRun, ALogFifoWaitingForItsWriterHasTheScreenDrawn) {
  ASSERT_EQ(::mkfifo((dir_ / "PAUSE.LOG").c_str(), 0600), 0);
  std::ofstream(dir_ / "run.sh") << "printf 'PAUSE.LOG\\nREPORT.TXT\\n' | " VELDORAX_PROGRAM
                                    "\n"
                                    "echo $? >rc.tmp\n"
                                    "mv rc.tmp rc\n"
                                    "exec sleep 60\n";
  tmux_ = std::make_unique<vx::TmuxSession>("input");
  ASSERT_TRUE(tmux_->start({.command = "sh run.sh", .directory = dir_}));
  ASSERT_TRUE(wait_for_screen("Filename to Write: REPORT.TXT"));
  EXPECT_NE(tmux_->screen().find("Filename to  Read: PAUSE.LOG"), std::string::npos);
  EXPECT_NE(tmux_->screen().find("Long Distance Phone Bill Estimator"), std::string::npos);
  const int writer = ::open((dir_ / "PAUSE.LOG").c_str(), O_WRONLY | O_CLOEXEC);
  ASSERT_GE(writer, 0);
  const std::string call = call_log(1);
  ASSERT_EQ(::write(writer, call.data(), call.size()), static_cast<ssize_t>(call.size()));
  ::close(writer);
  EXPECT_EQ(exit_status(), 0);
  EXPECT_NE(read_file(dir_ / "REPORT.TXT").find("BOARD 000"), std::string::npos);
}

// Stopped by SIGTSTP at a prompt twice, and brought back each time by the shell's `fg` (bash
// with job control, as a user's shell): each stop gives the terminal its settings back and
// ends the picture with the cursor at the start of the line below the prompt, so what the
// shell writes then ("stopped", from the wrapper) stands on a line of its own, the second time
// as the first. The run then ends as usual with the answer typed in pieces.
TEST_F(InputTerminalRun, StoppedTwiceBySigtstpEachStopRestoresTheTerminal) {
  if (std::system("bash -c true >/dev/null 2>&1") != 0) GTEST_SKIP() << "bash is not installed";
  std::string script =
      "set -m\n"
      "stty -g >before\n"
      "sh -c 'echo $$ >pid; exec PROGRAM'\n";
  for (const char* stop : {"1", "2"}) {
    script += std::string("echo $? >stop.tmp; stty -g >after") + stop + "; mv stop.tmp stop" +
              stop + "\necho stopped " + stop + "\nwhile [ ! -e go" + stop +
              " ]; do sleep 0.05; done\nfg >/dev/null\n";
  }
  ASSERT_TRUE(start(script + "echo $? >rc.tmp\n"
                             "stty -g >after\n"
                             "mv rc.tmp rc\n"
                             "exec sleep 60\n",
                    "bash"));
  const int pid = std::atoi(wait_for_file("pid").c_str());
  ASSERT_GT(pid, 0);
  type("CAL");
  ASSERT_TRUE(wait_for_screen("Filename to  Read: CAL"));
  for (const std::string stop : {"1", "2"}) {
    SCOPED_TRACE("stop " + stop);
    ASSERT_EQ(::kill(pid, SIGTSTP), 0);
    EXPECT_EQ(wait_for_file("stop" + stop), std::to_string(128 + SIGTSTP) + "\n");
    EXPECT_EQ(read_file(dir_ / ("after" + stop)), read_file(dir_ / "before"));
    const std::vector<std::string> lines = tmux_->wait_for_lines([&](const auto& lines) {
      return std::find(lines.begin(), lines.end(), "stopped " + stop) != lines.end();
    });
    const std::vector<std::string> trimmed = vx::trimmed_lines_of(tmux_->screen());
    EXPECT_NE(std::find(trimmed.begin(), trimmed.end(), "Filename to  Read: CAL"), trimmed.end())
        << tmux_->screen();
    vx::write_file(dir_ / ("go" + stop), "");
    // Continued by fg: the prompt is drawn again with the answer so far, and takes keys.
    ASSERT_TRUE(vx::wait_until([&] {
      const std::string screen = tmux_->screen();
      return screen.find("stopped " + stop) == std::string::npos &&
             screen.find("Filename to  Read: CAL") != std::string::npos;
    })) << tmux_->screen();
    ASSERT_TRUE(vx::wait_until([&] { return process_state(pid) == 'S'; }));
  }
  type("LS.LOG");
  keys("Enter");
  ASSERT_TRUE(wait_for_screen("Filename to Write:"));
  type("REPORT.TXT");
  keys("Enter");
  EXPECT_EQ(exit_status(), 0);
  expect_settings_restored();
  EXPECT_NE(read_file(dir_ / "REPORT.TXT").find("BOARD 000"), std::string::npos);
}

// `printf 'PAUSE.LOG\nREPORT.TXT\n' | veldorax &` from a shell with job control: the run never
// stops on SIGTTOU, neither at its start (the echo of a terminal that is not its own is left
// alone) nor when continued nor at its end (no restore of settings it did not change), and it
// ends with its report whole while stopped and continued twice on the way. The same for a run
// started in the foreground that is stopped and sent to the background by the shell's `bg`:
// the terminal its echo-off changed is no longer its own at the end. The wrapper logs each
// stop that its wait sees (SIGTTOU's would be 128 + 22).
TEST_F(InputTerminalRun, ABackgroundRunStoppedTwiceNeverStopsOnSigttou) {
  if (std::system("bash -c true >/dev/null 2>&1") != 0) GTEST_SKIP() << "bash is not installed";
  if (std::system("env --default-signal=TTOU true >/dev/null 2>&1") != 0) {
    GTEST_SKIP() << "env cannot give signals their default action here";
  }
  ASSERT_EQ(::mkfifo((dir_ / "PAUSE.LOG").c_str(), 0600), 0);
  const std::string log = call_log(2);
  const std::size_t second_call = log.find("Connected", log.find("Elapsed"));
  ASSERT_NE(second_call, std::string::npos);
  const std::string calls[] = {log.substr(0, log.rfind("\r\n", second_call) + 2),
                               log.substr(log.rfind("\r\n", second_call) + 2)};
  // A shell without a terminal of its own starts its jobs with SIGTTOU and SIGTTIN ignored; an
  // interactive one, as a user's, with their default actions: env gives them back.
  const std::string job =
      "printf 'PAUSE.LOG\\nREPORT.TXT\\n' | "
      "sh -c 'echo $$ >pid.tmp; mv pid.tmp pid; exec env --default-signal=TTOU,TTIN PROGRAM'";
  const std::string wait_for_the_job =
      "while :; do\n"
      "  wait $child; status=$?\n"
      "  kill -0 $child 2>/dev/null || break\n"
      "  echo $status >>waits; sleep 0.05\n"
      "done\n"
      "echo $status >rc.tmp\n"
      "stty -g >after\n"
      "mv rc.tmp rc\n"
      "exec sleep 60\n";
  for (const bool background : {true, false}) {
    SCOPED_TRACE(background ? "started in the background" : "sent to the background by bg");
    // Held open for reading and writing: the log's open does not wait, and the log ends when
    // this end is closed.
    const int fifo = ::open((dir_ / "PAUSE.LOG").c_str(), O_RDWR | O_CLOEXEC);
    ASSERT_GE(fifo, 0);
    const std::string script =
        "set -m\n"
        "stty -g >before\n" +
        (background ? job + " &\nchild=$!\n"
                    : job + "\necho $? >>waits\nchild=$(cat pid)\nbg >/dev/null\n") +
        wait_for_the_job;
    ASSERT_TRUE(start(script, "bash"));
    const int pid = std::atoi(wait_for_file("pid").c_str());
    ASSERT_GT(pid, 0);
    ASSERT_TRUE(wait_for_screen("BBS Called"));
    if (!background) {
      ASSERT_EQ(::kill(pid, SIGSTOP), 0);
      // The shell has seen the job stop and sent it on with bg.
      ASSERT_TRUE(vx::wait_until([&] { return !read_file(dir_ / "waits").empty(); }));
    }
    for (int round = 0; round < 2; ++round) {
      SCOPED_TRACE("round " + std::to_string(round));
      ASSERT_EQ(::kill(pid, SIGSTOP), 0);
      ASSERT_TRUE(vx::wait_until([&] { return process_state(pid) == 'T'; }));
      ASSERT_EQ(::kill(pid, SIGCONT), 0);
      ASSERT_EQ(::write(fifo, calls[round].data(), calls[round].size()),
                static_cast<ssize_t>(calls[round].size()));
      ASSERT_TRUE(wait_for_screen("BOARD 00" + std::to_string(round)));
    }
    ::close(fifo);
    EXPECT_EQ(exit_status(), 0);
    const std::string waits = read_file(dir_ / "waits");
    EXPECT_EQ(waits.find(std::to_string(128 + SIGTTOU)), std::string::npos) << waits;
    EXPECT_EQ(waits.find(std::to_string(128 + SIGTTIN)), std::string::npos) << waits;
    if (background) expect_settings_restored();
    const std::string report = read_file(dir_ / "REPORT.TXT");
    EXPECT_NE(report.find("BOARD 001"), std::string::npos) << report;
    EXPECT_NE(report.find("Flat rate is 5pm-8am."), std::string::npos) << report;
  }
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
