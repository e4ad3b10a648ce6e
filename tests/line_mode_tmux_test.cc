// The built program on a real terminal (tmux, a server of its own per run) where the terminal's
// own line mode has the keys: keys typed while the shell still waits to start the program give
// the same run as the same keys typed at the prompts, and on a terminal that cannot address the
// cursor (TERM dumb or unset) the answers are typed in that line mode, edited by the terminal
// itself, and the screen is the transcript in glyphs. A wrapper script runs the program in
// WORK and writes its exit status and `stty -g` from before and after to files beside it.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "testing/program_run.h"
#include "testing/tmux_session.h"

namespace {

namespace fs = std::filesystem;
using vx::read_file;
using vx::shell_quoted;

class LineModeRun : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!vx::tmux_available()) GTEST_SKIP() << "tmux is not installed";
    dir_ = vx::make_temp_folder();
    ASSERT_FALSE(dir_.empty());
    work_ = dir_ / "WORK";
    fs::create_directory(work_);
    fs::copy_file(fs::path(VELDORAX_SOURCE_DIR) / "examples" / "CALLS.LOG", work_ / "CALLS.LOG");
  }
  void TearDown() override {
    tmux_.reset();
    if (!dir_.empty()) fs::remove_all(dir_);
  }

  // Starts `script` (sh, in WORK; PROGRAM stands for the program, CTL for the folder of the
  // wrapper's files) in a new server of its own. The files of an earlier run are removed
  // first, the report among them, so that both runs list the same folder.
  bool start(std::string script) {
    const std::vector<std::pair<std::string, std::string>> names = {
        {"PROGRAM", shell_quoted(VELDORAX_PROGRAM)}, {"CTL", shell_quoted(dir_.string())}};
    for (const auto& [name, value] : names) {
      for (std::size_t at; (at = script.find(name)) != std::string::npos;) {
        script.replace(at, name.size(), value);
      }
    }
    std::ofstream(dir_ / "run.sh") << script;
    tmux_.reset();
    for (const fs::path& f : {dir_ / "rc", dir_ / "go", dir_ / "before", dir_ / "after"}) {
      fs::remove(f);
    }
    for (const auto& entry : fs::directory_iterator(work_)) {
      if (entry.path().filename() != "CALLS.LOG") fs::remove(entry.path());
    }
    tmux_ = std::make_unique<vx::TmuxSession>("linemode", "set -g history-limit 5000\n");
    return tmux_->start(
        {.command = "sh " + shell_quoted((dir_ / "run.sh").string()), .directory = work_});
  }
  int exit_status() {
    const std::string rc = vx::wait_for_contents(dir_ / "rc");
    return rc.empty() ? -1 : std::atoi(rc.c_str());
  }
  void expect_settings_restored() {
    EXPECT_FALSE(read_file(dir_ / "before").empty());
    EXPECT_EQ(read_file(dir_ / "after"), read_file(dir_ / "before"));
  }
  // The pane as it stands, with the figure of the free space masked: other programs change it
  // between two runs.
  std::string screen() {
    std::string shown = tmux_->screen();
    const std::size_t free = shown.find(" Bytes free");
    if (free != std::string::npos) {
      std::size_t at = free;
      while (at > 0 && shown[at - 1] >= '0' && shown[at - 1] <= '9') shown[--at] = '#';
    }
    return shown;
  }

  fs::path dir_;
  fs::path work_;
  std::unique_ptr<vx::TmuxSession> tmux_;
};

// The wrapper's steps around the program; GATE stands for what comes before it.
std::string wrapper(const std::string& gate) {
  return "stty -g >CTL/before\n" + gate +
         "PROGRAM\n"
         "echo $? >CTL/rc.tmp\n"
         "stty -g >CTL/after\n"
         "mv CTL/rc.tmp CTL/rc\n"
         "exec sleep 60\n";
}

