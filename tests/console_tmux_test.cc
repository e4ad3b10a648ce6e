// The console in a real terminal: the demo program runs in an 80 x 25 tmux pane, keys are sent
// with send-keys and the pane is read back with capture-pane. A wrapper records `stty -g`
// before and after the program and its exit status.
#include <gtest/gtest.h>
#include <signal.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "testing/program_run.h"
#include "testing/tmux_session.h"

namespace {

using vx::read_file;
using vx::tmux_available;

// The demo in a pane of its own server, behind a wrapper that records its pid, its exit
// status and the terminal's settings before and after it.
class DemoPane {
 public:
  // The demo runs with the arguments after its pid file, behind `input` (such as "cmd |").
  explicit DemoPane(const std::string& demo_arguments = "", const std::string& input = "",
                    const std::string& shell = "sh")
      : tmux_("console") {
    char pattern[] = "/tmp/vx-console-XXXXXX";
    dir_ = ::mkdtemp(pattern);
    // The wrapper outlives a Ctrl-C that reaches the whole foreground group.
    std::ofstream(dir_ + "/run.sh")
        << "trap : INT\n"
        << "stty -g >" << dir_ << "/before\n"
        << input << VELDORAX_CONSOLE_DEMO << " " << dir_ << "/pid " << demo_arguments << "\n"
        << "echo $? >" << dir_ << "/rc.tmp\n"
        << "stty -g >" << dir_ << "/after\n"
        << "mv " << dir_ << "/rc.tmp " << dir_ << "/rc\n"
        << "exec sleep 600\n";
    started_ = tmux_.start({.command = shell + " " + dir_ + "/run.sh"});
  }
  ~DemoPane() {
    tmux_.kill_server();
    std::error_code ignored;
    std::filesystem::remove_all(dir_, ignored);
  }

  bool started() const { return started_; }
  vx::TmuxSession& tmux() { return tmux_; }

  std::vector<std::string> lines() { return vx::lines_of(tmux_.screen()); }

  // Waits until the lines of the pane meet the condition; the pane's lines, or empty on
  // time-out.
  std::vector<std::string> wait_for_lines(
      const std::function<bool(const std::vector<std::string>&)>& condition) {
    return tmux_.wait_for_lines(condition);
  }
  // Waits until some line of the pane contains the text; the pane's lines, or empty on time-out.
  std::vector<std::string> wait_for(const std::string& text) {
    std::vector<std::string> now = wait_for_lines([&](const std::vector<std::string>& shown) {
      for (const std::string& line : shown) {
        if (line.find(text) != std::string::npos) return true;
      }
      return false;
    });
    if (now.empty()) ADD_FAILURE() << "the pane never showed: " << text << "\n" << dump();
    return now;
  }

  // Waits until the row (0-based) of the pane is exactly the text.
  bool wait_for_row(std::size_t row, const std::string& text) {
    const bool shown = !wait_for_lines([&](const std::vector<std::string>& now) {
                          return row < now.size() && now[row] == text;
                        }).empty();
    if (!shown) ADD_FAILURE() << "row " << row << " never showed: " << text << "\n" << dump();
    return shown;
  }

  void keys(const std::string& names) { tmux_.keys(names); }
  void text(const std::string& literal) { tmux_.type(literal); }

  // The exit status of the program, once it has ended; -1 on time-out.
  int exit_status() {
    const std::string rc = vx::wait_for_contents(dir_ + "/rc");
    return rc.empty() ? -1 : std::atoi(rc.c_str());
  }
  // Waits until the program waits for the key after a failure or a break (past the pause,
  // which drops the keys typed before it), sends the key and waits for the end; the exit
  // status, or -1.
  int press_at_key_wait(const std::string& key) {
    const int program = pid();
    if (program <= 0 || !vx::wait_until_blocked(program, vx::polling_calls())) return -1;
    keys(key);
    return exit_status();
  }
  std::string settings_before() { return read_file(dir_ + "/before"); }
  std::string settings_after() { return read_file(dir_ + "/after"); }
  int pid() { return std::atoi(read_file(dir_ + "/pid").c_str()); }

  std::string dump() {
    std::string s;
    for (const std::string& line : lines()) s.append("|").append(line).append("\n");
    return s;
  }

