// The built program in a real terminal (tmux, a server of its own per test) when the screen is
// cleared or the terminal changes size: what the user saw stays in the terminal's history,
// every line once. A form feed in a board name clears the screen in the middle of the table,
// the report written to SCRN: ends with a form feed of its own, and a resize makes the program
// draw the screen again: at a prompt after a listing that scrolled, and in the middle of a
// table that a slow log streams in.
#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/stat.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "testing/program_run.h"
#include "testing/tmux_session.h"

namespace {

namespace fs = std::filesystem;
using vx::read_file;

// A log of 30 calls; the board name of the last one holds a form feed.
std::string form_feed_log() {
  std::string log;
  char line[128];
  for (int i = 0; i < 30; ++i) {
    const int hour = 10 + i % 12;
    const std::string board = i == 29 ? "BO\fARD" : "BOARD";
    std::snprintf(line, sizeof line, "%02d:%02d:07  04-15-91  Connected 2400    %s %03d\r\n", hour,
                  i, board.c_str(), i);
    log += line;
    std::snprintf(line, sizeof line, "%02d:%02d:09  04-15-91  Phone number      1-555-555-%04d\r\n",
                  hour, i, i);
    log += line;
    std::snprintf(line, sizeof line, "%02d:%02d:30  04-15-91  Elapsed time online 00:%02d:00\r\n",
                  hour, i, i + 1);
    log += line;
  }
  return log;
}

class ScrollbackRun : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!vx::tmux_available()) GTEST_SKIP() << "tmux is not installed";
    dir_ = vx::make_temp_folder();
    ASSERT_FALSE(dir_.empty());
    run_dir_ = dir_ / "RUN";
    fs::create_directory(run_dir_);
    vx::write_file(run_dir_ / "FF.LOG", form_feed_log());
    tmux_ = std::make_unique<vx::TmuxSession>("scrollback", "set -g history-limit 5000\n");
    // After the program its exit status, then a stand-in for the shell's prompt.
    const std::string d = dir_.string() + "/";
    std::ofstream(dir_ / "run.sh") << VELDORAX_PROGRAM << "\n"
                                   << "status=$?\n"
                                   << "printf '$ '\n"
                                   << "echo $status >" << d << "rc\n"
                                   << "exec sleep 60\n";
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
  // Sends the program's output to a file as well, for the waits on its drawing.
  void watch_output() {
    tmux_->tmux("pipe-pane -t t -o " + vx::shell_quoted("cat >>" + written().string()));
  }
  fs::path written() const { return dir_ / "written"; }
  // Resizes the window and waits until the program has drawn again, to the end of the drawing
  // (which shows the cursor again). The program waits meanwhile (at a prompt, or for its log's
  // writer): nothing else is drawn.
  void resize_and_wait(int columns, int rows) {
    // The last drawing whole first (when one came since the output was watched), so that its
    // end is not taken for the new one's.
    const std::string shown = "\x1b[?25h";
    std::size_t before = 0;
    vx::wait_until([&] {
      const std::string bytes = read_file(written());
      before = bytes.size();
      return bytes.empty() ||
             (bytes.size() >= shown.size() &&
              bytes.compare(bytes.size() - shown.size(), shown.size(), shown) == 0);
    });
    tmux_->resize(columns, rows);
    const bool drawn = vx::wait_until([&] {
      const std::string bytes = read_file(written());
      return bytes.size() > before && bytes.find("\x1b[?25h", before) != std::string::npos;
    });
    ASSERT_TRUE(drawn) << "the screen was not drawn again at " << columns << "x" << rows;
  }
  // The history and the screen, from the oldest line.
  std::vector<std::string> everything() { return vx::trimmed_lines_of(tmux_->history()); }
  void answer(const std::string& literal) {
    tmux_->type(literal);
    tmux_->keys("Enter");
  }
  bool wait_for_screen(const std::string& text) { return tmux_->wait_for_screen(text); }
  int wait_until_ended() {
    const std::string rc = vx::wait_for_contents(dir_ / "rc");
    return rc.empty() ? -1 : std::atoi(rc.c_str());
  }
  // How many lines of the history and the screen hold `text`.
  int count_of(const std::string& text) {
    int n = 0;
    for (const std::string& line : everything()) n += line.find(text) != std::string::npos;
    return n;
  }
  // Checks that each call's line (by its number, which the form feed does not split) stands
  // `copies` times in the history and the screen, in the order of the log.
  void expect_every_call_line(int copies) {
    const std::vector<std::string> all = everything();
    std::vector<int> order;
    for (const std::string& line : all) {
      const std::size_t at = line.find("555-555-");
      if (at != std::string::npos) order.push_back(std::atoi(line.c_str() + at + 8));
    }
    std::vector<int> want;
    for (int i = 0; i < 30; ++i) {
      for (int c = 0; c < copies; ++c) want.push_back(i);
    }
    if (copies > 1) {
      // The copies of a line stand together or a table apart; either way each line the
      // number of times.
      std::sort(order.begin(), order.end());
    }
    EXPECT_EQ(order, want) << tmux_->history();
    EXPECT_EQ(count_of("V E L D O R A X"), 1);
  }
  // How many times each number 0 to `count` - 1, written in `width` digits, stands right after
  // `prefix` in the history and the screen.
  std::vector<int> copies_of_numbers(const std::string& prefix, int width, int count) {
    std::vector<int> copies(static_cast<std::size_t>(count), 0);
    for (const std::string& line : everything()) {
      for (std::size_t at = 0; (at = line.find(prefix, at)) != std::string::npos;) {
        at += prefix.size();
        const std::string digits = line.substr(at, static_cast<std::size_t>(width));
        if (digits.size() != static_cast<std::size_t>(width) ||
            digits.find_first_not_of("0123456789") != std::string::npos) {
          continue;
        }
        const int n = std::atoi(digits.c_str());
        if (n < count) ++copies[static_cast<std::size_t>(n)];
      }
    }
    return copies;
  }

  fs::path dir_;
  fs::path run_dir_;
  std::unique_ptr<vx::TmuxSession> tmux_;
};