// `sleep 1; veldorax` with both answers typed during the sleep: the terminal's line mode turned
// each Enter into an LF before the program set raw mode, and those LFs are Enter to it. The
// sleep is a wait for a file here, made once the keys wait in the terminal (it counts them), so
// that they are sure to be typed ahead. The screen and the report are those of the run whose
// answers are typed at the prompts.
TEST_F(LineModeRun, KeysTypedAheadOfTheStartGiveTheRunOfKeysTypedAtThePrompts) {
  ASSERT_TRUE(start(wrapper("")));
  ASSERT_TRUE(tmux_->wait_for_screen("Filename to  Read:"));
  tmux_->type("CALLS.LOG");
  tmux_->keys("Enter");
  ASSERT_TRUE(tmux_->wait_for_screen("Filename to Write:"));
  tmux_->type("OUT.TXT");
  tmux_->keys("Enter");
  ASSERT_EQ(exit_status(), 0);
  expect_settings_restored();
  const std::string typed_screen = screen();
  const std::string typed_report = read_file(work_ / "OUT.TXT");
  ASSERT_NE(typed_report.find("MIDNIGHT SHIFT BBS"), std::string::npos) << typed_screen;

  ASSERT_TRUE(start(wrapper("while [ ! -e CTL/go ]; do sleep 0.01; done\n")));
  tmux_->type("CALLS.LOG");
  tmux_->keys("Enter");
  tmux_->type("OUT.TXT");
  tmux_->keys("Enter");
  const std::string tty = tmux_->value("#{pane_tty}");
  const int queue = ::open(tty.c_str(), O_RDONLY | O_NOCTTY | O_NONBLOCK);
  ASSERT_GE(queue, 0) << tty;
  int queued = 0;
  vx::wait_until([&] { return ::ioctl(queue, FIONREAD, &queued) == 0 && queued >= 18; });
  ::close(queue);
  ASSERT_EQ(queued, 18) << "the two lines never waited in the terminal";
  vx::write_file(dir_ / "go", "");
  ASSERT_EQ(exit_status(), 0);
  expect_settings_restored();
  EXPECT_EQ(screen(), typed_screen);
  EXPECT_EQ(read_file(work_ / "OUT.TXT"), typed_report);
}

// TERM dumb, and TERM unset: the answers are typed in the terminal's line mode, whose own
// editing keys work (Ctrl-U drops what was typed on the line), the screen is the transcript with
// the box in its glyphs, and the report is the one the typed names give.
TEST_F(LineModeRun, ADumbTerminalTakesTheAnswersInItsLineMode) {
  for (const char* term : {"export TERM=dumb\n", "unset TERM\n"}) {
    SCOPED_TRACE(term);
    ASSERT_TRUE(start(wrapper(term)));
    ASSERT_TRUE(tmux_->wait_for_screen("Filename to  Read:"));
    tmux_->type("calls.log");
    tmux_->keys("Enter");
    ASSERT_TRUE(tmux_->wait_for_screen("Filename to Write:"));
    tmux_->type("wrong.txt");
    tmux_->keys("C-u");
    tmux_->type("out.txt");
    tmux_->keys("Enter");
    ASSERT_EQ(exit_status(), 0);
    expect_settings_restored();
    const std::string shown = tmux_->history();
    EXPECT_NE(shown.find("Filename to  Read: calls.log\n"), std::string::npos) << shown;
    EXPECT_NE(shown.find("Filename to Write: out.txt\n"), std::string::npos) << shown;
    EXPECT_NE(shown.find("\u250c\u2500\u2500\u2500"), std::string::npos) << shown;
    EXPECT_NE(shown.find("04-16-91  22:30:00  48  MIDNIGHT SHIFT BBS"), std::string::npos) << shown;
    EXPECT_NE(read_file(work_ / "out.txt").find("MIDNIGHT SHIFT BBS"), std::string::npos);
    EXPECT_FALSE(fs::exists(work_ / "wrong.txt"));
  }
}

}  // namespace
