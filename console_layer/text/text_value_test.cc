/*
 * Checks text_value in three ways: against tables of literal texts with exact expected doubles,
 * against its own full reader, and against strtod. The tables hold decimal and radix forms and the
 * failures they raise. The comparison with any_bytes_value guards the shortcut in bytes_value, so
 * a change to short_whole_value that alters a short result shows there. Doubles are compared for
 * equality, not closeness, so a wrong last bit fails.
 */
#include "console_layer/text/text_value.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <random>
#include <string>

#include "console_layer/text/number_text.h"
#include "testing/test_util.h"

namespace vx {
namespace {

TEST(TextValue, DecimalForms) {
  struct Case {
    const char* text;
    double expected;
  };
  // Blanks, tabs and line ends inside a decimal number are skipped, so "1 2" is 12, while a second
  // point or a colon ends it. An exponent letter without digits adds nothing: "1E" is 1.
  const Case cases[] = {
      {"05", 5},
      {" 5", 5},
      {"5 ", 5},
      {"  5", 5},
      {" 12", 12},
      {"123", 123},
      {" -3", -3},
      {"00", 0},
      {":0", 0},
      {".5", 0.5},
      {"1E3", 1000},
      {"1d3", 1000},
      {"2.5E-1", 0.25},
      {"1E", 1},
      {"1e+", 1},
      {"12:34", 12},
      {"5-", 5},
      {"1 2", 12},
      {"- 5", -5},
      {"\t\n7", 7},
      {"1\r2", 12},
      {"+4", 4},
      {"1.2.3", 1.2},
      {"", 0},
      {"abc", 0},
      {"-", 0},
      {".", 0},
      {"E5", 0},
      {"5#", 5},
      {"5!", 5},
      {"123456789012345", 123456789012345.0},
      {"1234567890123456", 1234567890123456.0},
      {"12345678901234567890", 12345678901234567890.0},
      {"12e1", 120},
      {"12\t3", 123},
      {"12\n3", 123},
      {"5%", 5},
      {"-32768%", -32768},
      {"32767%", 32767},
      {"2147483647&", 2147483647},
      {"-2147483648&", -2147483648.0},
      {"1.5#", 1.5},
      {"0.1", 0.1},
      {"123456789012345678", 123456789012345678.0},
      // Digits past the eighteenth are dropped, not rounded, but still move the point.
      {"1234567890123456789", 1234567890123456780.0},
      {"9999999999999999999", 9999999999999999990.0},
      {"1.0000000000000000099", 1.0},
      {"0.00000000000000000000123", 1.23e-21},
      {"1.7976931348623157E308", std::numeric_limits<double>::max()},
      {"4.9406564584124654D-324", std::numeric_limits<double>::denorm_min()},
      {"1E-400", 0},
      {"-1E-400", 0},
      {"1E-99999999999", 0},
      {"0E999", 0},
  };
  for (const Case& c : cases) EXPECT_EQ(text_value(Text(c.text)), c.expected) << c.text;
  // 0.0 and -0.0 compare equal, so the table cannot tell which one came back; the sign bit shows
  // that "-0" and a negative underflow both give plain 0.
  EXPECT_FALSE(std::signbit(text_value(Text("-0"))));
  EXPECT_FALSE(std::signbit(text_value(Text("-1E-400"))));
}

TEST(TextValue, LooksAtNoMoreThan255BytesOfTheNumber) {
  const std::string digits(254, '1');
  // After the two blanks, 254 ones and the first 9 make up the 255 bytes. Taking the last 9 as
  // well would give a number about ten times as large.
  EXPECT_EQ(number_text(text_value(Text("  " + digits + "99"))),
            number_text(text_value(Text(digits + "9"))));
  EXPECT_EQ(text_value(Text(std::string(300, ' ') + "5")), 5.0);  // leading blanks don't count
  // The 5 is byte 256 here and goes unread; with one zero fewer, as in the next check, it is byte
  // 255 and counts.
  EXPECT_EQ(text_value(Text(std::string(255, '0') + "5")), 0.0);
  EXPECT_EQ(text_value(Text(std::string(254, '0') + "5")), 5.0);
  // Blanks behind the first digit do use up the limit: the 1 and 254 blanks fill it.
  EXPECT_EQ(text_value(Text(std::string("1").append(254, ' ').append("5"))), 1.0);
}

TEST(TextValue, Failures) {
  const char* overflow[] = {"1E999", "-1D309", "1.8E308", "99999999999999999999E300"};
  for (const char* t : overflow) EXPECT_FAILURE(text_value(Text(t)), failure::kOverflow);
  // The 16-digit text of the largest double lies beyond the double range.
  EXPECT_FAILURE(text_value(number_text(std::numeric_limits<double>::max())), failure::kOverflow);
  // A suffix needs at least one digit, no point, no exponent and a value in range: -32768 to 32767
  // for "%", -2147483648 to 2147483647 for "&". So "1E2%" fails although 100 would fit.
  const char* mismatch[] = {"%",
                            " %",
                            "-%",
                            ".%",
                            "5.5%",
                            "1E2%",
                            "32768%",
                            "-32769%",
                            "5.&",
                            "2147483648&",
                            "-2147483649&",
                            "1E1&",
                            "99999999999999999999%"};
  for (const char* t : mismatch) EXPECT_FAILURE(text_value(Text(t)), failure::kTypeMismatch);
}

TEST(TextValue, RadixForms) {
  struct Case {
    const char* text;
    double expected;
  };
  // Without a suffix, a value of up to 16 bits reads as a signed 16-bit number and a larger one as
  // signed 32-bit: &HFFFF is -1 but &H10000 is 65536. A trailing "&" asks for the wide reading, so
  // &HFFFF& is 65535.
  const Case cases[] = {
      {"&HFFFF", -1},
      {"&H7FFF", 32767},
      {"&O777", 511},
      {"&o17", 15},
      {"&17", 15},
      {"&hff", 255},
      {"&H10000", 65536},
      {"&HFFFF&", 65535},
      {"&HFFFF%", -1},
      {"&H-5", -5},
      {"&+12", 10},
      {"  &H10", 16},
      {"\t&H10", 16},
      {"\n\t &O17", 15},
      {"\t&", 0},
      {"&H7FFFFFFF", 2147483647},
      {"&H80000000", -2147483648.0},
      {"&HFFFFFFFF", -1},
      {"&H-80000000&", -2147483648.0},
      {"&H-80000000", -2147483648.0},
      {"&H1F#", 31},
      {"&H1 2", 1},  // no blanks skipped inside the radix form
      {"&78", 7},    // 8 is no octal digit
      // Results chosen where the form leaves them open: no digit reads as 0, digits past
      // 32 bits push the upper ones out.
      {"&", 0},
      {"&H", 0},
      {"&O", 0},
      {"&HG", 0},
      {"&H123456789", 0x23456789},
  };
  for (const Case& c : cases) EXPECT_EQ(text_value(Text(c.text)), c.expected) << c.text;
  EXPECT_EQ(text_value(Text("&H8000%")), -32768);  // taken as 16 bits before the test
  // "&H-8000%" fails although "&H8000%" passes: 8000 hex is -32768 as 16 bits, and its negation,
  // 32768, is one above the range.
  const char* mismatch[] = {"&H10000%", "&HFFFFFFFF&", "&H-FFFFFFFF&", "&H-8000%"};
  for (const char* t : mismatch) EXPECT_FAILURE(text_value(Text(t)), failure::kTypeMismatch);
}

// The short forms read inline give what the full reader gives, value or failure, for every
// text of up to four bytes over the bytes that matter to them, and for a few longer ones.
TEST(TextValue, ShortFieldsReadAsTheFullReaderReadsThem) {
  const std::string alphabet = " \t0159-+.%&Ed:x";
  // %a writes the exact value of a double with its sign, so even 0 and -0 differ as strings. A
  // Failure becomes a string too, which lets one comparison serve both endings.
  const auto outcome = [](auto read) -> std::string {
    try {
      char exact[40];
      std::snprintf(exact, sizeof exact, "%a", read());
      return exact;
    } catch (const Failure& f) {
      return "failure " + std::to_string(f.number());
    }
  };
  std::string bytes;
  // Builds the texts of one length by extending bytes one character at a time; each push is
  // undone, so a caller gets bytes back as it was. The lambda is handed itself because it cannot
  // name itself in its own body. It returns void as ASSERT_EQ requires, and a failed assertion
  // leaves only that one call.
  const auto all = [&](const auto& self, std::size_t length) -> void {
    if (bytes.size() == length) {
      const std::string full =
          outcome([&] { return text_value_internal::any_bytes_value(bytes, CallSite()); });
      ASSERT_EQ(outcome([&] { return bytes_value(bytes); }), full) << "\"" << bytes << "\"";
      ASSERT_EQ(outcome([&] { return text_value(Text(bytes)); }), full) << "\"" << bytes << "\"";
      return;
    }
    for (const char b : alphabet) {
      bytes.push_back(b);
      self(self, length);
      bytes.pop_back();
    }
  };
  // The 15 characters give 1 + 15 + 225 + 3375 + 50625 = 54241 texts.
  for (std::size_t length = 0; length <= 4; ++length) all(all, length);
  for (const std::string five : {"  123", "12345", "    5", "1234 "}) {
    // bytes already has the length asked for, so all compares this one text and adds nothing. Five
    // bytes exceed the limit of short_whole_value, even when they are all digits.
    bytes = five;
    all(all, 5);
  }
}

TEST(TextValue, ReadsBackEveryNumberText) {
  // The fixed seed makes each run try the same numbers. Random bit patterns spread over the
  // exponents and both signs, which random values from a range would not.
  std::mt19937_64 random(7);
  for (int k = 0; k < 20000; ++k) {
    double x;
    const std::uint64_t bits = random();
    std::memcpy(&x, &bits, sizeof x);
    if (!std::isfinite(x)) continue;
    const double back = text_value(number_text(x));
    // Sixteen significant digits cannot tell all doubles apart, so the result is held against the
    // double that strtod reads from those digits, not against x itself.
    char buf[64];
    std::snprintf(buf, sizeof buf, "%.15e", x);
    ASSERT_EQ(back, std::strtod(buf, nullptr)) << buf;
  }
}

}  // namespace
}  // namespace vx
