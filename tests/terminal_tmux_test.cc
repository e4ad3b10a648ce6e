// The built program as a command in a real terminal (tmux, a server of its own per run): what
// the terminal keeps of a run in its scrollback, at sizes below, at and above 25 rows, with and
// without the key labels; and what it hands back to the shell after an ending signal. A
// wrapper runs the program, writes its exit status and then a stand-in for the shell's prompt.
#include <gtest/gtest.h>
#include <signal.h>
#include <stdlib.h>

#include <cctype>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "console_layer/text/cp437.h"
#include "testing/program_run.h"
#include "testing/tmux_session.h"

namespace {

namespace fs = std::filesystem;

using vx::read_file;
using vx::trimmed_lines_of;

// The free space of the drive changes from run to run; its digits are left out.
std::string without_free_space(const std::string& line) {
  if (line.find("Bytes free") == std::string::npos) return line;
  std::string s;
  for (const char c : line) {
    if (std::isdigit(static_cast<unsigned char>(c)) == 0) s.push_back(c);
  }
  return s;
}

class TerminalRun : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!vx::tmux_available()) GTEST_SKIP() << "tmux is not installed";
    // An 8.3 directory name, so that the DOS name of the directory is its own.
    dir_ = vx::make_temp_folder();
    ASSERT_FALSE(dir_.empty());
    // The program runs in a folder of its own, so that it lists only the files of the test.
    run_dir_ = dir_ / "RUN";
    fs::create_directory(run_dir_);
    tmux_ = std::make_unique<vx::TmuxSession>("terminal", "set -g history-limit 5000\n");
    // After the program the shell's own words: its message when the program died by a signal,
    // then (a stand-in for) its prompt.
    const std::string d = dir_.string() + "/";
    std::ofstream(dir_ / "run.sh")
        << "stty -g >" << d << "before\n"
        << "sh -c 'echo $$ >" << d << "pid; exec " << VELDORAX_PROGRAM << "'\n"
        << "status=$?\n"
        << "stty -g >" << d << "after\n"
        << "printf '$ '\n"
        << "echo $status >" << d << "rc\n"
        << "exec sleep 600\n";
  }
  void TearDown() override {
    tmux_.reset();
    if (!dir_.empty()) fs::remove_all(dir_);
  }

  bool start(int rows, int columns) {
    const std::string command = "sh " + (dir_ / "run.sh").string();
    return tmux_->start(
               {.rows = rows, .columns = columns, .command = command, .directory = run_dir_}) &&
           wait_for_screen("Filename to  Read:");
  }
  std::vector<std::string> screen() { return trimmed_lines_of(tmux_->screen()); }
  // The scrollback and the screen, from the oldest line.
  std::vector<std::string> everything() { return trimmed_lines_of(tmux_->history()); }
  std::string pane_value(const std::string& format) { return tmux_->value(format); }
  void type(const std::string& literal) { tmux_->type(literal); }
  void keys(const std::string& names) { tmux_->keys(names); }

  bool wait_for_screen(const std::string& text) { return tmux_->wait_for_screen(text); }
  // The exit status the wrapper wrote once the shell's prompt stood; -1 on time-out.
  int wait_until_ended() {
    const std::string rc = vx::wait_for_contents(dir_ / "rc");
    return rc.empty() ? -1 : std::atoi(rc.c_str());
  }
  int pid() {
    int p = 0;
    vx::wait_until([&] { return (p = std::atoi(read_file(dir_ / "pid").c_str())) > 0; });
    return p;
  }

  // The screen bytes of the same run with redirected streams, as lines of glyphs.
  std::vector<std::string> piped_transcript(const std::string& answers) {
    vx::Launch launch;
    launch.directory = run_dir_;
    launch.input = answers;
    vx::Run run(launch);
    EXPECT_TRUE(run.wait_for_exit());
    std::string glyphs;
    for (const char c : run.output()) {
      if (c == '\r') continue;
      glyphs += c == '\n' ? std::string("\n")
                          : std::string(vx::cp437_to_utf8(static_cast<unsigned char>(c)));
    }
    return trimmed_lines_of(glyphs);
  }

  fs::path dir_;
  fs::path run_dir_;
  std::unique_ptr<vx::TmuxSession> tmux_;
};

struct Size {
  int rows;
  int columns;
  bool labels;
};

class TerminalScrollbackRun : public TerminalRun, public ::testing::WithParamInterface<Size> {};