// The form feed clears the screen in the middle of the last call line: the lines above it,
// which never stood on the terminal together, reach the history first, the rest of the line
// starts the new screen.
TEST_F(ScrollbackRun, FormFeedInTheLogKeepsEveryCallLine) {
  ASSERT_TRUE(start(25, 80));
  answer("FF.LOG");
  ASSERT_TRUE(wait_for_screen("Filename to Write:"));
  answer("REPORT.TXT");
  ASSERT_EQ(wait_until_ended(), 0);
  expect_every_call_line(1);
  EXPECT_EQ(count_of("Filename to Write: REPORT.TXT"), 1);
  EXPECT_EQ(count_of("Flat rate is 5pm-8am."), 1);
}

// With SCRN: as the report the table stands twice (the screen's own copy and the report's),
// and the report's closing form feed clears the screen: both copies stay in the history.
TEST_F(ScrollbackRun, ScreenReportKeepsBothCopiesOfTheTable) {
  ASSERT_TRUE(start(25, 80));
  answer("FF.LOG");
  ASSERT_TRUE(wait_for_screen("Filename to Write:"));
  answer("SCRN:");
  ASSERT_EQ(wait_until_ended(), 0);
  expect_every_call_line(2);
  EXPECT_EQ(count_of("Filename to Write: SCRN:"), 1);
  EXPECT_EQ(count_of("Flat rate is 5pm-8am."), 2);
}

// Taller and wider, then shorter, then the first size again, at each prompt: the banner and
// every call line stand once. Each resize is waited for until the program has drawn the
// screen again (its bytes, copied by tmux to a file, hold the banner once more): bytes that a
// program writes while the terminal changes size are placed by the new size already.
TEST_F(ScrollbackRun, ResizeDrawsTheScreenAgainWithoutCopyingIt) {
  ASSERT_TRUE(start(25, 80));
  const fs::path written = dir_ / "written";
  tmux_->tmux("pipe-pane -t t -o " + vx::shell_quoted("cat >>" + written.string()));
  const auto banners_written = [&] {
    const std::string bytes = read_file(written);
    int n = 0;
    for (std::size_t at = 0; (at = bytes.find("V E L D O R A X", at)) != std::string::npos; ++at) {
      ++n;
    }
    return n;
  };
  const auto resize = [&](int columns, int rows) {
    const int before = banners_written();
    tmux_->resize(columns, rows);
    vx::wait_until([&] { return banners_written() > before; });
    ASSERT_GT(banners_written(), before) << "the screen was not drawn again at " << rows;
  };
  const std::pair<const char*, const char*> prompts[] = {{"Filename to  Read:", "FF.LOG"},
                                                         {"Filename to Write:", "REPORT.TXT"}};
  for (const auto& [prompt, reply] : prompts) {
    ASSERT_TRUE(wait_for_screen(prompt));
    resize(100, 30);
    resize(80, 20);
    resize(80, 25);
    answer(reply);
  }
  ASSERT_EQ(wait_until_ended(), 0);
  expect_every_call_line(1);
  EXPECT_EQ(count_of("Filename to  Read: FF.LOG"), 1) << tmux_->history();
  EXPECT_EQ(count_of("Filename to Write: REPORT.TXT"), 1);
}

// The sizes a window goes through during a run, and back.
struct ResizeCase {
  const char* name;
  std::vector<std::pair<int, int>> sizes;  // columns, rows
};

const ResizeCase kResizes[] = {
    {"grow and back", {{80, 30}, {80, 25}}},
    {"shrink and back", {{80, 20}, {80, 25}}},
    {"grow, shrink, back", {{80, 40}, {80, 18}, {80, 25}}},
    {"narrow and back", {{60, 25}, {80, 25}}},
    {"narrow and short, back", {{60, 20}, {80, 25}}},
};

