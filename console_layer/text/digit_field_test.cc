#include "console_layer/text/digit_field.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <initializer_list>
#include <limits>
#include <span>
#include <string>
#include <vector>

#include "console_layer/face/output_channel.h"

namespace vx {
namespace {

// The bytes that put_using_line writes on a fresh channel, line end included.
std::string line_of(const char* format, std::initializer_list<float> values, int width = 255) {
  MemoryChannel c(width);
  const std::vector<float> v(values);
  put_using_line(c, Text(format), v);
  return c.bytes();
}

std::string field_of(const char* format, float value) {
  std::string bytes = line_of(format, {value});
  EXPECT_EQ(bytes.substr(bytes.size() - 2), "\r\n");
  bytes.resize(bytes.size() - 2);
  return bytes;
}

TEST(DigitField, WorkedExamplesAndEdges) {
  struct Case {
    const char* format;
    float value;
    const char* expected;
  };
  const Case cases[] = {
      {"####.##", 0.55f, "   0.55"},
      {"####.##", 12.1f, "  12.10"},
      {"####.##", 0.0f, "   0.00"},
      {"####.##", -1.0f, "  -1.00"},
      {"####.##", -6.6f, "  -6.60"},
      {"####.##", 1234.5f, "1234.50"},
      {"####.##", -999.99f, "-999.99"},
      {"####.##", 9999.996f, "%10000.00"},
      {"####.##", -0.001f, "  -0.00"},
      {"###.##", 1.65f, "  1.65"},
      {"###.##", 0.125f, "  0.13"},
      {"###.##", 0.006f, "  0.01"},
      {"###.##", 0.005f, "  0.00"},  // stored as 0.00499999989
      {"###.##", -99.99f, "-99.99"},
      {"###.##", -10.89f, "-10.89"},  // the extreme charges of a three-byte minute text
      {"###.##", 109.89f, "109.89"},
      {"###.##", -100.0f, "%-100.00"},
      {"###.##", 1234.5f, "%1234.50"},
      {"###.##", 2.675f, "  2.67"},    // stored as 2.67499995
      {"###.##", 999.995f, "999.99"},  // stored as 999.994995
      {"###.##", 999.996f, "%1000.00"},
      {"###.##", 0.995f, "  1.00"},  // stored as 0.995000005
      {"###.##", 0.994f, "  0.99"},
      {"###.##", -0.0f, "  0.00"},
      {"###.##", 1e-30f, "  0.00"},
      {"###.##", 0.05f, "  0.05"},
      {"###.##", 7.0f, "  7.00"},
      {"#######", 2.5f, "      3"},
      {"#######", -0.5f, "     -1"},
      {"#######", 0.4f, "      0"},
      {"#######", -0.001f, "     -0"},
      {"#######", 12345678.0f, "%12345678"},
      {"#######", 9999999.0f, "9999999"},
      {"#######", -999999.0f, "-999999"},
      {"#######", 1e20f, "%100000002004087700000"},
      {"###########.##", 16.64f, "         16.64"},
      {"###########.##", 123456789.0f, "  123456792.00"},  // the nearest single
      {"#", 0.2f, "0"},
      {"#", -0.2f, "-"},  // no room for the 0: the sign alone
      {"#.##", -0.2f, "-.20"},
      {"##.###", 0.0005f, " 0.001"},  // stored as 0.000500000024
      {"##.#", 0.04f, " 0.0"},
      {"##.#", 0.05f, " 0.1"},  // stored as 0.0500000007
      {"##.##", 3.4e38f, "%339999995214436400000000000000000000000.00"},
  };
  // The second pass finds the texts kept from the first (the same value in several field
  // shapes among them).
  for (int pass = 0; pass < 2; ++pass) {
    for (const Case& c : cases) {
      EXPECT_EQ(field_of(c.format, c.value), c.expected) << c.format << " " << c.value;
    }
  }
}

TEST(DigitField, KeptTextsStayRightWhenManyValuesShareTheKeep) {
  // More values than the keep holds, each twice and in two fields; every text checked against
  // the whole number of cents it must show.
  for (int pass = 0; pass < 2; ++pass) {
    for (int cents = 0; cents < 3000; cents += 1) {
      const float value = static_cast<float>(cents) / 4.0f;  // exact in single precision
      char expected[32];
      std::snprintf(expected, sizeof expected, "%7.2f", static_cast<double>(value));
      ASSERT_EQ(field_of("####.##", value), expected) << value;
      std::snprintf(expected, sizeof expected, "%6.1f", static_cast<double>(value));
      if (cents % 2 == 0) {  // the quarters are ties at one place, which printf rounds to even
        ASSERT_EQ(field_of("####.#", value), expected) << value;
      }
    }
  }
}

// The line of a format of one field alone is most often a kept text: for every value, taken
// once when it may be worked out and once when it may be kept, it is the field's text worked
// out from the value's digits. Values over the charges' range at every seventh cent and the
// edges: ties of the last place, 999.995, the "%" overflow, negative values, zeros and the
// values without digits.
TEST(DigitField, TheKeptLineOfALoneFieldIsTheFieldWorkedOut) {
  struct Shape {
    const char* format;
    DigitField field;
  };
  const Shape shapes[] = {
      {"###.##", {3, true, 2}}, {"####.##", {4, true, 2}}, {"#######", {7, false, 0}},
      {"#", {1, false, 0}},     {"##.###", {2, true, 3}},  {"###########.##", {11, true, 2}},
  };
  std::vector<float> values;
  for (int cents = -120000; cents <= 120000; cents += 7) {
    values.push_back(static_cast<float>(cents) / 100.0f);
  }
  const float inf = std::numeric_limits<float>::infinity();
  for (const float edge : {999.995f,
                           999.994f,
                           999.996f,
                           99.995f,
                           9.995f,
                           0.995f,
                           0.005f,
                           0.0049f,
                           0.0051f,
                           -0.005f,
                           -0.0051f,
                           0.0f,
                           -0.0f,
                           1e-30f,
                           -1e-30f,
                           -99.99f,
                           -99.995f,
                           -100.0f,
                           -999.99f,
                           1000.0f,
                           1e10f,
                           -1e10f,
                           3.4e38f,
                           -3.4e38f,
                           std::numeric_limits<float>::denorm_min(),
                           inf,
                           -inf,
                           std::numeric_limits<float>::quiet_NaN()}) {
    values.push_back(edge);
  }
  for (const Shape& shape : shapes) {
    const Text format(shape.format);
    for (const float value : values) {
      std::string expected;
      append_field_text_anew(expected, shape.field, value);
      for (int take = 0; take < 2; ++take) {
        ASSERT_EQ(using_line_text(format, std::span<const float>(&value, 1)), expected)
            << shape.format << " " << value << " " << take;
      }
    }
  }
}

// The format's pieces are kept while its bytes come again: formats of one length that differ
// in one byte, at the first, a middle or the last place, each give their own line when they
// take turns, at every length the comparison treats apart.
TEST(PutUsingLine, FormatsOfOneLengthThatTakeTurnsKeepTheirOwnPieces) {
  const float value = 1.5f;
  const auto line = [&](const char* format) {
    return std::string(using_line_text(Text(format), std::span<const float>(&value, 1)));
  };
  const auto alone = [&](const char* format) {
    line("a format of another length");  // the next format is cut into pieces anew
    return line(format);
  };
  const char* const pairs[][2] = {
      {"##", "#."},
      {"##.#", "#.##"},
      {"x###", "####"},
      {"###x", "####"},
      {"###.##", "###.#x"},
      {"x##.##", "###.##"},
      {"##.###", "###.##"},
      {"######.##", "######.#x"},
      {"x#####.##", "######.##"},
      {"#####.###", "######.##"},
      {"#############.##", "#############.#x"},
      {"x############.##", "#############.##"},
      {"#################.##", "#################.#x"},
  };
  for (const auto& pair : pairs) {
    const std::string first = alone(pair[0]), second = alone(pair[1]);
    ASSERT_NE(first, second) << pair[0];
    for (int turn = 0; turn < 3; ++turn) {
      EXPECT_EQ(line(pair[0]), first) << pair[0];
      EXPECT_EQ(line(pair[1]), second) << pair[1];
    }
  }
}

TEST(DigitField, ValuesWithoutDigitsAreMarked) {
  EXPECT_EQ(field_of("###.##", std::numeric_limits<float>::infinity()), "%Inf");
  EXPECT_EQ(field_of("###.##", -std::numeric_limits<float>::infinity()), "%-Inf");
  EXPECT_EQ(field_of("###.##", std::numeric_limits<float>::quiet_NaN()), "%NaN");
}

constexpr const char* kSummaryFormat =
    "\xB3 ####### \xB3 ####.## \xB3 ####### \xB3 ####.## \xB3 ####### \xB3 ####.## \xB3 "
    "###########.## \xB3";

TEST(PutUsingLine, SummaryRowWritesItsTrailingLiteral) {
  const std::string row = line_of(kSummaryFormat, {12, 16.64f, 1, 5, 0, 0.55f, 16.64f});
  EXPECT_EQ(row,
            "\xB3      12 \xB3   16.64 \xB3       1 \xB3    5.00 \xB3       0 \xB3    0.55 \xB3 "
            "         16.64 \xB3\r\n");
  EXPECT_EQ(row.size(), 78u + 2u);
}

TEST(PutUsingLine, OverflowPushesTheRestOfTheRowRight) {
  const std::string row = line_of(kSummaryFormat, {12345678, 99999.0f, -1, 5, 0, 0.55f, 16.64f});
  EXPECT_EQ(row,
            "\xB3 %12345678 \xB3 %99999.00 \xB3      -1 \xB3    5.00 \xB3       0 \xB3    0.55 "
            "\xB3          16.64 \xB3\r\n");
}

TEST(PutUsingLine, WritesPlainBytesWithoutTheFitRule) {
  MemoryChannel c(80);
  c.write_bytes(std::string(76, 'x'));
  const float charge = 1.65f;
  put_using_line(c, Text("###.##"), std::span<const float>(&charge, 1));
  EXPECT_EQ(c.bytes(), std::string(76, 'x') + "  1.65\r\n");
  EXPECT_EQ(c.column(), 1);
}

TEST(PutUsingLine, FieldsAndValuesThatDoNotMatch) {
  struct Case {
    const char* format;
    std::vector<float> values;
    const char* expected;
  };
  const Case cases[] = {
      // Literal text after the last value stops at the next field.
      {"a ## b ## c", {1}, "a  1 b \r\n"},
      // Further values start the format over.
      {"<##>", {1, 2}, "< 1>< 2>\r\n"},
      {"no fields", {1, 2}, "no fields\r\n"},
      {"x ##", {}, "x \r\n"},
      {"", {5}, "\r\n"},
      // A point without a "#" behind it is literal text.
      {"##.", {7}, " 7.\r\n"},
      {".##", {7}, ". 7\r\n"},
      {"#.#.#", {1.25f, 2}, "1.3.2\r\n"},
  };
  for (const Case& c : cases) {
    MemoryChannel channel;
    put_using_line(channel, Text(c.format), c.values);
    EXPECT_EQ(channel.bytes(), c.expected) << c.format;
  }
}

}  // namespace
}  // namespace vx
