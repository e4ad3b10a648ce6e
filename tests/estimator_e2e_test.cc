// The built program run as a user runs it with redirected streams: in a directory of its own,
// the two answers on standard input from a pipe, standard output to a file. The reports are
// compared byte for byte with reports laid out by hand.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "testing/expected_report.h"
#include "testing/program_run.h"

namespace {

namespace fs = std::filesystem;

using expected::blanks;

// Shared by the report checks and by the screen checks, since the table head goes to the file and
// to standard output in the same bytes.
const std::string kHead = expected::head();

// The closing rule, the summary box around the seven cell texts, the rate notes and the form
// feed.
std::string foot(const std::vector<std::string>& cells) {
  // The form feed line is added here and not in the table foot because it belongs to the report
  // file alone; the screen never gets that byte.
  return expected::table_foot(expected::summary_row(cells)) + expected::kFormFeedLine;
}

// The summary cells for zero minutes. Measured against 60 minutes they give -60, and at the 0.11 a
// minute that the other expected rows bear out, -60 x 0.11 = -6.60. The last cell is 16.20, the
// figure for exactly 60 minutes, plus that difference: 16.20 - 6.60 = 9.60.
const std::vector<std::string> kNoCallsRow = {"      0", "   0.00", "      0",       "  -1.00",
                                              "    -60", "  -6.60", "          9.60"};

// A log line whose bytes from 39 on are `tail`.
std::string at39(const std::string& head, const std::string& tail) {
  std::string line = head;
  // Pads with blanks, or cuts, to 38 bytes so that the tail starts at the 39th. The 34-byte
  // "Connected 2400" head gets four blanks; a head longer than 38 bytes would lose its end without
  // notice.
  line.resize(38, ' ');
  return line + tail;
}

// The lines of one call: connect, number and elapsed lines.
std::string call_lines(const std::string& name, const std::string& number,
                       const std::string& elapsed) {
  // The clock times are fixed whatever the elapsed text says. The minutes expected in the reports
  // follow the elapsed field, not the difference between the clock times: 00:15:00 gives 15,
  // though 19:42:07 to 19:57:30 would round up to 16.
  return at39("19:42:07  04-15-91  Connected 2400", name) + "\r\n" +
         at39("19:42:09  04-15-91  Phone number", number) + "\r\n" +
         "19:57:30  04-15-91  Elapsed time online " + elapsed + "\r\n";
}

// The call line of such a call, for a name of 31 bytes or fewer and a number of 15 or fewer.
std::string call_line(const std::string& minutes, const std::string& name,
                      const std::string& number, const std::string& charge) {
  // The callers pass fields already set to width: three bytes of minutes and six of charge. The
  // name then starts after 24 bytes, the number after 56 and the charge after 71. The length
  // limits matter because a longer name or number would ask for a negative count of blanks.
  return "04-15-91  19:42:07 " + minutes + "  " + name +
         blanks(32 - static_cast<int>(name.size())) + number +
         blanks(15 - static_cast<int>(number.size())) + charge + "\r\n";
}

using vx::Outcome;

// Gives each test a folder of its own with the program's working folder inside it. The outer
// folder gives a test a place for paths that should not turn up in the program's directory
// listing.
class EstimatorRun : public ::testing::Test {
 protected:
  void SetUp() override {
    // A directory with an 8.3 name: its DOS name stays the same while other tests add and
    // remove their directories beside it.
    std::string pattern = (fs::temp_directory_path() / "vxXXXXXX").string();
    // mkdtemp replaces the X's in the string's own buffer, so the pattern has to be a writable
    // string and holds the real folder name only after this call.
    ASSERT_NE(::mkdtemp(pattern.data()), nullptr);
    root_ = pattern;
    dir_ = root_ / "work";
    fs::create_directory(dir_);
  }
  void TearDown() override { fs::remove_all(root_); }

  void write_file(const std::string& name, const std::string& bytes) {
    vx::write_file(dir_ / name, bytes);
  }
  std::string report(const std::string& name = "REPORT.TXT") { return vx::read_file(dir_ / name); }
  bool exists(const std::string& name) { return fs::exists(dir_ / name); }

