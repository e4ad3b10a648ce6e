// The built program on a terminal that cannot address the cursor (TERM dumb or unset), a
// pseudo-terminal of the test's own in its usual line mode: every byte the terminal got is the
// transcript that a redirected standard output gets, in UTF-8 glyphs and without one escape
// sequence, with the typed answers shown by the terminal's own echo; the answers are taken at
// Enter, a failure's key wait takes a line, the end-of-file key at a prompt is failure 62,
// Ctrl-C is SIGINT, and the terminal's settings are as they were.
#include <gtest/gtest.h>
#include <signal.h>

#include <filesystem>
#include <string>
#include <vector>

#include "testing/expected_report.h"
#include "testing/program_run.h"

namespace {

namespace fs = std::filesystem;
using vx::read_file;

// Without CR (the terminal adds one to each LF, and its echo ends a typed line with CR LF) and
// with the figure of the free space masked, which other programs change between two runs.
std::string comparable(const std::string& shown) {
  std::string out;
  for (const char c : shown) {
    if (c != '\r') out.push_back(c);
  }
  const std::size_t free = out.find(" Bytes free");
  if (free != std::string::npos) {
    std::size_t at = free;
    while (at > 0 && out[at - 1] >= '0' && out[at - 1] <= '9') out[--at] = '#';
  }
  return out;
}

class DumbTerminalRun : public ::testing::TestWithParam<const char*> {
 protected:
  void SetUp() override {
    dir_ = vx::make_temp_folder();
    ASSERT_FALSE(dir_.empty());
    fs::copy_file(fs::path(VELDORAX_SOURCE_DIR) / "examples" / "CALLS.LOG", dir_ / "CALLS.LOG");
  }
  void TearDown() override {
    if (!dir_.empty()) fs::remove_all(dir_);
  }

  // A launch on a terminal of 80 x 25 whose TERM is the test's parameter ("TERM" alone: unset).
  vx::Launch on_terminal() const {
    vx::Launch launch;
    launch.directory = dir_;
    launch.terminal = vx::Launch::TerminalSize{};
    launch.environment = {GetParam()};
    return launch;
  }

