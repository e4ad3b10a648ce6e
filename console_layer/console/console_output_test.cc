#include "console_layer/console/console_output.h"

#include <gtest/gtest.h>

#include <string>

#include "testing/fake_terminal.h"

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

// A terminal that cannot address the cursor gets the transcript's bytes as glyphs; only what
// such a terminal does itself stays a control byte, and no ESC reaches it.
TEST(TranscriptGlyphsTest, BytesBecomeTheirGlyphsButLineEndsTabsAndBeepsStay) {
  struct Case {
    std::string bytes;
    std::string shown;
  };
  const Case cases[] = {
      {"Total\r\n", "Total\r\n"},
      {"\xda\xc4\xbf\xb3\xc0\xd9", "┌─┐│└┘"},
      {"\x1b[2J", "←[2J"},
      {"\x01\x08\x7f\x80\xe1\xff", "☺◘⌂Çß\u00a0"},
      {std::string("a\0b", 3), "a b"},
      {"a\tb\a", "a\tb\a"},
      {"page\x0c", "page\r\n"},  // VT and FF: the transcript goes on in column 1
      {"home\x0b", "home\r\n"},
      {"\x1c\x1d\x1e\x1f", "∟↔▲▼"},
  };
  for (const Case& c : cases) EXPECT_EQ(transcript_glyphs(c.bytes), c.shown) << c.bytes;
}

TEST(TranscriptGlyphsTest, ABufferWithGlyphsWritesEachBlockAsGlyphsAndKnowsAnOpenLine) {
  FakeTerminal terminal(false, true);
  OutputBuffer buffer(terminal, Terminal::kStandardOutput, true);
  EXPECT_FALSE(buffer.line_open());
  // A glyph of three bytes at the end of a block is written whole.
  buffer.append(std::string(OutputBuffer::kBlock - 1, 'x') + "\xc4\xc4");
  buffer.append("Read: ");
  EXPECT_TRUE(buffer.line_open());
  buffer.flush();
  EXPECT_EQ(terminal.output(), std::string(OutputBuffer::kBlock - 1, 'x') + "──Read: ");
  EXPECT_TRUE(buffer.line_open());
  buffer.note_line_ended();
  EXPECT_FALSE(buffer.line_open());
  buffer.append("done\x0c");
  EXPECT_FALSE(buffer.line_open());
}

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
