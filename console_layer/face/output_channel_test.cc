/*
 * Checks the fit rule and tab_to on a MemoryChannel, which never wraps by itself, so a line end in
 * its bytes before any put_line comes from the operation under test.
 */
#include "console_layer/face/output_channel.h"

#include <gtest/gtest.h>

#include <string>

namespace vx {
namespace {

TEST(FitRule, ItemThatDoesNotFitStartsANewLine) {
  MemoryChannel c(80);
  put_text(c, Text(std::string(24, 'x')));
  put_text(c, Text(std::string(56, 'y')));  // ends at column 80
  EXPECT_EQ(c.bytes().find("\r\n"), std::string::npos);
  c.clear();
  put_text(c, Text(std::string(24, 'x')));
  // 24 + 57 is 81, one past the width, so the whole item moves to the next line.
  put_text(c, Text(std::string(57, 'y')));
  EXPECT_EQ(c.bytes(), std::string(24, 'x') + "\r\n" + std::string(57, 'y'));
}

TEST(FitRule, NoTestWithoutALimit) {
  MemoryChannel c(OutputChannel::kNoLimit);
  put_text(c, Text(std::string(24, 'x')));
  // Longer than 255 bytes, yet kNoLimit returns before that test.
  put_text(c, Text(std::string(300, 'y')));
  EXPECT_EQ(c.bytes(), std::string(24, 'x') + std::string(300, 'y'));
}

TEST(TabTo, MovesOrEndsTheLine) {
  struct Case {
    int start_column;
    int n;
    int width;
    std::string expected;
  };
  // From column 10, n = 81 wraps to target 0, already passed: a line end and no blanks. The 199
  // blanks take two runs, 128 and 71.
  const Case cases[] = {
      {23, 25, 80, "  "},
      {25, 25, 80, ""},
      {26, 25, 80, "\r\n" + std::string(24, ' ')},
      {1, 0, 80, ""},
      {5, 0, 80, "\r\n"},
      {5, -5, 80, "\r\n"},
      {1, 81, 80, ""},
      {10, 81, 80, "\r\n"},
      {1, 85, 80, "    "},
      {1, 200, 255, std::string(199, ' ')},
  };
  for (const Case& k : cases) {
    MemoryChannel c(k.width);
    c.write_bytes(std::string(static_cast<std::size_t>(k.start_column - 1), '.'));
    const std::size_t before = c.bytes().size();
    tab_to(c, k.n);
    EXPECT_EQ(c.bytes().substr(before), k.expected)
        << "tab_to(" << k.n << ") from column " << k.start_column;
  }
}

}  // namespace
}  // namespace vx
