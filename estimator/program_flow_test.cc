/*
 * Runs the whole estimator against a fake console and fake files and checks what it shows, opens,
 * reads and closes. Each flow test builds a TestLayer, sets up the logs and typed answers it needs
 * and calls run(). It then compares the screen and report bytes, the read counters or the ordered
 * list of file events, which pins down the sequence of opens and closes. The centring test needs
 * no layer: it sets the global banner_text, from which centre_column() works.
 */
#include <gtest/gtest.h>

#include <string>

#include "estimator/estimator.h"
#include "testing/test_layer.h"
#include "testing/test_util.h"

namespace vx {
namespace {

using fakes::TestLayer;

std::string blanks(int n) { return std::string(static_cast<std::size_t>(n), ' '); }

// What the screen shows before the table: the banner, the listing, the hints and both
// prompts with the answers typed.
std::string screen_before_table(const std::string& log, const std::string& report) {
  // Columns count from 1, so a line placed at column n has n - 1 blanks before it: 32.5 rounds to
  // 32 and gives 31 blanks, 23.5 rounds to 24 and gives 23.
  return blanks(31) + "V E L D O R A X\r\n" + blanks(21) +
         "A Long Distance Phone Bill Estimator\r\n" + blanks(23) +
         "Written by the VELDORAX team v1.0\r\n" + blanks(30) + "(C) VELDORAX team.\r\n" + "\r\n" +
         "C:\\CALLS\r\n" + "\r\n<ENTER> alone to exit these prompts.\r\n\r\n" +
         "Filename to  Read: " + log + "\r\n" +
         "\r\nUse LPTx: for printer where x is 1 or 2\r\n\r\n" + "Filename to Write: " + report +
         "\r\n";
}

TEST(CentreColumn, CentresByLengthWithTiesToTheEvenColumn) {
  struct Case {
    int length;
    float column;
    int rounded;
  };
  // The column is 40 less half the length, so odd lengths end in .5: 33 gives 23.5, which goes up
  // to 24, while 15 gives 32.5, which goes down to 32. Length 81 is wider than the screen and
  // gives -0.5, which becomes 0.
  const Case cases[] = {
      {15, 32.5f, 32}, {36, 22.0f, 22}, {33, 23.5f, 24}, {18, 31.0f, 31},
      {17, 31.5f, 32}, {0, 40.0f, 40},  {80, 0.0f, 0},   {81, -0.5f, 0},
  };
  for (const Case& c : cases) {
    banner_text = Text(std::string(static_cast<std::size_t>(c.length), 'x'));
    EXPECT_EQ(centre_column(), c.column) << c.length;
    EXPECT_EQ(round_half_even(centre_column()), c.rounded) << c.length;
  }
  EXPECT_EQ(round_half_even(2.5f), 2);
  EXPECT_EQ(round_half_even(3.5f), 4);
  EXPECT_EQ(round_half_even(3.25f), 3);
  EXPECT_EQ(round_half_even(3.75f), 4);
  EXPECT_EQ(round_half_even(-2.5f), -2);
  EXPECT_EQ(round_half_even(-1.5f), -2);
  EXPECT_EQ(round_half_even(-0.5f), 0);
  // The text is global and outlives this test, so it is emptied again.
  banner_text = Text();
}

TEST(ProgramFlow, RunsFromTheBannerToTheEndInOrder) {
  TestLayer layer;
  layer.files.logs["CALLS.LOG"] = {"first line", "second line", "third line"};
  layer.console.answers = {"CALLS.LOG", "REPORT.TXT"};
  layer.run();

  EXPECT_EQ(layer.console.clears, 1);
  const std::string& screen = layer.console.screen.bytes();
  const std::string before = screen_before_table("CALLS.LOG", "REPORT.TXT");
  ASSERT_GE(screen.size(), before.size());
  EXPECT_EQ(screen.substr(0, before.size()), before);
  // After the prompts the screen shows what the report holds, less the closing form feed.
  const std::string& report = layer.files.report.bytes();
  // size() is unsigned: with fewer than three bytes, size() - 3 would wrap round and substr would
  // throw.
  ASSERT_GE(report.size(), 3u);
  EXPECT_EQ(report.substr(report.size() - 3), "\x0C\r\n");
  EXPECT_EQ(screen.substr(before.size()), report.substr(0, report.size() - 3));

  // The end is tested before every read and once more at the end.
  EXPECT_EQ(layer.files.reads, 3);
  EXPECT_EQ(layer.files.end_tests, 4);
  // The first close_all is run_estimator()'s own and the second comes from end_program(), so a run
  // that stops at a prompt shows just one.
  const std::vector<std::string> events = {"list ", "input CALLS.LOG 1", "output REPORT.TXT 2",
                                           "close_all", "close_all"};
  EXPECT_EQ(layer.files.events, events);
  EXPECT_EQ(log_name, Text("CALLS.LOG"));
  EXPECT_EQ(report_name, Text("REPORT.TXT"));
  EXPECT_EQ(log_line, Text("third line"));
  // Each banner line keeps its centre column.
  EXPECT_EQ(banner_centre_1, 32.5f);
  EXPECT_EQ(banner_centre_2, 22.0f);
  EXPECT_EQ(banner_centre_3, 23.5f);
  EXPECT_EQ(banner_centre_4, 31.0f);
}

TEST(ProgramFlow, EmptyLogReadsNothing) {
  TestLayer layer;
  layer.files.logs["EMPTY.LOG"] = {};
  layer.console.answers = {"EMPTY.LOG", "OUT"};
  layer.run();
  // at_end() gives -1 at its first call, so the loop body is skipped and log_line stays empty.
  EXPECT_EQ(layer.files.reads, 0);
  EXPECT_EQ(layer.files.end_tests, 1);
  EXPECT_EQ(log_line, Text());
}

TEST(ProgramFlow, EmptyAnswerAtTheFirstPromptEndsAtOnce) {
  TestLayer layer;
  layer.console.answers = {"", "never asked"};
  layer.run();
  const std::string& screen = layer.console.screen.bytes();
  const std::string tail =
      "\r\n<ENTER> alone to exit these prompts.\r\n\r\nFilename to  Read: \r\n";
  ASSERT_GE(screen.size(), tail.size());
  EXPECT_EQ(screen.substr(screen.size() - tail.size()), tail);
  // One answer is left over, which shows that end_program() did not come back to ask the second
  // question.
  EXPECT_EQ(layer.console.answers.size(), 1u);
  const std::vector<std::string> events = {"list ", "close_all"};
  EXPECT_EQ(layer.files.events, events);
  EXPECT_EQ(layer.files.report.bytes(), "");
}

TEST(ProgramFlow, EmptyAnswerAtTheSecondPromptOpensNothing) {
  TestLayer layer;
  layer.files.logs["CALLS.LOG"] = {"line"};
  layer.console.answers = {"CALLS.LOG", ""};
  layer.run();
  const std::string& screen = layer.console.screen.bytes();
  EXPECT_EQ(screen, screen_before_table("CALLS.LOG", ""));
  // The log exists, yet no input event appears, because both names are asked for before either
  // file is opened.
  const std::vector<std::string> events = {"list ", "close_all"};
  EXPECT_EQ(layer.files.events, events);
}

TEST(ProgramFlow, OpeningFailuresComeInTheOrderOfTheOpens) {
  {
    // A missing log fails before the report is touched.
    TestLayer layer;
    layer.console.answers = {"MISSING.LOG", "REPORT.TXT"};
    EXPECT_FAILURE(layer.run(), failure::kFileNotFound);
    // The attempt is recorded although it fails, and no close_all follows because the failure
    // leaves run_estimator() before its closing steps.
    const std::vector<std::string> events = {"list ", "input MISSING.LOG 1"};
    EXPECT_EQ(layer.files.events, events);
  }
  {
    // An answer of blanks is a name like any other.
    TestLayer layer;
    layer.console.answers = {" ", "REPORT.TXT"};
    EXPECT_FAILURE(layer.run(), failure::kFileNotFound);
  }
  {
    // The report is checked against the log that is already open; nothing is written.
    TestLayer layer;
    layer.files.logs["CALLS.LOG"] = {"line"};
    layer.console.answers = {"CALLS.LOG", "CALLS.LOG"};
    EXPECT_FAILURE(layer.run(), failure::kFileAlreadyOpen);
    EXPECT_EQ(layer.files.report.bytes(), "");
    EXPECT_EQ(layer.files.reads, 0);
  }
  {
    // Input that ends before the second answer.
    TestLayer layer;
    layer.files.logs["CALLS.LOG"] = {"line"};
    layer.console.answers = {"CALLS.LOG"};
    // An exhausted input is a failure, unlike an empty answer, which ends the run normally.
    EXPECT_FAILURE(layer.run(), failure::kInputPastEndOfFile);
    const std::vector<std::string> events = {"list "};
    EXPECT_EQ(layer.files.events, events);
  }
}

}  // namespace
}  // namespace vx