// A listing of 150 files scrolls off before the first prompt; at the prompt the window
// changes size and comes back: every listing row stands in the history once, and so does
// every call line of the run that follows.
TEST_F(ScrollbackRun, ResizeAfterAScrolledListingKeepsEveryRowOnce) {
  for (int i = 0; i < 150; ++i) {
    char name[16];
    std::snprintf(name, sizeof name, "F%03d.LOG", i);
    vx::write_file(run_dir_ / name, "");
  }
  for (const ResizeCase& c : kResizes) {
    SCOPED_TRACE(c.name);
    tmux_ = std::make_unique<vx::TmuxSession>("scrollback", "set -g history-limit 5000\n");
    fs::remove(dir_ / "rc");
    fs::remove(written());
    ASSERT_TRUE(start(25, 80));
    watch_output();
    for (const auto& [columns, rows] : c.sizes) resize_and_wait(columns, rows);
    answer("FF.LOG");
    ASSERT_TRUE(wait_for_screen("Filename to Write:"));
    answer("REPORT.TXT");
    ASSERT_EQ(wait_until_ended(), 0);
    EXPECT_EQ(copies_of_numbers("F", 3, 150), std::vector<int>(150, 1)) << tmux_->history();
    expect_every_call_line(1);
  }
}

// A log that a slow writer sends in three parts: between them, with the table in the middle
// of the screen and scrolling, the window changes size and comes back. Every call line
// stands in the history once, whole unless it went there while the window was narrower.
TEST_F(ScrollbackRun, ResizeWhileASlowLogStreamsKeepsEveryCallLineOnce) {
  constexpr int kCalls = 90;
  vx::write_file(dir_ / "calls", vx::call_log(kCalls));
  ASSERT_EQ(::mkfifo((run_dir_ / "SLOW.LOG").c_str(), 0600), 0);
  // The writer sends a third of the log, waits for the test's word, and so on.
  const std::string d = dir_.string() + "/";
  const int third = kCalls;  // lines: a third of the log's three lines a call
  std::ofstream(dir_ / "writer.sh")
      << "exec >" << run_dir_.string() << "/SLOW.LOG\n"
      << "head -n " << third << " " << d << "calls\n"
      << "while [ ! -e " << d << "go1 ]; do sleep 0.02; done\n"
      << "head -n " << 2 * third << " " << d << "calls | tail -n " << third << "\n"
      << "while [ ! -e " << d << "go2 ]; do sleep 0.02; done\n"
      << "tail -n " << third << " " << d << "calls\n";
  {
    std::ofstream run(dir_ / "run.sh");
    run << "sh " << d << "writer.sh &\n"
        << VELDORAX_PROGRAM << "\n"
        << "status=$?\n"
        << "printf '$ '\n"
        << "echo $status >" << d << "rc\n"
        << "exec sleep 60\n";
  }
  const auto number = [](int i) {
    char text[16];
    std::snprintf(text, sizeof text, "555-555-%04d", i);
    return std::string(text);
  };
  for (const ResizeCase& c : kResizes) {
    SCOPED_TRACE(c.name);
    tmux_ = std::make_unique<vx::TmuxSession>("scrollback", "set -g history-limit 5000\n");
    for (const char* f : {"rc", "go1", "go2", "written"}) fs::remove(dir_ / f);
    ASSERT_TRUE(start(25, 80));
    watch_output();
    answer("SLOW.LOG");
    ASSERT_TRUE(wait_for_screen("Filename to Write:"));
    answer("REPORT.TXT");
    // The first third stands on the screen, the table scrolled; the writer waits.
    ASSERT_TRUE(wait_for_screen(number(kCalls / 3 - 1)));
    for (const auto& [columns, rows] : c.sizes) resize_and_wait(columns, rows);
    vx::write_file(dir_ / "go1", "");
    ASSERT_TRUE(wait_for_screen(number(2 * kCalls / 3 - 1)));
    for (const auto& [columns, rows] : c.sizes) resize_and_wait(columns, rows);
    vx::write_file(dir_ / "go2", "");
    ASSERT_EQ(wait_until_ended(), 0);
    // Each call by its board number, which stands in the first 60 columns: a line that the
    // terminal moved into its history while it was 60 columns wide is cut there, and only such
    // a line lacks its phone number.
    EXPECT_EQ(copies_of_numbers("BOARD ", 3, kCalls), std::vector<int>(kCalls, 1))
        << tmux_->history();
    for (const std::string& line : everything()) {
      if (line.find("BOARD ") != std::string::npos && line.find("555-555-") == std::string::npos) {
        EXPECT_LE(line.size(), 60u) << line;
      }
    }
    EXPECT_EQ(count_of("V E L D O R A X"), 1);
  }
}

}  // namespace