  // Runs the program in the work directory with `input` on a pipe as standard input, and
  // these changes to the environment.
  Outcome run(const std::string& input, const std::vector<std::string>& environment = {}) {
    // A fresh launch for each run, so input and environment changes from one run do not carry over
    // to the next.
    vx::Launch launch;
    launch.directory = dir_;
    launch.input = input;
    launch.environment = environment;
    return vx::run(launch);
  }

  // Runs the program on a log with the usual answers; the run must end normally.
  std::string report_of(const std::string& log) {
    // Replaces the log of an earlier call in the same test. The report of that earlier run is
    // still there, so a later comparison also shows that the program starts its report afresh.
    write_file("LOG.TXT", log);
    const Outcome r = run("LOG.TXT\rREPORT.TXT\r");
    EXPECT_EQ(r.exit_status, 0);
    // The exit status cannot tell success from failure, since a run that ends in a failure report
    // exits with 0 too. The text " at address " is what marks a failure.
    EXPECT_EQ(r.screen.find(" at address "), std::string::npos) << r.screen;
    return report();
  }

  fs::path root_;
  fs::path dir_;
};

// 15 minutes at 0.11 make 1.65, and 15 - 60 = -45 minutes make -4.95, so the last cell is 16.20 -
// 4.95 = 11.25. The leading "1-" of the number is not printed, and the "Log opened" line leaves no
// trace in the report.
TEST_F(EstimatorRun, TheWorkedCallLine) {
  const std::string log = "19:40:51  04-15-91  Log opened\r\n" +
                          call_lines("THE EXAMPLE BOARD", "1-555-555-0199", "00:15:00");
  EXPECT_EQ(report_of(log), kHead +
                                call_line(" 15", "THE EXAMPLE BOARD", "555-555-0199", "  1.65") +
                                foot({"      1", "   0.25", "     15", "  -0.75", "    -45",
                                      "  -4.95", "         11.25"}));
}

// A started minute counts as a whole one, call by call: 19:59 gives 20, 20:00 stays 20 and 23:01
// gives 24, together 64. The summary works on that sum: 64 / 60 = 1.07 hours, and 4 minutes over
// 60 cost 0.44.
TEST_F(EstimatorRun, ThreeCallsOfSixtyFourMinutes) {
  const std::string log = call_lines("FIRST BOARD", "1-212-555-0101", "00:19:59") +
                          call_lines("SECOND BOARD", "1-313-555-0102", "00:20:00") +
                          call_lines("THIRD BOARD", "1-414-555-0103", "00:23:01");
  EXPECT_EQ(report_of(log), kHead + call_line(" 20", "FIRST BOARD", "212-555-0101", "  2.20") +
                                call_line(" 20", "SECOND BOARD", "313-555-0102", "  2.20") +
                                call_line(" 24", "THIRD BOARD", "414-555-0103", "  2.64") +
                                foot({"      3", "   1.07", "     64", "   0.07", "      4",
                                      "   0.44", "         16.64"}));
}

// Numbers without the leading 1, whether logged on a connect or dialled by hand, add neither a
// call line nor minutes, so the report equals that of an empty log.
TEST_F(EstimatorRun, NoLongDistanceCallAndAnEmptyLog) {
  const std::string local = call_lines("LOCAL BOARD", "555-0142", "00:22:28") +
                            "20:30:00  04-15-91  MANUAL dial ATDT5550188^M\r\n" +
                            "20:33:00  04-15-91  Elapsed time online 00:03:00\r\n";
  EXPECT_EQ(report_of(local), kHead + foot(kNoCallsRow));
  EXPECT_EQ(report_of(""), kHead + foot(kNoCallsRow));
}

// The edges of the summary: the difference from 60 minutes is zero, then one minute, then 40. The
// minutes field of the elapsed time may exceed 59, as 00:99:01 counts as 100 minutes, which also
// fills the three-byte minutes column.
TEST_F(EstimatorRun, SummaryOfSixtySixtyOneAndHundredMinutes) {
  struct Case {
    std::string elapsed, minutes, charge;
    std::vector<std::string> cells;
  };
  const Case cases[] = {
      {"00:59:59",
       " 60",
       "  6.60",
       {"      1", "   1.00", "     60", "   0.00", "      0", "   0.00", "         16.20"}},
      {"00:60:01",
       " 61",
       "  6.71",
       {"      1", "   1.02", "     61", "   0.02", "      1", "   0.11", "         16.31"}},
      {"00:99:01",
       "100",
       " 11.00",
       {"      1", "   1.67", "    100", "   0.67", "     40", "   4.40", "         20.60"}},
  };
  for (const Case& c : cases) {
    const std::string log = call_lines("LONG CALL", "1-800-555-0100", c.elapsed);
    EXPECT_EQ(report_of(log),
              kHead + call_line(c.minutes, "LONG CALL", "800-555-0100", c.charge) + foot(c.cells))
        << c.elapsed;
  }
}

// 38:31 rounds up to 39 minutes and 47:10 to 48, together 87. The four-minute elapsed line between
// them is in neither the call lines nor the sum. In the second number the bytes before "313" are
// dropped, the grave accent included.
TEST_F(EstimatorRun, ManualDialGraveAccentAndTheReusedNumber) {
  const std::string log =
      "21:10:02  04-15-91  MANUAL dial ATDT18005551234^M\r\n"
      "21:48:33  04-15-91  Elapsed time online 00:38:31\r\n"
      // No new number: the shortened 800-555-1234 is no long-distance number.
      "22:01:15  04-15-91  Elapsed time online 00:04:00\r\n" +
      at39("22:30:00  04-16-91  Connected 9600", "MIDNIGHT SHIFT BBS") + "\r\n" +
      at39("22:30:00  04-16-91  Phone number", "`21-313-555-0123") + "\r\n" +
      "23:17:10  04-16-91  Elapsed time online 00:47:10\r\n";
  EXPECT_EQ(report_of(log), kHead + "04-15-91  21:10:02  39  MANUAL DIAL - UNKNOWN" + blanks(11) +
                                "800-555-1234" + blanks(3) + "  4.29\r\n" +
                                "04-16-91  22:30:00  48  MIDNIGHT SHIFT BBS" + blanks(14) +
                                "313-555-0123" + blanks(3) + "  5.28\r\n" +
                                foot({"      2", "   1.45", "     87", "   0.45", "     27",
                                      "   2.97", "         19.17"}));
}

// The name column is 32 bytes wide. A name of 32 bytes runs straight into the number; from 33 on,
// the number moves to the next line, behind 56 blanks, which is the column it has on an ordinary
// line.
TEST_F(EstimatorRun, LongNamesOnTheReportAndOnTheScreen) {
  const std::string name32(32, 'A'), name33(33, 'B'), name57(57, 'C');
  const std::string log = call_lines(name32, "1-800-555-0132", "00:10:00") +
                          call_lines(name33, "1-800-555-0133", "00:10:00") +
                          call_lines(name57, "1-800-555-0157", "00:10:00");
  write_file("LOG.TXT", log);
  const Outcome r = run("LOG.TXT\rREPORT.TXT\r");
  EXPECT_EQ(r.exit_status, 0);
  // These 24 bytes come before the name. With a 57-byte name they make 81, one more than the
  // screen's 80 columns, while the 33-byte name ends at 57 and stays on its line.
  const std::string start = "04-15-91  19:42:07  10  ";
  const std::string after = "\r\n" + blanks(56);
  const std::string line32 = start + name32 + "800-555-0132" + blanks(3) + "  1.10\r\n";
  const std::string line33 = start + name33 + after + "800-555-0133" + blanks(3) + "  1.10\r\n";
  const std::string line57 = start + name57 + after + "800-555-0157" + blanks(3) + "  1.10\r\n";
  EXPECT_EQ(report(), kHead + line32 + line33 + line57 +
                          foot({"      3", "   0.50", "     30", "  -0.50", "    -30", "  -3.30",
                                "         12.90"}));
  // The 80-column screen moves the 57-byte name to a line of its own.
  const std::string screen57 =
      start + "\r\n" + name57 + after + "800-555-0157" + blanks(3) + "  1.10\r\n";
  // The head and the three calls are searched for as one piece, so nothing may come between them
  // on the screen.
  EXPECT_NE(r.screen.find(kHead + line32 + line33 + screen57), std::string::npos);
  EXPECT_EQ(r.screen.find('\x0C'), std::string::npos);
}

// What follows the byte 1A is not read, so the second call is missing from both the table and the
// sums. With the byte in front, the same log counts as empty.
TEST_F(EstimatorRun, AnEndOfFileByteEndsTheLog) {
  const std::string log = call_lines("THE EXAMPLE BOARD", "1-555-555-0199", "00:15:00") + "\x1A" +
                          call_lines("HIDDEN BOARD", "1-555-555-0100", "00:30:00");
  EXPECT_EQ(report_of(log), kHead +
                                call_line(" 15", "THE EXAMPLE BOARD", "555-555-0199", "  1.65") +
                                foot({"      1", "   0.25", "     15", "  -0.75", "    -45",
                                      "  -4.95", "         11.25"}));
  EXPECT_EQ(report_of("\x1A" + log), kHead + foot(kNoCallsRow));
}

// The failure report on standard output, and exit status 0.
void expect_failure_report(const Outcome& r, const std::string& message) {
  EXPECT_EQ(r.exit_status, 0);
  const std::string report = "\r\n" + message + " in module VELDORAX at address ";
  const std::size_t at = r.screen.find(report);
  // A fatal assertion here leaves this helper but not the test that called it, so the caller's
  // later checks still run.
  ASSERT_NE(at, std::string::npos) << r.screen;
  const std::string location = r.screen.substr(at + report.size());
  // Four hexadecimal digits, a colon, four more digits and CR LF make 11 bytes. The check keeps
  // the indexing and substr calls below within the string.
  ASSERT_GE(location.size(), 11u);
  for (int i : {0, 1, 2, 3, 5, 6, 7, 8}) {
    EXPECT_NE(std::string("0123456789ABCDEF").find(location[i]), std::string::npos) << location;
  }
  EXPECT_EQ(location.substr(4, 1), ":");
  // The text runs to the end of the captured screen, so this also demands that nothing follows the
  // failure report.
  EXPECT_EQ(location.substr(9), "\r\n");
}

TEST_F(EstimatorRun, AMissingLogLeavesTheReportUntouched) {
  write_file("REPORT.TXT", "old report");
  const Outcome r = run("LOG.TXT\rREPORT.TXT\r");
  expect_failure_report(r, "File not found");
  EXPECT_EQ(report(), "old report");
}

// The second input spells the log's name in lower case, and it still has to count as the same
// file. The log must come through both runs with its bytes unchanged, not truncated as a report
// would be.
TEST_F(EstimatorRun, TheSameFileAtBothPrompts) {
  write_file("LOG.TXT", call_lines("THE EXAMPLE BOARD", "1-555-555-0199", "00:15:00"));
  for (const std::string input : {"LOG.TXT\rLOG.TXT\r", "log.txt\rLOG.TXT\r"}) {
    const Outcome r = run(input);
    expect_failure_report(r, "File already open");
    EXPECT_EQ(report("LOG.TXT"), call_lines("THE EXAMPLE BOARD", "1-555-555-0199", "00:15:00"));
  }
}

TEST_F(EstimatorRun, APrinterThatIsNotThere) {
  for (const char* device : {"/dev/lp0", "/dev/usb/lp0"}) {
    if (fs::exists(device)) GTEST_SKIP() << "this machine has a printer at " << device;
  }
  write_file("LOG.TXT", "");
  // Nor a print server: the program must not reach the machine's own.
  const Outcome r =
      run("LOG.TXT\rlpt1:\r", {"CUPS_SERVER=" + (root_ / "no-print-server.sock").string()});
  expect_failure_report(r, "Device unavailable");
}

// A failure halfway keeps the head and the calls already written, but adds no later call and no
// foot. The second run's report holds one call line and not two, so it replaced the first run's
// report.
TEST_F(EstimatorRun, FailuresInTheLogKeepWhatTheReportHeldBefore) {
  const std::string call = call_lines("THE EXAMPLE BOARD", "1-555-555-0199", "00:15:00");
  write_file("LOG.TXT", call + "20:00:00  04-15-91  MANUAL dial ATDT\r\n" + call);
  Outcome r = run("LOG.TXT\rREPORT.TXT\r");
  expect_failure_report(r, "Illegal function call");
  EXPECT_EQ(report(), kHead + call_line(" 15", "THE EXAMPLE BOARD", "555-555-0199", "  1.65"));

  write_file("LOG.TXT", call + "20:30:00  04-15-91  Elapsed time online %5:00:00\r\n" + call);
  r = run("LOG.TXT\rREPORT.TXT\r");
  expect_failure_report(r, "Type mismatch");
  EXPECT_EQ(report(), kHead + call_line(" 15", "THE EXAMPLE BOARD", "555-555-0199", "  1.65"));
}

// An empty answer at either prompt is a normal end, with CR or LF as the line end. Input that
// stops before an answer's line end is a failure, even when part of a name has arrived.
TEST_F(EstimatorRun, EmptyAnswersAndInputThatEndsEarlyOpenNothing) {
  write_file("LOG.TXT", "");
  struct Case {
    std::string input;
    std::string failure;  // empty for a normal end
  };
  const Case cases[] = {
      {"\r", ""},
      {"LOG.TXT\r\r", ""},
      {"LOG.TXT\n\n", ""},
      {"", "Input past end of file"},
      {"LOG.TXT\r", "Input past end of file"},
      {"LOG.TXT\rREPORT", "Input past end of file"},
  };
  for (const Case& c : cases) {
    const Outcome r = run(c.input);
    EXPECT_EQ(r.exit_status, 0);
    if (c.failure.empty()) {
      EXPECT_EQ(r.screen.find(" at address "), std::string::npos) << r.screen;
    } else {
      expect_failure_report(r, c.failure);
    }
    EXPECT_FALSE(exists("REPORT.TXT")) << c.input;
    // The unfinished answer "REPORT" must not be taken as a file name.
    EXPECT_FALSE(exists("REPORT")) << c.input;
  }
}

TEST_F(EstimatorRun, TheScreenBeforeTheTable) {
  write_file("LOG.TXT", "");
  const Outcome r = run("LOG.TXT\rREPORT.TXT\r");
  const std::string banner = blanks(31) + "V E L D O R A X\r\n" + blanks(21) +
                             "A Long Distance Phone Bill Estimator\r\n" + blanks(23) +
                             "Written by the VELDORAX team v1.0\r\n" + blanks(30) +
                             "(C) VELDORAX team.\r\n\r\n";
  EXPECT_EQ(r.screen.substr(0, banner.size()), banner);
  // The answers appear after their prompts although they came through a pipe, so the program
  // itself writes them to standard output.
  const std::string prompts =
      "\r\n<ENTER> alone to exit these prompts.\r\n\r\nFilename to  Read: LOG.TXT\r\n"
      "\r\nUse LPTx: for printer where x is 1 or 2\r\n\r\nFilename to Write: REPORT.TXT\r\n" +
      kHead;
  // Searched for rather than compared at a fixed place, because the directory listing stands
  // between the banner and the prompts.
  EXPECT_NE(r.screen.find(prompts), std::string::npos) << r.screen;
  EXPECT_NE(r.screen.find("LOG     .TXT"), std::string::npos) << r.screen;
  // The figure before this text is left unchecked, as free space differs between machines and
  // runs.
  EXPECT_NE(r.screen.find(" Bytes free\r\n"), std::string::npos) << r.screen;
}

}  // namespace
