/*
 * Checks redirected output against a fake terminal that records what it is given. The stream
 * channel is tested for its exact bytes, its column count and its part in the fit and tab rules,
 * and the buffer for how few writes it makes. Bytes stay in the buffer until a block fills, so a
 * test flushes before it compares the output.
 */
#include "console_layer/console/console_output.h"

#include <gtest/gtest.h>

#include <string>

#include "console_layer/testing/fake_terminal.h"

namespace vx {
namespace {

// The order of the members matters: the buffer flushes into the terminal when it is destroyed, so
// the terminal is declared first and outlives it.
struct Redirected {
  FakeTerminal terminal{false, false};
  OutputBuffer buffer{terminal, Terminal::kStandardOutput};
  StreamChannel channel{buffer};

  std::string flushed() {
    buffer.flush();
    return terminal.output();
  }
};

TEST(StreamChannelTest, WritesBytesWithCrAndLfAsCrLfAndNoZeroByte) {
  Redirected r;
  // The length is given because the text holds a zero byte, where a plain C string would end.
  r.channel.write_bytes(std::string_view("a\rb\nc\0d\x07\x0b\x0c\xc4", 11));
  r.channel.write_line_end();
  EXPECT_EQ(r.flushed(), std::string("a\r\nb\r\ncd\x07\x0b\x0c\xc4\r\n"));
}

TEST(StreamChannelTest, ColumnCountsWhatWasWritten) {
  struct Case {
    int start;
    std::string bytes;
    int column;
  };
  const Case cases[] = {
      {1, "abc", 4},
      {1, "\t", 9},
      {8, "\t", 17},  // from 8: the largest multiple of 8 not above 16 is 16
      {9, "\t", 17},
      {16, "\t", 25},
      {80, "\t", 89},  // a plain count: nothing wraps
      {30, "\n", 1},
      {30, "\r", 1},
      {30, "\x0b", 1},
      {30, "\x0c", 1},
      {5, std::string(1, '\0'), 6},  // not written, but counted
      {5, "\x07", 6},
      {5, "\x08", 6},
  };
  for (const Case& c : cases) {
    Redirected r;
    r.channel.write_bytes(std::string(c.start - 1, 'x'));
    ASSERT_EQ(r.channel.column(), c.start);
    r.channel.write_bytes(c.bytes);
    EXPECT_EQ(r.channel.column(), c.column)
        << "from " << c.start << " byte " << static_cast<int>(c.bytes[0]);
    Redirected one;  // byte by byte gives the same count
    for (const char b : std::string(c.start - 1, 'x') + c.bytes) {
      one.channel.write_byte(static_cast<unsigned char>(b));
    }
    EXPECT_EQ(one.channel.column(), c.column);
  }
}

TEST(StreamChannelTest, FitRuleAndTabToUseTheCountWithWidth80) {
  Redirected r;
  // 24 spaces lead to column 25 and 56 letters fill columns 25 to 80. The b no longer fits, so a
  // line end comes before it.
  tab_to(r.channel, 25);
  put_text(r.channel, Text(std::string(56, 'a')));
  EXPECT_EQ(r.channel.column(), 81);  // no wrap: the count goes past 80
  put_text(r.channel, Text("b"));
  EXPECT_EQ(r.channel.column(), 2);
  EXPECT_EQ(r.flushed(), std::string(24, ' ') + std::string(56, 'a') + "\r\nb");

  struct Case {
    int column;
    int n;
    std::string bytes;
  };
  // A target past the width is reduced by it (85 becomes 5, 81 becomes 1) and one below 1 counts
  // as 1. When the column is already past the target, a line end comes first, then the spaces from
  // column 1.
  const Case cases[] = {
      {1, 0, ""},
      {10, 0, "\r\n"},
      {10, -5, "\r\n"},
      {1, -5, ""},
      {1, 81, ""},
      {10, 81, "\r\n"},
      {1, 85, "    "},
      {10, 85, "\r\n    "},
      {23, 25, "  "},
      {25, 25, ""},
      {26, 25, "\r\n" + std::string(24, ' ')},
  };
  for (const Case& c : cases) {
    Redirected t;
    t.channel.write_bytes(std::string(c.column - 1, 'x'));
    tab_to(t.channel, c.n);
    EXPECT_EQ(t.flushed(), std::string(c.column - 1, 'x') + c.bytes)
        << "tab_to(" << c.n << ") at " << c.column;
  }
}

TEST(OutputBufferTest, WritesInBlocks) {
  FakeTerminal terminal(false, false);
  OutputBuffer buffer(terminal, Terminal::kStandardOutput);
  StreamChannel channel(buffer);
  const Text line(std::string(77, 'x'));
  for (int i = 0; i < 10000; ++i) put_line(channel, line);
  // Each line is 77 bytes and CR LF, so 10000 lines make 790000 bytes: 12 blocks of 65536 and 3568
  // bytes left for the flush.
  EXPECT_LE(terminal.writes(), 13);
  buffer.flush();
  EXPECT_EQ(terminal.output().size(), 790000u);
}

}  // namespace
}  // namespace vx
