/*
 * Checks the pricing and the summary figures to the last bit of their single-precision results.
 * The helper call stores a minutes text and a number in the globals that complete_call reads. The
 * summary test sets the running totals directly and runs compute_summary before summary_values,
 * which reads two of the figures stored there. Floats are compared for equality, so a change in
 * where a formula rounds can show up as a failure.
 */
#include <gtest/gtest.h>

#include <array>
#include <string>

#include "estimator/estimator.h"
#include "testing/test_layer.h"

namespace vx {
namespace {

using fakes::TestLayer;

void call(const std::string& minutes, const std::string& number) {
  minutes_text = Text(minutes);
  phone_number = Text(number);
  complete_call();
}

TEST(CompleteCall, PricesEveryCallInSinglePrecision) {
  struct Case {
    std::string minutes;
    float charge;
  };
  // 5 times 0.11f is about 0.549999997 in double; the nearest single is 0.5500000119, the value
  // expected.
  const Case cases[] = {
      {"  5", 0.550000011920928955078125f},
      {"  6", 0.659999967f},
      {" 10", 1.10000002f},
      {"123", 13.5299997f},
      {" 15", 1.64999998f},
      {"  0", 0.0f},
  };
  for (const Case& c : cases) {
    TestLayer layer;
    call(c.minutes, "555-1234");
    EXPECT_EQ(call_charge, c.charge) << c.minutes;
    EXPECT_EQ(ld_call_count, 0.0f);
    EXPECT_EQ(ld_minutes_total, 0.0f);
    EXPECT_EQ(phone_number, Text("555-1234"));
  }
}

TEST(CompleteCall, OnlyANumberBeginningWithOneIsLongDistance) {
  TestLayer layer;
  layer.open_report();
  // Only the very first byte decides: a blank or a grave accent before the 1 makes the call a
  // local one.
  for (const std::string number : {"", "555-1234", "800-555-1234", " 1-800", "`1-800"}) {
    call(" 10", number);
    EXPECT_EQ(phone_number, Text(number));
  }
  EXPECT_EQ(ld_call_count, 0.0f);
  EXPECT_EQ(layer.files.report.bytes(), "");

  call(" 10", "1-800-555-1234");
  EXPECT_EQ(ld_call_count, 1.0f);
  EXPECT_EQ(ld_minutes_total, 10.0f);
  EXPECT_EQ(phone_number, Text("800-555-1234"));
  EXPECT_NE(layer.files.report.bytes().find("800-555-1234"), std::string::npos);
  // The call line is written after the number has lost its first two bytes, so the leading "1-"
  // does not reach the report.
  EXPECT_EQ(layer.files.report.bytes().find("1-800"), std::string::npos);

  call("  2", "1");  // shortened to the empty text
  EXPECT_EQ(phone_number, Text());
  EXPECT_EQ(ld_call_count, 2.0f);

  // A negative minute count lowers the total and gives a negative charge.
  call(" -3", "15551234");
  EXPECT_EQ(ld_minutes_total, 9.0f);
  EXPECT_LT(call_charge, 0.0f);
  // The second byte goes whatever it is, here a digit: "15" is dropped.
  EXPECT_EQ(phone_number, Text("551234"));
  EXPECT_EQ(ld_call_count, 3.0f);
}

TEST(ComputeSummary, FiguresForTheMinuteTotals) {
  struct Case {
    float calls, minutes;
    float extra_minutes_cost, approx_billing, hours_total;
    std::array<float, 7> row;
  };
  // At 60 minutes the two routes to the extra cost differ: 60 * 0.11f - 6.6f leaves 5.96E-8 in
  // extra_minutes_cost, while the row takes 1 hour * 6.6f - 6.6f and gives exactly 0. Nothing is
  // clamped below one hour, so 0 minutes gives -1 hours, -60 minutes and a cost of -6.6.
  const Case cases[] = {
      {0,
       0,
       -6.599999904632568359375f,
       9.6000003814697265625f,
       0,
       {0, 0, 0, -1, -60, -6.6f, 9.6000003814697265625f}},
      {1,
       60,
       5.9604644775390625E-8f,
       16.200000762939453125f,
       1,
       {1, 1, 60, 0, 0, 0, 16.200000762939453125f}},
      {1,
       61,
       0.110000059f,
       16.3100014f,
       1.01666665f,
       {1, 1.01666665f, 61, 0.0166666508f, 1, 0.109999895f, 16.3100014f}},
      {1,
       100,
       4.4000001f,
       20.6000004f,
       1.66666663f,
       {1, 1.66666663f, 100, 0.666666627f, 40, 4.39999962f, 20.6000004f}},
      {3,
       64,
       0.440000057f,
       16.6400013f,
       1.06666672f,
       {3, 1.06666672f, 64, 0.0666667223f, 4, 0.440000355f, 16.6400013f}},
  };
  for (const Case& c : cases) {
    TestLayer layer;
    ld_call_count = c.calls;
    ld_minutes_total = c.minutes;
    compute_summary();
    EXPECT_EQ(extra_minutes_cost, c.extra_minutes_cost) << c.minutes;
    EXPECT_EQ(approx_billing, c.approx_billing) << c.minutes;
    EXPECT_EQ(hours_total, c.hours_total) << c.minutes;
    EXPECT_EQ(summary_values(), c.row) << c.minutes;
    EXPECT_EQ(ld_minutes_total, c.minutes);
  }
}

}  // namespace
}  // namespace vx
