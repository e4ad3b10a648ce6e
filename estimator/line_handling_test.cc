#include <gtest/gtest.h>

#include <string>

#include "estimator/estimator.h"
#include "testing/test_layer.h"
#include "testing/test_util.h"

namespace vx {
namespace {

using fakes::TestLayer;

// A log line whose bytes from 39 on are `tail`.
std::string at39(const std::string& head, const std::string& tail) {
  std::string line = head;
  line.resize(38, ' ');
  return line + tail;
}

void handle(const std::string& line) {
  log_line = Text(line);
  line_handling();
}

struct Fields {
  std::string time, date, name, number;
};

Fields fields() {
  return {std::string(call_time.view()), std::string(call_date.view()),
          std::string(bbs_name.view()), std::string(phone_number.view())};
}

TEST(LineHandling, ConnectAndNumberLinesSetTheirFieldsOnly) {
  TestLayer layer;
  handle(at39("19:42:07  04-15-91  Connected", "THE EXAMPLE BOARD"));
  EXPECT_EQ(fields().time, "19:42:07");
  EXPECT_EQ(fields().date, "04-15-91");
  EXPECT_EQ(fields().name, "THE EXAMPLE BOARD");
  EXPECT_EQ(fields().number, "");

  // A number line keeps its number as it stands, trailing bytes and all.
  handle(at39("19:42:09  04-15-91  Phone number", "5551234"));
  EXPECT_EQ(fields().number, "5551234");
  EXPECT_EQ(fields().name, "THE EXAMPLE BOARD");
  EXPECT_EQ(fields().time, "19:42:07");

  handle(at39("x", "`91-313-555-0123"));  // no marker: ignored
  EXPECT_EQ(fields().number, "5551234");
  handle(at39("Phone", "`91-313-555-0123"));
  EXPECT_EQ(fields().number, "1-313-555-0123");

  // Short lines give short fields.
  handle("12:00:00 Connected");
  EXPECT_EQ(fields().time, "12:00:00");
  EXPECT_EQ(fields().date, "onnected");
  EXPECT_EQ(fields().name, "");
  handle("Connected!");
  EXPECT_EQ(fields().time, "Connecte");
  EXPECT_EQ(fields().date, "");

  // Markers match with exact case only.
  handle(at39("connected Manual phone elapsed", "OTHER"));
  EXPECT_EQ(fields().name, "");
  EXPECT_EQ(fields().number, "1-313-555-0123");
  EXPECT_EQ(minutes_text, Text());
}

TEST(LineHandling, MarkersAreFoundAtEveryPlaceOfTheLine) {
  TestLayer layer;
  // Each marker at each start from 1 to 20, so that it lies inside, across and at the end of
  // the words the search passes over; the field it sets shows that it was found.
  for (std::size_t lead = 0; lead < 20; ++lead) {
    SCOPED_TRACE(lead);
    const std::string blanks(lead, 'x');  // bytes that are no marker's first
    phone_number = Text("before");
    handle(blanks + "Phone");  // found at the line's end: the short line's number is empty
    EXPECT_EQ(fields().number, "");
    handle(at39(blanks + "Phone", "5550" + std::to_string(lead)));
    EXPECT_EQ(fields().number, "5550" + std::to_string(lead));
    handle(at39(blanks + "Connected", "BOARD " + std::to_string(lead)));
    EXPECT_EQ(fields().name, "BOARD " + std::to_string(lead));
    handle(blanks + "Connecte");  // cut short: no marker
    EXPECT_EQ(fields().name, "BOARD " + std::to_string(lead));
    handle(blanks + "MANUAL A DT5551234^M");
    EXPECT_EQ(fields().number, "555-1234");
    handle(blanks + "CMPE ConnecteMANUA Phon Elapse");  // first bytes and near misses only
    EXPECT_EQ(fields().number, "555-1234");
  }
}

// Each marker at each start of lines of every length up to a few blocks of the search, among
// bytes that are first bytes of markers; the field it sets shows that it was found.
TEST(LineHandling, EveryMarkerAtEveryStartOfEveryLength) {
  TestLayer layer;
  const std::string markers[] = {"Connected", "MANUAL", "Phone", "Elapsed"};
  for (std::size_t n = 5; n <= 72; ++n) {
    std::string filler(n, 'x');
    for (std::size_t i = 0; i < n; i += 4) filler[i] = "CMPE"[i / 4 % 4];
    for (const std::string& marker : markers) {
      for (std::size_t at = 0; at + marker.size() <= n; ++at) {
        std::string line = filler;
        line.replace(at, marker.size(), marker);
        SCOPED_TRACE(line);
        const std::string from39 = n >= 39 ? line.substr(38) : "";
        bbs_name = Text("before");
        phone_number = Text("before");
        elapsed_text = Text("before");
        bool failed = false;
        try {
          handle(line);
        } catch (const Failure&) {
          failed = true;  // a manual-dial line whose number is too short
        }
        if (marker == "Connected") {
          EXPECT_EQ(fields().name, from39);
        } else if (marker == "MANUAL") {
          EXPECT_TRUE(failed || fields().name == "MANUAL DIAL - UNKNOWN");
        } else if (marker == "Phone") {
          EXPECT_EQ(fields().number, from39);
        } else {
          EXPECT_EQ(elapsed_text, Text(line.substr(2)));
        }
      }
    }
  }
}

// Lines of every length up to a few blocks of the search, with a marker at their very end or
// one byte short of it, and bytes before it that are first bytes of markers.
TEST(LineHandling, MarkersAtTheEndOfLinesOfEveryLength) {
  TestLayer layer;
  for (std::size_t lead = 0; lead < 60; ++lead) {
    SCOPED_TRACE(lead);
    std::string before(lead, 'x');
    for (std::size_t i = 0; i < lead; i += 3) before[i] = "CMPE"[i % 4];
    const std::string line = before + "Phone";
    phone_number = Text("before");
    handle(line);
    EXPECT_EQ(fields().number, line.size() >= 39 ? line.substr(38) : "");
    phone_number = Text("before");
    handle(before + "Phon");
    EXPECT_EQ(fields().number, "before");
    bbs_name = Text("before");
    const std::string connect = before + "Connected";
    handle(connect);
    EXPECT_EQ(fields().name, connect.size() >= 39 ? connect.substr(38) : "");
    handle(before + "Elapse");
    EXPECT_EQ(minutes_text, Text());
  }
}

TEST(LineHandling, ManualDialTakesTheDialTextAndRegroupsIt) {
  struct Case {
    std::string line;
    std::string number;
  };
  const Case cases[] = {
      {"19:42:07  04-15-91  MANUAL DIAL: ATDT5551234^M", "555-1234"},
      {"19:42:07  04-15-91  MANUAL DIAL: ATDT18005551234^M", "1-800-555-1234"},
      {"19:42:07  04-15-91  MANUAL DIAL: ATDT555123^M", "555123?"},
      {"19:42:07  04-15-91  MANUAL DIAL: ATDT`918005551234^M", "1-800-555-1234"},
      {"19:42:07  04-15-91  MANUAL DIAL: ATDT^M", "?"},  // two bytes: empty, then "?"
      {"19:42:07  04-15-91  MANUAL DIAL: ATDT`9^M", "?"},
      // No " A": the number stands behind the first "DT" of the whole line.
      {"19:42:07  04-15-91  MANUAL:DT5551234xx", "555-1234"},
      // Neither " A" nor "DT": the line from its byte 2 on.
      {"MANUAL", "ANU?"},
      // The dial text starts at the first " A", wherever it stands.
      {"12:00:00  01-01-91 ATx MANUAL DT5551234xx", "555-1234"},
  };
  for (const Case& c : cases) {
    TestLayer layer;
    handle(c.line);
    EXPECT_EQ(fields().number, c.number) << c.line;
    EXPECT_EQ(fields().name, "MANUAL DIAL - UNKNOWN") << c.line;
  }
  TestLayer layer;
  handle(cases[0].line);
  EXPECT_EQ(fields().time, "19:42:07");
  EXPECT_EQ(fields().date, "04-15-91");
}

TEST(LineHandling, LaterTestsOfOneLineOverwriteEarlierOnes) {
  TestLayer layer;
  handle(at39("19:42:07  04-15-91  Connected MANUAL", "BOARD ATDT5551234^M"));
  EXPECT_EQ(fields().name, "MANUAL DIAL - UNKNOWN");
  EXPECT_EQ(fields().number, "555-1234");
  handle(at39("19:42:07  04-15-91  MANUAL Phone", "ATDT5551234^M"));
  EXPECT_EQ(fields().number, "ATDT5551234^M");
}

TEST(LineHandling, ManualDialWithFewerThanTwoBytesBehindDtFails) {
  for (const std::string line :
       {"19:42:07  04-15-91  MANUAL DIAL: ATDT", "19:42:07  04-15-91  MANUAL DIAL: ATDT5",
        "19:42:07  04-15-91  MANUAL DIAL: ATDT`12"}) {
    TestLayer layer;
    EXPECT_FAILURE(handle(line), failure::kIllegalFunctionCall);
  }
}

TEST(LineHandling, ElapsedLineGivesTheMinutesInThreeBytes) {
  struct Case {
    std::string elapsed;  // the line's text behind "ne "
    std::string minutes;
  };
  // The last two: a radix form behind a tab or a blank, whose lone "&" reads as 0.
  const Case cases[] = {
      {"00:05:00", "  5"}, {"00:05:01", "  6"}, {"01:05:00", "  6"}, {"00:59:59", " 60"},
      {"00:00:00", "  0"}, {"00:12:00", " 12"}, {"", "  1"},         {"05", "  6"},
      {"00", "  0"},       {"ab:cd:ef", "  1"}, {" 5:00:00", "  5"}, {"-5:00:00", " -5"},
      {".9:.9:xx", "2.8"}, {"99:99:99", "199"}, {"5%:00:00", "  5"}, {"\t&:15:00", " 15"},
      {" &:05:00", "  5"},
  };
  for (const Case& c : cases) {
    TestLayer layer;
    handle("19:57:30  04-15-91  Elapsed time online " + c.elapsed);
    EXPECT_EQ(elapsed_text, Text(c.elapsed)) << c.elapsed;
    EXPECT_EQ(minutes_text, Text(c.minutes)) << c.elapsed;
  }
  // The first "ne " of the line counts, also one before the marker; without one the line is
  // taken from its byte 3 on.
  TestLayer layer;
  handle("one 00:07:00 Elapsed");
  EXPECT_EQ(elapsed_text, Text("00:07:00 Elapsed"));
  EXPECT_EQ(minutes_text, Text("  8"));
  handle("xx00:09:00 Elapsed");
  EXPECT_EQ(elapsed_text, Text("00:09:00 Elapsed"));
  EXPECT_EQ(minutes_text, Text(" 10"));
}

TEST(LineHandling, ElapsedFieldsThatAreNoNumberFail) {
  for (const std::string elapsed : {"%5:00:00", "00:%5:00", " %:00:00", ".%:00:00"}) {
    TestLayer layer;
    EXPECT_FAILURE(handle("Elapsed time online " + elapsed), failure::kTypeMismatch);
  }
}

TEST(LineHandling, AManualLineWithElapsedCompletesTheManualCall) {
  TestLayer layer;
  layer.open_report();
  handle("19:42:07  04-15-91  MANUAL Elapsed ne 00:03:00 ATDT18005551234^M");
  // The dial text ends the line, and so does the elapsed text, whose last two bytes are not
  // "00".
  EXPECT_EQ(minutes_text, Text("  4"));
  EXPECT_EQ(ld_call_count, 1.0f);
  EXPECT_EQ(fields().number, "800-555-1234");
}

TEST(LineHandling, FieldsCarryOverFromCallToCall) {
  TestLayer layer;
  layer.open_report();
  // An elapsed line before any other marker completes a call with empty fields.
  handle("Elapsed time online 00:02:00");
  EXPECT_EQ(ld_call_count, 0.0f);
  EXPECT_EQ(call_charge, 0.22f);

  handle("19:42:07  04-15-91  MANUAL DIAL: ATDT18005551234^M");
  handle("19:50:00  04-15-91  Elapsed time online 00:08:00");
  EXPECT_EQ(fields().number, "800-555-1234");
  EXPECT_EQ(ld_call_count, 1.0f);
  // The second call reuses the shortened number, which no longer begins with "1".
  handle("19:59:00  04-15-91  Elapsed time online 00:08:00");
  EXPECT_EQ(fields().number, "800-555-1234");
  EXPECT_EQ(ld_call_count, 1.0f);
  EXPECT_EQ(ld_minutes_total, 8.0f);
  EXPECT_EQ(fields().time, "19:42:07");
}

}  // namespace
}  // namespace vx