  fs::path dir_;
};

TEST_P(DumbTerminalRun, TheTranscriptInGlyphsWithTheAnswersTypedInLineMode) {
  std::string shown;
  {
    vx::Run run(on_terminal());
    ASSERT_TRUE(run.wait_for_output("Filename to  Read: "));
    ASSERT_TRUE(run.send("calls.log\r"));
    ASSERT_TRUE(run.wait_for_output("Filename to Write: "));
    ASSERT_TRUE(run.send("bill.txt\r"));
    ASSERT_TRUE(run.wait_for_exit());
    EXPECT_TRUE(run.exited_zero());
    EXPECT_TRUE(run.terminal_settings_kept());
    shown = run.output();
  }
  const std::string report = read_file(dir_ / "bill.txt");
  EXPECT_NE(report.find("MIDNIGHT SHIFT BBS"), std::string::npos);
  EXPECT_EQ(shown.find('\x1b'), std::string::npos) << shown;
  // The terminal's echo shows the answers where the transcript writes them.
  EXPECT_NE(shown.find("Filename to  Read: calls.log\r\n"), std::string::npos) << shown;
  EXPECT_NE(shown.find("\u250c\u2500\u2500"), std::string::npos) << shown;  // the box: ┌──

  // The same answers on a pipe, standard output a file: the transcript in code page 437.
  fs::remove(dir_ / "bill.txt");
  vx::Launch redirected;
  redirected.directory = dir_;
  redirected.input = "calls.log\rbill.txt\r";
  redirected.output_file = dir_.parent_path() / (dir_.filename().string() + ".out");
  {
    vx::Run run(redirected);
    ASSERT_TRUE(run.wait_for_exit());
    EXPECT_TRUE(run.exited_zero());
  }
  const std::string transcript = read_file(redirected.output_file);
  fs::remove(redirected.output_file);
  EXPECT_EQ(comparable(shown), comparable(expected::utf8(transcript)));
  EXPECT_EQ(read_file(dir_ / "bill.txt"), report);
}

// A failure: its report, and "Hit any key" waits for the line that Enter ends (the key typed
// before Enter is echoed by the terminal and dropped with the line), whose echo is the line end:
// nothing follows it. The end-of-file key at a prompt ends the input there: failure 62, and the
// key wait ends at once, with a line end of its own.
TEST_P(DumbTerminalRun, AFailureWaitsForALineAndCtrlDIsTheEndOfTheInput) {
  struct Case {
    const char* answers;
    const char* report;
    const char* key;  // typed once the key wait waits
    const char* ending;
  };
  const Case cases[] = {
      {"calls.log\rZ:\\BILL.TXT\r", "Device unavailable", "x\r",
       "Hit any key to return to systemx\n"},
      {"\x04", "Input past end of file", "", "Hit any key to return to system\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.report);
    vx::Run run(on_terminal());
    ASSERT_TRUE(run.wait_for_output("Filename to  Read: "));
    ASSERT_TRUE(run.send(c.answers));
    ASSERT_TRUE(run.wait_for_output("Hit any key to return to system"));
    if (*c.key != '\0') {
      // Keys typed in the pause before the wait are dropped: typed once it waits.
      ASSERT_TRUE(vx::wait_until_blocked(run.pid(), vx::polling_calls()));
      ASSERT_TRUE(run.send(c.key));
    }
    ASSERT_TRUE(run.wait_for_exit());
    EXPECT_TRUE(run.exited_zero());
    EXPECT_TRUE(run.terminal_settings_kept());
    const std::string shown = comparable(run.output());
    EXPECT_NE(shown.find(std::string(c.report) + " in module VELDORAX at address "),
              std::string::npos)
        << shown;
    EXPECT_EQ(shown.find('\x1b'), std::string::npos) << shown;
    const std::string ending = c.ending;
    ASSERT_GE(shown.size(), ending.size());
    EXPECT_EQ(shown.substr(shown.size() - ending.size()), ending) << shown;
  }
}

// A log whose system name holds an escape sequence and control bytes: the terminal gets their
// glyphs, so the sequence does nothing there.
TEST_P(DumbTerminalRun, AnEscapeSequenceInTheLogReachesTheTerminalAsGlyphs) {
  vx::write_file(dir_ / "ESC.LOG",
                 "19:42:07  04-15-91  Connected 2400    \x1b[2J\x1b]0;title\x07\x01"
                 "BOARD\r\n"
                 "19:42:07  04-15-91  Phone number      1-555-555-0199\r\n"
                 "19:57:07  04-15-91  Elapsed time online 00:15:00\r\n");
  vx::Launch launch = on_terminal();
  launch.arguments = {"ESC.LOG", "BILL.TXT"};
  vx::Run run(launch);
  ASSERT_TRUE(run.wait_for_exit());
  EXPECT_TRUE(run.exited_zero());
  EXPECT_EQ(run.output().find('\x1b'), std::string::npos) << run.output();
  EXPECT_NE(run.output().find("\u2190[2J\u2190]0;title"), std::string::npos) << run.output();
  EXPECT_NE(run.output().find("\u263aBOARD"), std::string::npos) << run.output();
}

// Ctrl-C is the terminal's signal key in its line mode: the run ends as SIGINT ends it, with the
// terminal's settings untouched.
TEST_P(DumbTerminalRun, CtrlCAtAPromptEndsTheRunBySigint) {
  vx::Run run(on_terminal());
  ASSERT_TRUE(run.wait_for_output("Filename to  Read: "));
  ASSERT_TRUE(run.send("call\x03"));
  ASSERT_TRUE(run.wait_for_exit());
  EXPECT_EQ(run.killed_by(), SIGINT);
  EXPECT_TRUE(run.terminal_settings_kept());
  EXPECT_EQ(run.output().find('\x1b'), std::string::npos) << run.output();
}

INSTANTIATE_TEST_SUITE_P(Terms, DumbTerminalRun, ::testing::Values("TERM=dumb", "TERM"),
                         [](const ::testing::TestParamInfo<const char*>& info) {
                           return std::string(info.param) == "TERM" ? "Unset" : "Dumb";
                         });

}  // namespace
