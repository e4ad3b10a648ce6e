#include "console_layer/text/number_text.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <random>
#include <string>

#include "testing/test_util.h"

namespace vx {
namespace {

std::string text_of(double x) { return std::string(number_text(x).view()); }

TEST(NumberText, Examples) {
  struct Case {
    double x;
    const char* expected;
  };
  // The power of the last digit helps choose the form: 1e-16 has power -16 and stays positional,
  // while 1.5e-16 has the digits 15 with power -17 and takes the D form. 1e16 takes it too, having
  // 17 digits before the point.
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
  if (x == 0.0) return " 0";
  char buf[64];
  std::snprintf(buf, sizeof buf, "%.15e", std::fabs(x));
  std::string digits;
  digits += buf[0];
  digits.append(buf + 2, 15);
  const int exponent10 = std::atoi(std::strchr(buf, 'e') + 1);  // power of the first digit
  while (digits.size() > 1 && digits.back() == '0') digits.pop_back();
  const int n = static_cast<int>(digits.size());
  const int p = exponent10 + 1;
  // For 12.5 the digits are 125, so n = 3, p = 2 and e = -1.
  const int e = p - n;
  std::string out = x < 0 ? "-" : " ";
  if (std::abs(e) <= 16 && p <= 16) {
    if (p <= 0) {
      out += '.';
      out.append(static_cast<std::size_t>(-p), '0');
      out += digits;
    } else if (p < n) {
      out += digits.substr(0, static_cast<std::size_t>(p));
      out += '.';
      out += digits.substr(static_cast<std::size_t>(p));
    } else {
      out += digits;
      out.append(static_cast<std::size_t>(p - n), '0');
    }
  } else {
    out += digits[0];
    if (n > 1) {
      out += '.';
      out += digits.substr(1);
    }
    // The digits are already copied out, so buf can be reused. The width is a minimum: 16 gives
    // D+16 and 100 gives D+100.
    std::snprintf(buf, sizeof buf, "D%c%02d", p - 1 >= 0 ? '+' : '-', std::abs(p - 1));
    out += buf;
  }
  return out;
}
TEST(NumberText, CorrectlyRoundedSixteenDigitsForRandomDoubles) {
  std::mt19937_64 random(20261223);
  std::uniform_int_distribution<int> small(-100000, 100000);
  for (int k = 0; k < 200000; ++k) {
    double x;
    switch (k % 4) {
      case 0: {  // any finite bit pattern
        const std::uint64_t bits = random();
        std::memcpy(&x, &bits, sizeof x);
        // An infinity or NaN prints without an exponent, and expected_text needs the 'e' to be
        // there.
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
        // The shift leaves 53 bits, which a double holds exactly. The remainder keeps its sign, so
        // the scale runs from 2^-11 to 2^11 and a negative one can leave a fraction.
        x = std::ldexp(static_cast<double>(random() >> 11), small(random) % 12);
        break;
    }
    ASSERT_EQ(text_of(x), expected_text(x)) << std::hexfloat << x;
  }
}

TEST(NumberText, WholeNumbersOfEverySize) {
  // 999999999999999 is the largest value on number_text's whole-number path; 1e15 is the first to
  // go through decimal_digits.
  for (const double x :
       {1.0, -1.0, 9.0, 10.0, 99.0, 100.0, 4096.0, -32768.0, 123456789.0, 999999999999999.0,
        -999999999999999.0, 1e15, -1e15, 1e15 + 2, 1e16, 12345678901234567.0, 1e22, 0.0, -0.0}) {
    EXPECT_EQ(text_of(x), expected_text(x)) << std::hexfloat << x;
  }
  for (int k = -3000; k <= 3000; ++k) ASSERT_EQ(text_of(k), expected_text(k)) << k;
}

// A number's text joined after a text written in the call, and cut from its end, gives the
// bytes that the same texts joined and cut as texts give: with the blank of a count, with a
// prefix that just fills the room before the number's bytes and one past it, for whole numbers
// at the edges of their quick form, fractions, the longest texts and the texts of no number.
TEST(NumberText, JoinedAndCutAsTexts) {
  const double values[] = {0.0,
                           -0.0,
                           1.0,
                           -1.0,
                           59.0,
                           60.0,
                           999999999999999.0,
                           -999999999999999.0,
                           1e15,
                           999999999999999.5,
                           0.5,
                           -2.8,
                           1.0 / 3.0,
                           -std::numeric_limits<double>::max(),
                           std::numeric_limits<double>::denorm_min(),
                           std::numeric_limits<double>::quiet_NaN(),
                           -std::numeric_limits<double>::infinity()};
  for (const double x : values) {
    const Text text = number_text(x);
    EXPECT_EQ((" " + number_text(x)).view(), (Text(" ") + text).view()) << x;
    static_assert(NumberText::kRoom == 13);
    EXPECT_EQ(("abcdefghijklm" + number_text(x)).view(), (Text("abcdefghijklm") + text).view())
        << x;
    EXPECT_EQ(("abcdefghijklmn" + number_text(x)).view(), (Text("abcdefghijklmn") + text).view())
        << x;
    for (int n = 0; n <= text.length() + 2; ++n) {
      EXPECT_EQ(right_text(" " + number_text(x), n), Text(right_text(Text(" ") + text, n)))
          << x << " " << n;
    }
    EXPECT_FAILURE(right_text(number_text(x), -1), failure::kIllegalFunctionCall);
  }
}

TEST(DecimalDigits, ExactTiesAtTheSixteenthDigitGoToEven) {
  struct Case {
    double x;
    const char* digits;
    int exponent;
  };
  // The first two have a lone 5 after the sixteenth digit: ...062|5 stays at the even 2, ...437|5
  // goes up to 8. The third is followed by 359375, less than half, and rounds down.
  const Case cases[] = {
      {std::ldexp(1.0, -24), "5960464477539062", -23},         // 5.9604644775390625e-8
      {std::ldexp(3.0, -23), "3576278686523438", -22},         // 3.5762786865234375e-7
      {std::ldexp(99999999.0, -20), "9536743068695068", -14},  // 95.36743068695068359375
  };
  for (const Case& c : cases) {
    const DecimalDigits d = decimal_digits(c.x);
    // The count is needed because sixteen digits fill the array and leave no terminator.
    EXPECT_EQ(std::string(d.digits, static_cast<std::size_t>(d.count)), c.digits) << c.x;
    EXPECT_EQ(d.exponent, c.exponent) << c.x;
  }
}

TEST(DecimalDigits, SignDigitsAndPower) {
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

  // Trailing zeros move into the power: 100 is the digit 1 with power 2.
  const DecimalDigits hundred = decimal_digits(100.0);
  EXPECT_EQ(hundred.count, 1);
  EXPECT_EQ(hundred.exponent, 2);
}

}  // namespace
}  // namespace vx
