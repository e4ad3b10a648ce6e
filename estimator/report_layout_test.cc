/*
 * Checks the bytes that the table head, the call line and the table foot put on the screen and on
 * the report channel. Each test sets the estimator's global variables, calls one writer and
 * compares both outputs, or the report alone, with text built by the helpers in expected_report.h.
 * The report must be opened first with open_report(), since the writers send every piece to both
 * destinations. Tests of the foot also call compute_summary() before write_table_foot(), the order
 * that the estimator itself uses.
 */
#include <gtest/gtest.h>

#include <string>

#include "estimator/estimator.h"
#include "testing/expected_report.h"
#include "testing/test_layer.h"
#include "testing/test_util.h"

namespace vx {
namespace {

using fakes::TestLayer;

using expected::blanks;
using expected::kHeader;
using expected::strokes;
using expected::summary_row;
using expected::table_foot;

TEST(ReportLayout, TableHeadIsTheHeaderAndARuleOnBothChannels) {
  TestLayer layer;
  layer.open_report();
  write_table_head();
  const std::string head = kHeader + "\r\n" + strokes(79) + "\r\n";
  EXPECT_EQ(layer.files.report.bytes(), head);
  EXPECT_EQ(layer.console.screen.bytes(), head);
  // The words of the header stand at their columns.
  EXPECT_EQ(kHeader.size(), 77u);
  EXPECT_EQ(kHeader.find("Date"), 2u);
  EXPECT_EQ(kHeader.find("Time"), 12u);
  EXPECT_EQ(kHeader.find("Min"), 20u);
  EXPECT_EQ(kHeader.find("BBS Called"), 32u);
  EXPECT_EQ(kHeader.find("Number"), 60u);
  EXPECT_EQ(kHeader.find("Chg"), 74u);
}

TEST(ReportLayout, TheWorkedCallLine) {
  TestLayer layer;
  layer.open_report();
  call_date = "04-15-91";
  call_time = "19:42:07";
  minutes_text = " 15";
  bbs_name = "THE EXAMPLE BOARD";
  phone_number = "555-555-0199";
  call_charge = 1.64999998f;
  write_call_line();
  const std::string line = "04-15-91  19:42:07  15  THE EXAMPLE BOARD" + blanks(15) +
                           "555-555-0199" + blanks(3) + "  1.65\r\n";
  // 24 bytes lead up to the name, 17 hold it, 15 blanks reach column 57, 12 hold the number, 3
  // blanks reach column 72, 6 hold the charge and 2 end the line: 79.
  ASSERT_EQ(line.size(), 79u);
  EXPECT_EQ(layer.files.report.bytes(), line);
  EXPECT_EQ(layer.console.screen.bytes(), line);
}

TEST(ReportLayout, LongNamesAndNumbersBreakTheCallLine) {
  const std::string start = "04-15-91  19:42:07  15  ";  // up to column 24
  struct Case {
    int name_length;
    std::string number;
    std::string screen;  // behind the name, or behind the line end that moved it
    std::string report;
  };
  const std::string name32(32, 'N'), name33(33, 'N'), name56(56, 'N'), name57(57, 'N');
  // A tab to a column already passed starts a new line. The name begins at column 25, so 32 bytes
  // end at column 56 and the number follows directly, while 33 bytes end at 57 and push the number
  // to column 57 of the next line. An empty report text means that the report equals the screen.
  const Case cases[] = {
      {31, "800-555-1234", start + std::string(31, 'N') + " 800-555-1234   " + "  1.65\r\n", ""},
      {32, "800-555-1234", start + name32 + "800-555-1234   " + "  1.65\r\n", ""},
      {33, "800-555-1234", start + name33 + "\r\n" + blanks(56) + "800-555-1234   " + "  1.65\r\n",
       ""},
      // The screen is 80 columns wide: 56 bytes fill it from column 25, 57 start a new line.
      {56, "800-555-1234", start + name56 + "\r\n" + blanks(56) + "800-555-1234   " + "  1.65\r\n",
       ""},
      {57, "800-555-1234",
       start + "\r\n" + name57 + "\r\n" + blanks(56) + "800-555-1234   " + "  1.65\r\n",
       start + name57 + "\r\n" + blanks(56) + "800-555-1234   " + "  1.65\r\n"},
      // A number beyond column 71 puts the charge on a line of its own.
      {17, "800-555-1234-999",
       start + std::string(17, 'N') + blanks(15) + "800-555-1234-999\r\n" + blanks(71) +
           "  1.65\r\n",
       ""},
  };
  for (const Case& c : cases) {
    // A fresh layer for each case keeps the outputs from piling up, as the comparisons take the
    // whole screen and report.
    TestLayer layer;
    layer.open_report();
    call_date = "04-15-91";
    call_time = "19:42:07";
    minutes_text = " 15";
    bbs_name = Text(std::string(static_cast<std::size_t>(c.name_length), 'N'));
    phone_number = Text(c.number);
    call_charge = 1.64999998f;
    write_call_line();
    EXPECT_EQ(layer.console.screen.bytes(), c.screen) << c.name_length;
    EXPECT_EQ(layer.files.report.bytes(), c.report.empty() ? c.screen : c.report) << c.name_length;
  }
}

TEST(ReportLayout, ShortFieldsShiftNothingBehindThem) {
  TestLayer layer;
  layer.open_report();
  minutes_text = "  1";
  call_charge = 0.109999999f;
  write_call_line();
  // Date, time, name and number are left unset and must be empty. The minutes do move left, behind
  // just three blanks, but the tabs still bring the charge to column 72: 6 + 18 + 32 + 15 = 71
  // bytes before it.
  const std::string line = "     1" + blanks(18) + blanks(32) + blanks(15) + "  0.11\r\n";
  EXPECT_EQ(layer.files.report.bytes(), line);
  EXPECT_EQ(layer.console.screen.bytes(), line);
}

TEST(ReportLayout, TableFootWithoutLongDistanceCalls) {
  TestLayer layer;
  layer.open_report();
  compute_summary();
  write_table_foot();
  // The first 60 minutes are subtracted without a floor at zero, so no calls give -60 additional
  // minutes, -1.00 hours and a cost of -60 * 0.11 = -6.60. The billing is 16.20 plus that cost,
  // 9.60.
  const std::string cells[7] = {"      0", "   0.00", "      0",       "  -1.00",
                                "    -60", "  -6.60", "          9.60"};
  // Here table_foot is the builder of the expected text, not the estimator's function of the same
  // name.
  const std::string foot = table_foot(summary_row(cells));
  EXPECT_EQ(layer.files.report.bytes(), foot + "\x0C\r\n");
  EXPECT_EQ(layer.console.screen.bytes(), foot);
}

TEST(ReportLayout, TableFootOfThreeCallsOfSixtyFourMinutes) {
  TestLayer layer;
  layer.open_report();
  ld_call_count = 3;
  ld_minutes_total = 64;
  compute_summary();
  write_table_foot();
  // 64 minutes are 1.07 hours and leave 4 additional minutes, which cost 0.44 and bring the
  // billing to 16.64.
  const std::string cells[7] = {"      3", "   1.07", "     64",       "   0.07",
                                "      4", "   0.44", "         16.64"};
  const std::string row = summary_row(cells);
  // Six cells of 9 bytes, one of 16 and 8 strokes between and around them make 78, the width of
  // the box rules.
  ASSERT_EQ(row.size(), 78u);
  EXPECT_EQ(layer.files.report.bytes(), table_foot(row) + "\x0C\r\n");
}

TEST(ReportLayout, SummaryRowsForSixtySixtyOneAndHundredMinutes) {
  struct Case {
    float minutes;
    std::string cells[7];
  };
  // At 60 minutes the additional figures are exactly zero; one minute more adds 0.11. For 100
  // minutes the 40 additional ones cost 4.40, giving 20.60.
  const Case cases[] = {
      {60, {"      1", "   1.00", "     60", "   0.00", "      0", "   0.00", "         16.20"}},
      {61, {"      1", "   1.02", "     61", "   0.02", "      1", "   0.11", "         16.31"}},
      {100, {"      1", "   1.67", "    100", "   0.67", "     40", "   4.40", "         20.60"}},
  };
  for (const Case& c : cases) {
    TestLayer layer;
    layer.open_report();
    ld_call_count = 1;
    ld_minutes_total = c.minutes;
    compute_summary();
    write_table_foot();
    EXPECT_EQ(layer.files.report.bytes(), table_foot(summary_row(c.cells)) + "\x0C\r\n")
        << c.minutes;
  }
}

TEST(ReportLayout, AFailingReportLeavesThePieceOnTheScreen) {
  TestLayer layer;  // the report channel is not open: every write to it fails with 52
  EXPECT_FAILURE(write_table_head(), failure::kBadFileNameOrNumber);
  // The head goes to the screen in full before the report gets its first line, so both screen
  // lines survive the failure.
  EXPECT_EQ(layer.console.screen.bytes(), kHeader + "\r\n" + strokes(79) + "\r\n");
}

}  // namespace
}  // namespace vx
