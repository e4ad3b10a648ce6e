/*
 * Checks the conversion of doubles to text and of text to doubles, each against an independent
 * answer. Fixed tables pin the chosen forms and limits, while expected_text rebuilds the wanted
 * text from the C library's output so that random doubles can be checked too. The quick inline
 * paths are run beside the full routines in conversions_internal and must agree byte for byte, or
 * failure for failure. The last test joins both directions by reading back what number_text wrote.
 */
#include "console_layer/text/conversions.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <random>
#include <string>

#include "console_layer/testing/test_util.h"

namespace vx {
namespace {

// Copies the characters into a string of its own, so the result does not depend on how long the
// object returned by number_text lives.
std::string text_of(double x) { return std::string(number_text(x).view()); }

TEST(NumberText, Examples) {
  struct Case {
    double x;
    const char* expected;
  };
  // The first byte is a blank or a minus, and no zero stands before the point. At most 16
  // significant digits are kept, so 0.1 + 0.2, really 0.30000000000000004, becomes .3. The rows
  // around 1e15 to 1e16 and 1e-16 to 1e-17 sit on the switch between plain and D form.
  const Case cases[] = {
      {0.0, " 0"},
      {-0.0, " 0"},
      {6.0, " 6"},
      {12.0, " 12"},
      {199.0, " 199"},
      {-3.0, "-3"},
      {2.8, " 2.8"},
      {0.1 + 0.2, " .3"},
      {1.0 / 3.0, " .3333333333333333"},
      {12345678901234567.0, " 1.234567890123457D+16"},
      {0.5, " .5"},
      {0.05, " .05"},
      {12.5, " 12.5"},
      {100.0, " 100"},
      {1e15, " 1000000000000000"},
      {1e16, " 1D+16"},
      {1.5e-16, " 1.5D-16"},
      {1e100, " 1D+100"},
      {-1e-100, "-1D-100"},
      {1e-16, " .0000000000000001"},
      {1e-17, " 1D-17"},
      {9007199254740992.0, " 9007199254740992"},
      {-2.5e-5, "-.000025"},
      {std::numeric_limits<double>::max(), " 1.797693134862316D+308"},
      {std::numeric_limits<double>::denorm_min(), " 4.940656458412465D-324"},
      // Float values widened to double show their exact binary value at 16 digits.
      {static_cast<double>(0.55f), " .550000011920929"},
  };
  for (const Case& c : cases) EXPECT_EQ(text_of(c.x), c.expected) << c.x;
}

TEST(NumberText, NotANumberAndInfinity) {
  EXPECT_EQ(text_of(std::numeric_limits<double>::quiet_NaN()), " NaN");
  EXPECT_EQ(text_of(std::numeric_limits<double>::infinity()), " Inf");
  EXPECT_EQ(text_of(-std::numeric_limits<double>::infinity()), "-Inf");
}

// The text that number_text should give, worked out from the C library's correctly rounded
// 16-digit scientific form.
std::string expected_text(double x) {
  // Takes in -0.0 as well, since it compares equal to 0.0, so zero never shows a minus.
  if (x == 0.0) return " 0";
  char buf[64];
  // Sixteen digits: one before the point and fifteen after. Dropping the sign first keeps the
  // leading digit at buf[0] and the rest from buf + 2. x must be finite, because the text of an
  // infinity or NaN has no 'e' for the strchr below to find.
  std::snprintf(buf, sizeof buf, "%.15e", std::fabs(x));
  std::string digits;
  digits += buf[0];
  digits.append(buf + 2, 15);
  const int exponent10 = std::atoi(std::strchr(buf, 'e') + 1);  // power of the first digit
  while (digits.size() > 1 && digits.back() == '0') digits.pop_back();
  const int n = static_cast<int>(digits.size());
  // p is where the point falls, counted from the left of the digits, and e is the power of ten of
  // the last digit. For 12.5 the digits are 125, n is 3, p is 2 and e is -1.
  const int p = exponent10 + 1;
  const int e = p - n;
  std::string out = x < 0 ? "-" : " ";
  // Both ends must be near the point for the plain form. 1e-16 has one digit and e = -16, so it is
  // written out; 1.5e-16 has two digits and e = -17, so it takes the D form. 1e16 has p = 17 and
  // fails the second test.
  if (std::abs(e) <= 16 && p <= 16) {
    if (p <= 0) {
      out += '.';
      // 0.05 has the digit 5 and p = -1, so one zero goes between the point and the digit.
      out.append(static_cast<std::size_t>(-p), '0');
      out += digits;
    } else if (p < n) {
      out += digits.substr(0, static_cast<std::size_t>(p));
      out += '.';
      out += digits.substr(static_cast<std::size_t>(p));
    } else {
      out += digits;
      // Puts back the zeros stripped above: 100 has the single digit 1 and p = 3, so two are
      // added.
      out.append(static_cast<std::size_t>(p - n), '0');
    }
  } else {
    out += digits[0];
    if (n > 1) {
      out += '.';
      out += digits.substr(1);
    }
    // The exponent shown is that of the first digit, p - 1, with at least two places.
    // 0.01234567890123456 has e = -17 and so ends in D-02. Reusing buf is fine here because the
    // digits were already copied out.
    std::snprintf(buf, sizeof buf, "D%c%02d", p - 1 >= 0 ? '+' : '-', std::abs(p - 1));
    out += buf;
  }
  return out;
}

TEST(NumberText, CorrectlyRoundedSixteenDigitsForRandomDoubles) {
  // The fixed seed repeats the same values on each run with the same library, so a failure can be
  // reproduced.
  std::mt19937_64 random(20261223);
  std::uniform_int_distribution<int> small(-100000, 100000);
  for (int k = 0; k < 200000; ++k) {
    double x;
    switch (k % 4) {
      case 0: {  // any finite bit pattern
        const std::uint64_t bits = random();
        std::memcpy(&x, &bits, sizeof x);
        // Random bits can form a NaN or an infinity, which expected_text cannot handle.
        if (!std::isfinite(x)) continue;
        break;
      }
      case 1:  // money amounts and short decimals
        x = small(random) / 100.0;
        break;
      case 2:  // single-precision values, as the estimator passes them
        x = static_cast<float>(small(random) / 1000.0);
        break;
      default:  // whole numbers around the positional limit
        // The shift leaves 53 bits, which a double holds exactly, and scaling by 2^-11 to 2^11
        // adds no rounding. The values reach almost 2^64, well past the switch at 1e16.
        x = std::ldexp(static_cast<double>(random() >> 11), small(random) % 12);
        break;
    }
    // Stops at the first mismatch instead of reporting thousands; hexfloat shows the exact double.
    ASSERT_EQ(text_of(x), expected_text(x)) << std::hexfloat << x;
  }
}

TEST(NumberText, WholeNumbersOnBothSidesOfTheShortForm) {
  for (const double x :
       {1.0, -1.0, 9.0, 10.0, 99.0, 100.0, 4096.0, -32768.0, 123456789.0, 999999999999999.0,
        -999999999999999.0, 1e15, -1e15, 1e15 + 2, 1e16, 12345678901234567.0, 1e22, 0.0, -0.0}) {
    EXPECT_EQ(text_of(x), expected_text(x)) << std::hexfloat << x;
  }
  for (int k = -3000; k <= 3000; ++k) ASSERT_EQ(text_of(k), expected_text(k)) << k;
}

TEST(DecimalDigits, ExactTiesAtTheSixteenthDigitGoToEven) {
  struct Case {
    double x;
    const char* digits;
    int exponent;
  };
  // The first two values have 17 digits ending in 5, an exact tie. The first keeps its even
  // sixteenth digit 2, while in the second the odd 7 goes up to 8. The exponent belongs to the
  // last digit, so 5.96e-8 with 16 digits gives -8 - 15 = -23.
  const Case cases[] = {
      {std::ldexp(1.0, -24), "5960464477539062", -23},         // 5.9604644775390625e-8
      {std::ldexp(3.0, -23), "3576278686523438", -22},         // 3.5762786865234375e-7
      {std::ldexp(99999999.0, -20), "9536743068695068", -14},  // 95.36743068695068359375
  };
  for (const Case& c : cases) {
    const DecimalDigits d = decimal_digits(c.x);
    EXPECT_EQ(std::string(d.digits, static_cast<std::size_t>(d.count)), c.digits) << c.x;
    EXPECT_EQ(d.exponent, c.exponent) << c.x;
  }
}

TEST(DecimalDigits, SignDigitsAndPower) {
  // The value is the digits times ten to the exponent: 125 times 10^-1. The point then falls after
  // count + exponent = 2 digits.
  const DecimalDigits d = decimal_digits(-12.5);
  EXPECT_TRUE(d.negative);
  EXPECT_EQ(std::string(d.digits, static_cast<std::size_t>(d.count)), "125");
  EXPECT_EQ(d.exponent, -1);
  EXPECT_EQ(d.point(), 2);

  const DecimalDigits zero = decimal_digits(-0.0);
  EXPECT_FALSE(zero.negative);
  EXPECT_EQ(zero.count, 1);
  EXPECT_EQ(zero.digits[0], '0');
  EXPECT_EQ(zero.exponent, 0);

  // Trailing zeros are not kept as digits; they move into the exponent.
  const DecimalDigits hundred = decimal_digits(100.0);
  EXPECT_EQ(hundred.count, 1);
  EXPECT_EQ(hundred.exponent, 2);
}

TEST(TextValue, DecimalForms) {
  struct Case {
    const char* text;
    double expected;
  };
  // Blanks, tabs and line breaks are skipped even between digits, and reading ends quietly at the
  // first byte that does not fit, so text without a number gives 0. Results too small for a double
  // also become 0, and a zero mantissa stays 0 whatever its exponent.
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
  // The table cannot show this, because -0.0 == 0.0 holds; only the sign bit tells them apart.
  EXPECT_FALSE(std::signbit(text_value(Text("-0"))));
  EXPECT_FALSE(std::signbit(text_value(Text("-1E-400"))));
}

TEST(TextValue, LooksAtNoMoreThan255BytesOfTheNumber) {
  const std::string digits(254, '1');
  // The 254 ones and the first 9 fill the 255 bytes, so the second 9 must be ignored; counting it
  // would make the value about ten times larger.
  EXPECT_EQ(number_text(text_value(Text("  " + digits + "99"))),
            number_text(text_value(Text(digits + "9"))));
  EXPECT_EQ(text_value(Text(std::string(300, ' ') + "5")), 5.0);  // leading blanks don't count
  EXPECT_EQ(text_value(Text(std::string(255, '0') + "5")), 0.0);
  EXPECT_EQ(text_value(Text(std::string(254, '0') + "5")), 5.0);
  // Blanks after the first digit do use up the room: the 1 and 254 blanks make 255 bytes, so the 5
  // is not reached. Otherwise the result would be 15.
  EXPECT_EQ(text_value(Text(std::string("1").append(254, ' ').append("5"))), 1.0);
}

TEST(TextValue, Failures) {
  const char* overflow[] = {"1E999", "-1D309", "1.8E308", "99999999999999999999E300"};
  for (const char* t : overflow) EXPECT_FAILURE(text_value(Text(t)), failure::kOverflow);
  // The 16-digit text of the largest double lies beyond the double range.
  EXPECT_FAILURE(text_value(number_text(std::numeric_limits<double>::max())), failure::kOverflow);
  // A % or & suffix needs at least one digit, no point or exponent, and a value within signed 16
  // or 32 bits. 1E2% fails although 100 would fit, and a value too large for its suffix is a type
  // mismatch, not an overflow.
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
  // Without a suffix, a value that fits in 16 bits is read as signed 16-bit, so &HFFFF is 65535 -
  // 65536 = -1, while &H10000 is read as 32-bit. The & suffix keeps &HFFFF& at 65535. A sign may
  // follow the radix letter.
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
  const char* mismatch[] = {"&H10000%", "&HFFFFFFFF&", "&H-FFFFFFFF&", "&H-8000%"};
  for (const char* t : mismatch) EXPECT_FAILURE(text_value(Text(t)), failure::kTypeMismatch);
}

// The short forms read inline give what the full reader gives, value or failure, for every
// text of up to four bytes over the bytes that matter to them, and for a few longer ones.
TEST(TextValue, ShortFieldsReadAsTheFullReaderReadsThem) {
  const std::string alphabet = " \t0159-+.%&Ed:x";
  // Turns a value or a failure into one comparable string. The %a form is exact and also separates
  // -0 from 0, which == would not.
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
  // Visits each text of the given length by depth-first search. The lambda gets itself as an
  // argument in order to recurse, and the shared bytes is restored by pop_back after each branch.
  // It returns void because ASSERT_EQ needs that; a failed assertion leaves only the current call.
  const auto all = [&](const auto& self, std::size_t length) -> void {
    if (bytes.size() == length) {
      const std::string full =
          outcome([&] { return conversions_internal::any_bytes_value(bytes, CallSite()); });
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
  for (std::size_t length = 0; length <= 4; ++length) all(all, length);
  for (const std::string five : {"  123", "12345", "    5", "1234 "}) {
    // With bytes already five long, the call compares this one text and adds nothing to it.
    bytes = five;
    all(all, 5);
  }
}

// The bytes written inline for small whole numbers are those of the full form, on both sides
// of the numbers it takes.
TEST(NumberText, SmallWholeNumbersAsTheFullFormWritesThem) {
  const auto same = [](double x) {
    char quick[kNumberTextRoom];
    char full[kNumberTextRoom];
    const std::size_t n = number_text_bytes(x, quick);
    const std::size_t m = conversions_internal::any_number_text_bytes(x, full);
    // Compares lengths as well as contents, using the returned counts, so no terminator is needed.
    return std::string_view(quick, n) == std::string_view(full, m);
  };
  for (int k = -1100; k <= 1100; ++k) {
    // The offsets give values close to whole numbers that a careless whole-number test would take.
    // 1000 + 1e-13 is not whole, yet its 16-digit text is 1000.
    for (const double x : {k + 0.0, k + 0.5, k - 1e-9, k + 1e-13}) ASSERT_TRUE(same(x)) << x;
  }
  for (const double x : {-0.0, 999.0, -999.0, 999.9999999999999, -999.9999999999999,
                         std::numeric_limits<double>::quiet_NaN(),
                         std::numeric_limits<double>::infinity(), 1e300, 5e-324}) {
    EXPECT_TRUE(same(x)) << x;
  }
}

TEST(TextValue, ReadsBackEveryNumberText) {
  std::mt19937_64 random(7);
  for (int k = 0; k < 20000; ++k) {
    double x;
    const std::uint64_t bits = random();
    std::memcpy(&x, &bits, sizeof x);
    if (!std::isfinite(x)) continue;
    const double back = text_value(number_text(x));
    char buf[64];
    std::snprintf(buf, sizeof buf, "%.15e", x);
    // Sixteen digits do not always identify a double, so the result is compared with the C
    // library's reading of the same rounded decimal, not with x itself.
    ASSERT_EQ(back, std::strtod(buf, nullptr)) << buf;
  }
}

}  // namespace
}  // namespace vx
