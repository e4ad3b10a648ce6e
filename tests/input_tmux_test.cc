// The built program reading its input on a real terminal (tmux, a server of its own per run):
// a hang-up at a prompt ends the run by SIGHUP, a log that pauses has what came before the
// pause on the screen, keys typed at the terminal while the answers come from a pipe do not
// echo into the picture, and a SIGTERM while the last drawing waits for a terminal that takes
// nothing still ends the run by the signal, soon. A wrapper script runs the program and writes
// its exit status (and `stty -g` from before and after) to files.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <stdio.h>
#include <stdlib.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <thread>

namespace {

namespace fs = std::filesystem;
using std::chrono::milliseconds;
using std::chrono::steady_clock;

std::string command_output(const std::string& command) {
  std::string out;
  FILE* pipe = ::popen(command.c_str(), "r");
  if (pipe == nullptr) return out;
  char buffer[4096];
  for (std::size_t n; (n = std::fread(buffer, 1, sizeof buffer, pipe)) > 0;) out.append(buffer, n);
  ::pclose(pipe);
  return out;
}

std::string read_file(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// A log of `calls` distinct calls.
std::string call_log(int calls) {
  std::string log;
  char line[160];
  for (int i = 0; i < calls; ++i) {
    const int hour = 10 + i % 12;
    const int minute = i % 60;
    std::snprintf(line, sizeof line,
                  "%02d:%02d:07  04-15-91  Connected 2400    BOARD %03d\r\n"
                  "%02d:%02d:09  04-15-91  Phone number      1-555-555-%04d\r\n"
                  "%02d:%02d:30  04-15-91  Elapsed time online 00:%02d:00\r\n",
                  hour, minute, i % 1000, hour, minute, i, hour, minute, i % 50 + 1);
    log += line;
  }
  return log;
}

// The state letter of /proc/PID/stat, or 0 when the process is gone.
char process_state(int pid) {
  std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
  std::string text;
  std::getline(stat, text);
  const std::size_t paren = text.rfind(')');
  return paren == std::string::npos || paren + 2 >= text.size() ? 0 : text[paren + 2];
}

class InputTerminalRun : public ::testing::Test {
 protected:
  void SetUp() override {
    if (std::system("tmux -V >/dev/null 2>&1") != 0) GTEST_SKIP() << "tmux is not installed";
    // An 8.3 directory name, so that the DOS names of the run are the host's own.
    std::string pattern = (fs::temp_directory_path() / "vxXXXXXX").string();
    ASSERT_NE(::mkdtemp(pattern.data()), nullptr);
    dir_ = pattern;
    std::ofstream(dir_ / "tmux.conf") << "set -g status off\nset -g history-limit 5000\n";
    std::ofstream(dir_ / "CALLS.LOG", std::ios::binary) << call_log(1);
  }
  void TearDown() override {
    if (!socket_.empty()) tmux("kill-server");
    if (!dir_.empty()) fs::remove_all(dir_);
  }

  std::string tmux(const std::string& arguments) {
    return command_output("env -u TMUX LANG=C.UTF-8 tmux -L " + socket_ + " -f " +
                          (dir_ / "tmux.conf").string() + " " + arguments + " 2>/dev/null");
  }
  // Starts `script` (sh, in the test's directory; PROGRAM stands for the program) in a new
  // server of its own and waits for the first prompt.
  bool start(std::string script) {
    for (std::size_t at; (at = script.find("PROGRAM")) != std::string::npos;) {
      script.replace(at, 7, VELDORAX_PROGRAM);
    }
    std::ofstream(dir_ / "run.sh") << script;
    static int count = 0;
    if (!socket_.empty()) tmux("kill-server");
    socket_ = "vx-input-" + std::to_string(::getpid()) + "-" + std::to_string(++count);
    for (const char* f : {"pid", "rc", "before", "after"}) fs::remove(dir_ / f);
    tmux("new-session -d -x 80 -y 25 -s t -c " + dir_.string() + " 'sh run.sh'");
    return wait_for_screen("Filename to  Read:");
  }
  std::string screen() { return tmux("capture-pane -p -t t"); }
  std::string history() { return tmux("capture-pane -p -S - -t t"); }
  void type(const std::string& literal) { tmux("send-keys -t t -l '" + literal + "'"); }
  void keys(const std::string& names) { tmux("send-keys -t t " + names); }

  bool wait_for_screen(const std::string& text) {
    const auto deadline = steady_clock::now() + std::chrono::seconds(30);
    while (steady_clock::now() < deadline) {
      if (screen().find(text) != std::string::npos) return true;
      std::this_thread::sleep_for(milliseconds(10));
    }
    ADD_FAILURE() << "the pane never showed: " << text << "\n" << screen();
    return false;
  }
  // The text of a file the wrapper writes (whole: it is moved into place), or "" on time-out.
  std::string wait_for_file(const std::string& name, int seconds = 30) {
    const auto deadline = steady_clock::now() + std::chrono::seconds(seconds);
    while (steady_clock::now() < deadline) {
      const std::string text = read_file(dir_ / name);
      if (!text.empty()) return text;
      std::this_thread::sleep_for(milliseconds(10));
    }
    return "";
  }
  int exit_status() {
    const std::string rc = wait_for_file("rc");
    return rc.empty() ? -1 : std::atoi(rc.c_str());
  }
  void expect_settings_restored() {
    EXPECT_FALSE(read_file(dir_ / "before").empty());
    EXPECT_EQ(read_file(dir_ / "after"), read_file(dir_ / "before"));
  }

  fs::path dir_;
  std::string socket_;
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
        tmux("kill-server");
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
  const std::string tty =
      command_output("env -u TMUX tmux -L " + socket_ + " -f " + (dir_ / "tmux.conf").string() +
                     " display -p -t t '#{pane_tty}'");
  const int queue = ::open(tty.substr(0, tty.find('\n')).c_str(), O_RDONLY | O_NOCTTY | O_NONBLOCK);
  ASSERT_GE(queue, 0) << tty;
  int queued = 0;
  const auto deadline = steady_clock::now() + std::chrono::seconds(30);
  while (queued < 7 && steady_clock::now() < deadline) {
    ASSERT_EQ(::ioctl(queue, FIONREAD, &queued), 0);
    if (queued < 7) std::this_thread::sleep_for(milliseconds(10));
  }
  ::close(queue);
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
  std::ofstream(dir_ / "BIG.LOG", std::ios::binary) << call_log(3000);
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
  const auto deadline = steady_clock::now() + std::chrono::seconds(30);
  while (!fs::exists(dir_ / "REPORT.TXT") && steady_clock::now() < deadline) {
    std::this_thread::sleep_for(milliseconds(1));
  }
  ASSERT_EQ(::kill(server, SIGSTOP), 0);
  // The report is whole and the program sleeps, in the wait for the terminal.
  int asleep = 0;
  while (asleep < 10 && steady_clock::now() < deadline) {
    const bool whole =
        read_file(dir_ / "REPORT.TXT").find("Flat rate is 5pm-8am.") != std::string::npos;
    asleep = whole && process_state(pid) == 'S' ? asleep + 1 : 0;
    std::this_thread::sleep_for(milliseconds(10));
  }
  if (asleep < 10) ::kill(server, SIGCONT);
  ASSERT_EQ(asleep, 10) << "the report was never whole, or the program never waited";
  const auto sent = steady_clock::now();
  ASSERT_EQ(::kill(pid, SIGTERM), 0);
  while (process_state(pid) != 0 && process_state(pid) != 'Z' &&
         steady_clock::now() < sent + std::chrono::seconds(30)) {
    std::this_thread::sleep_for(milliseconds(5));
  }
  const auto took = steady_clock::now() - sent;
  ::kill(server, SIGCONT);
  EXPECT_LT(took, std::chrono::seconds(3));
  EXPECT_EQ(exit_status(), 128 + SIGTERM);
  expect_settings_restored();
}

}  // namespace