// After a run of 200 calls the terminal holds, scrollback and screen together, what `cat` of
// the screen bytes would: every line of the run once and in order, the call lines above the
// box, and the shell's prompt on the line below the last rate note. The key labels, shown while
// the log streams, never reach the scrollback and are gone at the end.
TEST_P(TerminalScrollbackRun, EveryLineOfTheRunOnceAndInOrder) {
  const Size size = GetParam();
  vx::write_file(run_dir_ / "CALLS.LOG", vx::call_log(200));
  const std::vector<std::string> want = piped_transcript("CALLS.LOG\rREPORT.TXT\r");
  fs::remove(run_dir_ / "REPORT.TXT");  // so that both runs list the same files
  ASSERT_GT(want.size(), 230u);
  ASSERT_EQ(want.back(),
            "ROC provides a 10% discount for daytime in-state calls. Flat rate is 5pm-8am.");

  ASSERT_TRUE(start(size.rows, size.columns));
  if (size.labels) keys("C-t");
  type("CALLS.LOG");
  keys("Enter");
  ASSERT_TRUE(wait_for_screen("Filename to Write:"));
  type("REPORT.TXT");
  keys("Enter");
  ASSERT_EQ(wait_until_ended(), 0);

  std::vector<std::string> got = everything();
  while (!got.empty() && got.back().empty()) got.pop_back();
  ASSERT_FALSE(got.empty());
  EXPECT_EQ(got.back(), "$");
  got.pop_back();
  ASSERT_EQ(got.size(), want.size());
  for (std::size_t i = 0; i < want.size(); ++i) {
    ASSERT_EQ(without_free_space(got[i]), without_free_space(want[i])) << "line " << i;
  }
  // Each call line once, in order.
  std::size_t board = 0;
  for (const std::string& line : got) {
    if (line.find("  BOARD ") == std::string::npos) continue;
    char name[16];
    std::snprintf(name, sizeof name, "BOARD %03zu", board++);
    EXPECT_NE(line.find(name), std::string::npos) << line;
  }
  EXPECT_EQ(board, 200u);

  // The screen: the shell's prompt under the last rate note, the last row blank below it
  // (on a terminal of 25 rows or more the grid's line 25, where the labels were).
  const std::vector<std::string> rows = screen();
  const int cursor_row = std::stoi(pane_value("#{cursor_y}"));
  ASSERT_GE(cursor_row, 1);
  ASSERT_LT(static_cast<std::size_t>(cursor_row), rows.size());
  EXPECT_EQ(rows[cursor_row], "$");
  EXPECT_EQ(rows[cursor_row - 1], want.back());
  if (size.rows >= 25) {
    EXPECT_EQ(cursor_row, size.rows - 2);
    const std::size_t last = static_cast<std::size_t>(size.rows - 1);
    EXPECT_TRUE(rows.size() <= last || rows[last].empty()) << rows[last];
  }
  EXPECT_EQ(pane_value("#{cursor_flag}"), "1");
}

INSTANTIATE_TEST_SUITE_P(Sizes, TerminalScrollbackRun,
                         ::testing::Values(Size{25, 80, false}, Size{24, 80, false},
                                           Size{40, 120, false}, Size{60, 80, false},
                                           Size{25, 80, true}, Size{24, 80, true},
                                           Size{40, 120, true}, Size{60, 80, true}),
                         [](const ::testing::TestParamInfo<Size>& info) {
                           return std::to_string(info.param.columns) + "x" +
                                  std::to_string(info.param.rows) +
                                  (info.param.labels ? "Labels" : "");
                         });

// SIGTERM at a prompt with an answer half typed: the shell's message comes on a line of its
// own, below the answer.
TEST_F(TerminalRun, ShellMessageAfterSigtermStartsOnALineOfItsOwn) {
  ASSERT_TRUE(start(25, 80));
  keys("C-t");
  type("abc");
  ASSERT_TRUE(wait_for_screen("Filename to  Read: abc"));
  ASSERT_EQ(::kill(pid(), SIGTERM), 0);
  ASSERT_EQ(wait_until_ended(), 128 + SIGTERM);
  EXPECT_EQ(read_file(dir_ / "after"), read_file(dir_ / "before"));
  const std::vector<std::string> rows = screen();
  std::size_t at = 0;
  while (at < rows.size() && rows[at] != "Filename to  Read: abc") ++at;
  ASSERT_LT(at + 2, rows.size()) << tmux_->screen();
  // The shell's message, whatever its words, starts the next line.
  EXPECT_NE(rows[at + 1].find("Terminated"), std::string::npos) << tmux_->screen();
  EXPECT_EQ(rows[at + 2], "$");
  EXPECT_EQ(pane_value("#{cursor_flag}"), "1");
}

}  // namespace
