// The built program on a real terminal: tmux (a server of its own, 80 x 25, no status line,
// UTF-8) runs it in examples/, the two names are typed as keys, and the pane is read back:
// the centred banner, the listing, the prompts, and at the end the table and the summary box
// drawn with box glyphs. Skipped where tmux is not installed.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "testing/expected_report.h"
#include "testing/program_run.h"
#include "testing/tmux_session.h"

namespace {

namespace fs = std::filesystem;
using vx::lines_of;
using vx::shell_quoted;

class TmuxRun : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!vx::tmux_available()) GTEST_SKIP() << "tmux is not installed";
    // A directory with an 8.3 name, so that its path can be typed as a report name.
    std::string pattern = "/tmp/vxXXXXXX";
    ASSERT_NE(::mkdtemp(pattern.data()), nullptr);
    dir_ = pattern;
    tmux_ = std::make_unique<vx::TmuxSession>(
        "estimator", "set -g remain-on-exit on\nset -g default-size 80x25\n");
  }
  void TearDown() override {
    tmux_.reset();
    if (!dir_.empty()) fs::remove_all(dir_);
  }

  // Waits until the pane shows `text`, and leaves the pane as it was then in `shown`.
  bool wait_for(const std::string& text, std::string& shown) {
    if (vx::wait_until([&] { return (shown = tmux_->screen()).find(text) != std::string::npos; })) {
      return true;
    }
    ADD_FAILURE() << "the pane never showed \"" << text << "\":\n" << shown;
    return false;
  }

  // Waits until the program has ended (the shell around it writes its exit status to a file;
  // tmux's own record of it is not reliable on a loaded machine), then reads the pane. The
  // exit status, or -1 on time-out.
  int wait_until_ended(std::string& shown) {
    const std::string rc = vx::wait_for_contents(dir_ / "rc");
    shown = tmux_->screen();
    if (!rc.empty()) return std::atoi(rc.c_str());
    ADD_FAILURE() << "the program did not end:\n" << shown;
    return -1;
  }

  fs::path dir_;
  std::unique_ptr<vx::TmuxSession> tmux_;
};

TEST_F(TmuxRun, TheSampleLogTypedInByKeys) {
  const std::string examples = std::string(VELDORAX_SOURCE_DIR) + "/examples";
  const std::string run =
      shell_quoted(VELDORAX_PROGRAM) + "; echo $? > " + shell_quoted((dir_ / "rc").string());
  ASSERT_TRUE(
      tmux_->start({.command = run, .directory = examples, .environment = {"LANG=C.UTF-8"}}));

  std::string shown;
  ASSERT_TRUE(wait_for("Filename to  Read:", shown));
  const std::vector<std::string> first = lines_of(shown);
  ASSERT_GE(first.size(), 10u);
  EXPECT_EQ(first[0], std::string(31, ' ') + "V E L D O R A X");
  EXPECT_EQ(first[1], std::string(21, ' ') + "A Long Distance Phone Bill Estimator");
  EXPECT_EQ(first[2], std::string(23, ' ') + "Written by the VELDORAX team v1.0");
  EXPECT_EQ(first[3], std::string(30, ' ') + "(C) VELDORAX team.");
  EXPECT_EQ(first[4], "");
  EXPECT_EQ(first[5].substr(0, 3), "C:\\");
  EXPECT_NE(first[5].find("\\EXAMPLES"), std::string::npos) << first[5];
  bool listed = false, free_space = false;
  for (const std::string& line : first) {
    listed = listed || line.find("CALLS   .LOG") != std::string::npos;
    free_space = free_space || line.find(" Bytes free") != std::string::npos;
  }
  EXPECT_TRUE(listed);
  EXPECT_TRUE(free_space);
  std::size_t hint = 0;
  while (hint < first.size() && first[hint] != "<ENTER> alone to exit these prompts.") ++hint;
  ASSERT_LT(hint + 2, first.size()) << shown;
  EXPECT_EQ(first[hint - 1], "");
  EXPECT_EQ(first[hint + 1], "");
  EXPECT_EQ(first[hint + 2], "Filename to  Read:");  // the pane drops the trailing blank

  tmux_->type("calls.log");
  tmux_->keys("Enter");
  ASSERT_TRUE(wait_for("Filename to Write:", shown));
  const std::string report = (dir_ / "report.txt").string();
  tmux_->type(report);
  tmux_->keys("Enter");
  EXPECT_EQ(wait_until_ended(shown), 0);
  const std::string last = shown;

  // The call lines, then the foot from the box down to the first rate note, as the pane shows
  // them: in UTF-8, without trailing blanks.
  std::vector<std::string> expected = {
      "04-15-91  19:42:07  15  THE EXAMPLE BOARD               555-555-0199     1.65",
      "04-15-91  21:10:02  39  MANUAL DIAL - UNKNOWN           800-555-1234     4.29",
      "04-16-91  22:30:00  48  MIDNIGHT SHIFT BBS              313-555-0123     5.28"};
  const std::vector<std::string> foot =
      lines_of(expected::utf8(expected::table_foot(expected::summary_row(std::vector<std::string>{
          "      3", "   1.70", "    102", "   0.70", "     42", "   4.62", "         20.82"}))));
  ASSERT_GE(foot.size(), 8u);
  for (std::size_t i = 1; i < 8; ++i) {
    std::string line = foot[i];
    while (!line.empty() && (line.back() == ' ' || line.back() == '\r')) line.pop_back();
    expected.push_back(line);
  }
  const std::vector<std::string> end_lines = lines_of(last);
  for (const std::string& line : expected) {
    bool found = false;
    for (const std::string& s : end_lines) found = found || s == line;
    EXPECT_TRUE(found) << "missing: " << line << "\n" << last;
  }
  const std::string rule = expected::utf8(expected::strokes(79));
  bool ruled = false;
  for (const std::string& s : end_lines) ruled = ruled || s == rule;
  EXPECT_TRUE(ruled) << last;

  // The report file got the same table with CR LF line ends and the form feed last.
  const std::string bytes = vx::read_file(report);
  ASSERT_GE(bytes.size(), 3u);
  EXPECT_EQ(bytes.substr(bytes.size() - 3), "\x0C\r\n");
  EXPECT_NE(bytes.find("04-16-91  22:30:00  48  MIDNIGHT SHIFT BBS"), std::string::npos);
}

}  // namespace