 private:
  vx::TmuxSession tmux_;
  std::string dir_;
  bool started_ = false;
};

void pause_ms(int ms) { std::this_thread::sleep_for(std::chrono::milliseconds(ms)); }

class ConsoleTmuxTest : public testing::Test {
 protected:
  void SetUp() override {
    if (!tmux_available()) GTEST_SKIP() << "tmux is not installed";
    pane_ = std::make_unique<DemoPane>();
    ASSERT_TRUE(pane_->started());
    ASSERT_FALSE(pane_->wait_for("Name:").empty());
  }
  void expect_clean_end(int status = 0) {
    EXPECT_EQ(pane_->exit_status(), status);
    EXPECT_FALSE(pane_->settings_before().empty());
    EXPECT_EQ(pane_->settings_after(), pane_->settings_before());
  }

  std::unique_ptr<DemoPane> pane_;
};

TEST_F(ConsoleTmuxTest, TextAtItsColumnsAndBoxGlyphsThenEmptyAnswerEnds) {
  const std::vector<std::string> lines = pane_->lines();
  ASSERT_GE(lines.size(), 4u);
  EXPECT_EQ(lines[0], "VELDORAX console demo");
  EXPECT_EQ(lines[1], "\u250c\u2500\u2500\u2500\u2500\u2510 \u2502\u2502 \u2554\u2550\u2557");
  EXPECT_EQ(lines[2], std::string(29, ' ') + "col30");
  EXPECT_EQ(lines[3], "Name:");  // the pane drops trailing blanks
  pane_->keys("Enter");
  expect_clean_end();
}

TEST_F(ConsoleTmuxTest, EditingKeysActAsTheTableSays) {
  pane_->text("hello world");
  pane_->keys("C-Left");  // to the start of "world"
  pane_->text("Z");       // overwrites the w
  pane_->keys("Home");
  pane_->keys("IC");  // insert mode
  pane_->text("Q");
  pane_->keys("End");
  pane_->keys("BSpace");
  pane_->keys("Enter");
  EXPECT_FALSE(pane_->wait_for("Got: [Qhello Zorl]").empty()) << pane_->dump();

  pane_->text("junk");
  // Row 5 reads "Name:" before the typing is drawn too, so the Esc waits for the typing.
  ASSERT_TRUE(pane_->wait_for_row(5, "Name: junk"));
  pane_->keys("Escape");  // alone: the Esc key after its time-out, the line emptied
  ASSERT_TRUE(pane_->wait_for_row(5, "Name:"));
  pane_->text("ok");
  pane_->keys("Enter");
  EXPECT_FALSE(pane_->wait_for("Got: [ok]").empty()) << pane_->dump();

  pane_->text("ab");
  pane_->keys("Home");
  pane_->keys("BSpace");  // at position 0: deletes the byte under the cursor
  pane_->keys("Enter");
  EXPECT_FALSE(pane_->wait_for("Got: [b]").empty()) << pane_->dump();
  pane_->keys("Enter");
  expect_clean_end();
}

TEST_F(ConsoleTmuxTest, BreakShowsBreakAndWaitsForAKey) {
  pane_->text("ab");
  pane_->keys("C-c");
  const std::vector<std::string> lines = pane_->wait_for("Hit any key to return to system");
  ASSERT_GE(lines.size(), 6u);
  EXPECT_EQ(lines[3], "Name: ab*Break*");
  EXPECT_EQ(lines[4], "Hit any key to return to system");
  // A whole escape sequence is the one key.
  EXPECT_EQ(pane_->press_at_key_wait("Up"), 0);
  expect_clean_end();
}

TEST_F(ConsoleTmuxTest, FailureReportThenHitAnyKey) {
  pane_->text("fail");
  pane_->keys("Enter");
  const std::vector<std::string> lines = pane_->wait_for("Hit any key to return to system");
  ASSERT_GE(lines.size(), 8u);
  // The answer's line end, then the report's own CR LF before its text.
  EXPECT_EQ(lines[4], "");
  EXPECT_EQ(lines[5].rfind("File not found in module VELDORAX at address ", 0), 0u) << lines[5];
  EXPECT_EQ(lines[6], "");
  EXPECT_EQ(lines[7], "Hit any key to return to system");
  EXPECT_EQ(pane_->press_at_key_wait("x"), 0);
  expect_clean_end();
}

TEST_F(ConsoleTmuxTest, NarrowWindowClipsAndAResizeDrawsTheGridAgain) {
  pane_->tmux().resize(40, 25);
  pane_->text(std::string(50, 'x'));
  // Typed before or after the program has seen the new size: in the end the line is clipped,
  // whatever the terminal did with the bytes written for the old one.
  std::vector<std::string> lines = pane_->wait_for_lines([](const std::vector<std::string>& now) {
    return now.size() >= 5 && now[3] == "Name: " + std::string(34, 'x') && now[4].empty();
  });
  ASSERT_GE(lines.size(), 5u) << pane_->dump();
  EXPECT_EQ(lines[3], "Name: " + std::string(34, 'x'));  // clipped, not wrapped
  EXPECT_EQ(lines[4], "");
  pane_->tmux().resize(80, 25);
  lines = pane_->wait_for("Name: " + std::string(50, 'x'));
  ASSERT_GE(lines.size(), 5u);
  EXPECT_EQ(lines[0], "VELDORAX console demo");
  EXPECT_EQ(lines[3], "Name: " + std::string(50, 'x'));
  pane_->keys("Escape");
  ASSERT_TRUE(pane_->wait_for_row(3, "Name:"));
  pane_->keys("Enter");
  expect_clean_end();
}

TEST(ConsoleTmuxScrollTest, LongOutputScrollsTheTextViewOnly) {
  if (!tmux_available()) GTEST_SKIP() << "tmux is not installed";
  DemoPane pane("50000");
  ASSERT_TRUE(pane.started());
  const std::vector<std::string> lines = pane.wait_for("Name:");
  ASSERT_GE(lines.size(), 24u);
  // The last 23 lines written, then the prompt on line 24.
  for (int i = 0; i < 23; ++i) {
    EXPECT_EQ(lines[static_cast<std::size_t>(i)],
              "line " + std::to_string(50000 - 22 + i) + " " + std::string(60, '-'));
  }
  EXPECT_EQ(lines[23], "Name:");
  pane.keys("Enter");
  EXPECT_EQ(pane.exit_status(), 0);
}

TEST_F(ConsoleTmuxTest, AnswersScrollTheTextViewLineByLine) {
  std::vector<std::string> want = {
      "VELDORAX console demo",
      "\u250c\u2500\u2500\u2500\u2500\u2510 \u2502\u2502 \u2554\u2550\u2557",
      std::string(29, ' ') + "col30"};
  for (int i = 1; i <= 15; ++i) {
    const std::string answer = "a" + std::to_string(i);
    pane_->text(answer);
    pane_->keys("Enter");
    want.push_back("Name: " + answer);
    want.push_back("Got: [" + answer + "]");
    ASSERT_FALSE(pane_->wait_for("Got: [" + answer + "]").empty());
  }
  want.push_back("Name:");
  const std::vector<std::string> lines = pane_->lines();
  ASSERT_GE(lines.size(), 24u);
  for (std::size_t i = 0; i < 24; ++i) EXPECT_EQ(lines[i], want[want.size() - 24 + i]) << i;
  pane_->keys("Enter");
  expect_clean_end();
}

TEST(ConsoleTmuxPipeTest, CtrlCOnTheTerminalIsIgnoredWhenInputIsAPipe) {
  if (!tmux_available()) GTEST_SKIP() << "tmux is not installed";
  DemoPane pane("", "sleep 30 | ");
  ASSERT_TRUE(pane.started());
  ASSERT_FALSE(pane.wait_for("Name:").empty());
  // Ctrl-C ends the sleep, whose pipe then ends: the program meets the end of its input.
  pane.keys("C-c");
  ASSERT_FALSE(pane.wait_for("Input past end of file in module VELDORAX").empty());
  EXPECT_EQ(pane.exit_status(), 0);
  EXPECT_EQ(pane.settings_after(), pane.settings_before());
}

// Stopped from outside, the program gives the terminal back first. The demo runs as a job of
// its own (bash with job control), so the stop is not discarded as in an orphaned group, and
// the wrapper goes on once it has stopped.
TEST(ConsoleTmuxStopTest, StoppedBySigtstpTheTerminalIsRestored) {
  if (!tmux_available() || std::system("bash -c true >/dev/null 2>&1") != 0) {
    GTEST_SKIP() << "tmux or bash is not installed";
  }
  DemoPane pane("", "set -m; ", "bash");
  ASSERT_TRUE(pane.started());
  ASSERT_FALSE(pane.wait_for("Name:").empty());
  pane.text("ab");
  ASSERT_FALSE(pane.wait_for("Name: ab").empty());
  const int pid = pane.pid();
  ASSERT_GT(pid, 0);
  ASSERT_EQ(::kill(pid, SIGTSTP), 0);
  EXPECT_EQ(pane.exit_status(), 128 + SIGTSTP);  // the shell saw it stop
  EXPECT_FALSE(pane.settings_before().empty());
  EXPECT_EQ(pane.settings_after(), pane.settings_before());
  ::kill(pid, SIGKILL);
}

// The ending signals close the files and die by the signal; a crash signal only restores the
// terminal and dies. Either way the terminal's settings are as before.
TEST(ConsoleTmuxSignalTest, EndingAndCrashSignalsAtAPromptRestoreTheTerminal) {
  if (!tmux_available()) GTEST_SKIP() << "tmux is not installed";
  for (const int signal : {SIGTERM, SIGHUP, SIGSEGV}) {
    DemoPane pane;
    ASSERT_TRUE(pane.started());
    ASSERT_FALSE(pane.wait_for("Name:").empty());
    pane.text("typed");
    ASSERT_FALSE(pane.wait_for("Name: typed").empty());
    const int pid = pane.pid();
    ASSERT_GT(pid, 0);
    ASSERT_EQ(::kill(pid, signal), 0);
    EXPECT_EQ(pane.exit_status(), 128 + signal) << signal;
    EXPECT_FALSE(pane.settings_before().empty());
    EXPECT_EQ(pane.settings_after(), pane.settings_before()) << signal;
  }
}

// The terminal stops taking output (its reader, the tmux server, is stopped) while the program
// streams lines, and then the program is ended by a signal. SIGTERM: the pending drawing is
// given up after a while, but the closing still reaches the terminal once it reads again, so
// the cursor is visible for the shell. SIGSEGV: the program dies without waiting for the
// terminal. The settings come back in both cases.
TEST(ConsoleTmuxStoppedTerminalTest, SignalsWhileTheTerminalTakesNothing) {
  if (!tmux_available()) GTEST_SKIP() << "tmux is not installed";
  for (const int signal : {SIGTERM, SIGSEGV}) {
    SCOPED_TRACE(signal);
    // More lines than any run writes in the time of the test: it is still writing them.
    DemoPane pane("200000000");
    ASSERT_TRUE(pane.started());
    ASSERT_FALSE(pane.wait_for("line ").empty());
    const auto value = [&](const std::string& format) {
      return std::atoi(pane.tmux().value(format).c_str());
    };
    const int server = value("#{pid}");
    const int pid = pane.pid();
    ASSERT_GT(server, 0);
    ASSERT_GT(pid, 0);
    ASSERT_EQ(::kill(server, SIGSTOP), 0);
    // The program writes until the terminal's buffer is full, then sleeps in the write (and
    // only there: it is far from its prompt).
    int asleep = 0;
    ASSERT_TRUE(vx::wait_until([&] {
      asleep = vx::process_state(pid) == 'S' ? asleep + 1 : 0;
      return asleep >= 10;
    })) << "the program never waited for the terminal";
    const auto sent = std::chrono::steady_clock::now();
    ASSERT_EQ(::kill(pid, signal), 0);
    if (signal == SIGSEGV) {
      // Gone while the terminal still takes nothing.
      EXPECT_TRUE(vx::wait_until([&] {
        const char state = vx::process_state(pid);
        return state == 0 || state == 'Z';
      })) << "the crash waited for the terminal";
    } else {
      // The terminal stays stopped past the second that a drawing waits for it, and past
      // another that the closing once waited.
      pause_ms(2500);
    }
    ::kill(server, SIGCONT);
    EXPECT_EQ(pane.exit_status(), 128 + signal);
    EXPECT_LT(std::chrono::steady_clock::now() - sent, std::chrono::seconds(10));
    EXPECT_FALSE(pane.settings_before().empty());
    EXPECT_EQ(pane.settings_after(), pane.settings_before());
    if (signal == SIGTERM) {
      // Once tmux has read what was written, the cursor is shown.
      EXPECT_TRUE(vx::wait_until([&] { return value("#{cursor_flag}") == 1; })) << pane.dump();
    }
  }
}

}  // namespace

namespace {

// The standard streams at start, outside a terminal.
TEST(ConsoleStartTest, ClosedStandardDescriptorsAndAVanishedReader) {
  const std::string demo = VELDORAX_CONSOLE_DEMO;
  // With 0, 1 and 2 closed the program still runs: its input is empty, so the first prompt
  // meets the end (failure 62), and the report goes nowhere.
  EXPECT_EQ(std::system((demo + " <&- >&- 2>&-").c_str()), 0);
  // A reader that goes away after one byte: no SIGPIPE, the run goes on to its normal end.
  if (std::system("bash -c true >/dev/null 2>&1") != 0) GTEST_SKIP() << "bash is not installed";
  const std::string command = "bash -c 'printf \"x\\n\\n\" | " + demo +
                              " \"\" 100000 | head -c 1 >/dev/null; exit ${PIPESTATUS[1]}'";
  EXPECT_EQ(std::system(command.c_str()), 0);
}

}  // namespace
