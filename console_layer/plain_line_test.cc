// A plain line in one statement: what each channel writes matches the statements that made the
// line, a failure met on the way names the statement whose bytes met it, and the step is
// refused, with nothing written, wherever it could differ from the statements.
#include "console_layer/plain_line.h"

#include <gtest/gtest.h>

#include <string>

#include "console_layer/console/console.h"
#include "console_layer/console/console_output.h"
#include "console_layer/files/file_channels.h"
#include "console_layer/services.h"
#include "console_layer/testing/fake_terminal.h"
#include "console_layer/testing/file_test_fixture.h"
#include "console_layer/testing/test_util.h"
#include "console_layer/text/digit_field.h"

namespace vx {
namespace {

const float kCharge[] = {1.65f};

// The statements of a call line, on a channel or recorded as a plain line.
template <typename To>
void call_line(To&& to, const std::string& name) {
  to.put_text(Text("04-15-91"));
  to.put_text(Text("  "));
  to.tab_to(25);
  to.put_text(Text(name));
  to.tab_to(72);
  to.put_using_line(Text("###.##"), kCharge);
}

// The statements on a bare channel, each under its caller's line as the services run them.
struct OnChannel {
  OutputChannel& c;
  void put_text(const Text& t, CallSite site = CallSite()) const {
    const SiteScope scope(site);
    vx::put_text(c, t);
  }
  void tab_to(int n, CallSite site = CallSite()) const {
    const SiteScope scope(site);
    vx::tab_to(c, n);
  }
  void put_using_line(const Text& f, std::span<const float> v, CallSite site = CallSite()) const {
    const SiteScope scope(site);
    vx::put_using_line(c, f, v);
  }
};

// The same with the channel's statement end after each, as the services end them.
struct OnStatements {
  OutputChannel& c;
  void put_text(const Text& t, CallSite site = CallSite()) const {
    const SiteScope scope(site);
    vx::put_text(c, t);
    c.end_statement();
  }
  void tab_to(int n, CallSite site = CallSite()) const {
    const SiteScope scope(site);
    vx::tab_to(c, n);
    c.end_statement();
  }
  void put_using_line(const Text& f, std::span<const float> v, CallSite site = CallSite()) const {
    const SiteScope scope(site);
    vx::put_using_line(c, f, v);
    c.end_statement();
  }
};

PlainLine plain_call_line(const std::string& name) {
  PlainLine line;
  call_line(line, name);
  return line;
}

TEST(PlainLine, RecordsTheBytesOfItsStatementsWhileTheyStayPlain) {
  MemoryChannel m;
  call_line(OnChannel{m}, "THE EXAMPLE BOARD");
  const PlainLine line = plain_call_line("THE EXAMPLE BOARD");
  EXPECT_TRUE(line.plain());
  EXPECT_EQ(std::string(line.bytes()) + "\r\n", m.bytes());

  struct Case {
    const char* what;
    PlainLine line;
  };
  PlainLine back, wide, control, open, after_end, far_tab, farther_tab;
  back.put_text(Text("abc"));
  back.tab_to(2);  // back: a new line on a channel
  back.put_line(Text(""));
  wide.put_line(Text(std::string(80, 'x')));
  control.put_line(Text("a\tb"));
  open.put_text(Text("abc"));
  after_end.put_line(Text("abc"));
  after_end.put_text(Text("d"));
  far_tab.tab_to(81);  // column 1 on a channel of 80, column 81 on a file
  far_tab.put_line(Text(""));
  farther_tab.tab_to(300);  // column 60 on a channel of 80, column 45 on a file
  farther_tab.put_line(Text(""));
  for (const Case& c : {Case{"back", back}, Case{"80 bytes", wide}, Case{"TAB", control},
                        Case{"no line end", open}, Case{"after the end", after_end},
                        Case{"column 81", far_tab}, Case{"column 300", farther_tab}}) {
    EXPECT_FALSE(c.line.plain()) << c.what;
  }
  PlainLine longest;
  longest.put_line(Text(std::string(79, '\xC4')));
  EXPECT_TRUE(longest.plain());
}

TEST(PlainLine, EachByteBelongsToTheStatementThatWroteIt) {
  PlainLine line;
  line.put_text(Text("ab"), CallSite(10));
  line.put_text(Text(""), CallSite(11));  // writes nothing
  line.tab_to(5, CallSite(12));
  line.put_line(Text("xy"), CallSite(13));
  ASSERT_TRUE(line.plain());
  EXPECT_EQ(line.bytes(), "ab  xy");
  const unsigned expected[] = {10, 10, 12, 12, 13, 13, 13, 13};  // the line end is the last's
  for (std::size_t offset = 0; offset < 8; ++offset) {
    EXPECT_EQ(line.line_of(offset), expected[offset]) << offset;
  }
}

TEST(PlainLine, StreamAndGridTakeTheLineAsItsStatementsWouldAndOnlyAtColumnOne) {
  const PlainLine line = plain_call_line("THE EXAMPLE BOARD");
  FakeTerminal terminal{false, false};
  OutputBuffer plain_buffer{terminal, Terminal::kStandardOutput};
  StreamChannel plain{plain_buffer};
  FakeTerminal other_terminal{false, false};
  OutputBuffer statement_buffer{other_terminal, Terminal::kStandardOutput};
  StreamChannel statements{statement_buffer};
  Screen plain_screen, statement_screen;
  GridChannel plain_grid{plain_screen}, statement_grid{statement_screen};

  for (int round = 0; round < 30; ++round) {  // the grid scrolls on the way
    EXPECT_TRUE(line.write_on(plain));
    EXPECT_TRUE(line.write_on(plain_grid));
    call_line(OnChannel{statements}, "THE EXAMPLE BOARD");
    call_line(OnChannel{statement_grid}, "THE EXAMPLE BOARD");
  }
  for (OutputChannel* c : std::initializer_list<OutputChannel*>{&plain, &plain_grid}) {
    put_text(*c, "x");
    EXPECT_FALSE(line.write_on(*c));
  }
  put_text(statements, "x");
  put_text(statement_grid, "x");

  plain_buffer.flush();
  statement_buffer.flush();
  EXPECT_EQ(terminal.output(), other_terminal.output());
  for (int row = 1; row <= Screen::kRows; ++row) {
    for (int column = 1; column <= Screen::kColumns; ++column) {
      ASSERT_EQ(plain_screen.cell(row, column).byte, statement_screen.cell(row, column).byte)
          << row << " " << column;
    }
  }
  EXPECT_EQ(plain_screen.row(), statement_screen.row());
  EXPECT_EQ(plain_screen.column(), statement_screen.column());
}

// Lines of every length from every place in the 512-byte buffer: the file is the same as by
// the statements, and a disk that fills up ends both ways with the same failure, naming the
// same statement, and the same bytes stored.
TEST_F(FileLayerTest, DiskFileTakesPlainLinesAsTheirStatementsWouldEvenWhenTheyFillTheBuffer) {
  PosixFileSystem host;
  for (const std::size_t limit : {std::size_t{1} << 20, std::size_t{512}, std::size_t{1024}}) {
    std::string files[2];
    int numbers[2] = {0, 0};
    unsigned lines[2] = {0, 0};
    for (int way = 0; way < 2; ++way) {
      FaultyFileSystem disk(host);
      disk.limit_writes(limit);
      const std::string name = "way" + std::to_string(way) + ".txt";
      const int handle = disk.open_for_writing(name);
      ASSERT_GE(handle, 0);
      DiskFileChannel file(disk, handle, false);
      try {
        for (int k = 0; k < 40; ++k) {
          const std::string bbs(static_cast<std::size_t>(k % 40), static_cast<char>('A' + k % 26));
          const PlainLine line = plain_call_line(bbs);
          if (way == 0) {
            const SiteScope scope(CallSite(line.first_line()));  // as the service opens it
            ASSERT_TRUE(line.write_on(file)) << k;
          } else {
            call_line(OnChannel{file}, bbs);
          }
        }
        file.close();
      } catch (const Failure& f) {
        numbers[way] = f.number();
        lines[way] = f.call_line();
      }
      files[way] = read_file(name);
    }
    EXPECT_EQ(files[0], files[1]) << limit;
    EXPECT_EQ(numbers[0], numbers[1]) << limit;
    EXPECT_EQ(lines[0], lines[1]) << limit;
    if (limit < 4096) {  // the disk fills while the lines are written
      EXPECT_EQ(numbers[0], failure::kDiskFull);
      EXPECT_NE(lines[0], 0u);
    }
  }
}

// A plain line whose bytes or line end fill the 512-byte buffer, on a disk that is full: the
// write fails at once, naming the statement whose byte filled it, as by the statements, and
// never later at the next statement.
TEST_F(FileLayerTest, AFullDiskIsMetAtTheStatementThatFillsTheBuffer) {
  PosixFileSystem host;
  for (std::size_t first = 420; first <= 440; ++first) {  // the line before, CR LF included
    unsigned lines[2] = {0, 0};
    for (int way = 0; way < 2; ++way) {
      FaultyFileSystem disk(host);
      disk.fail(FaultyCall::kWrite, ENOSPC);
      const int handle = disk.open_for_writing("full" + std::to_string(way) + ".txt");
      ASSERT_GE(handle, 0);
      DiskFileChannel file(disk, handle, false);
      try {
        OnStatements{file}.put_text(Text(std::string(first - 2, 'x')), CallSite(1));
        file.write_line_end();
        if (way == 0) {
          const PlainLine line = plain_call_line("X");
          const SiteScope scope(CallSite(line.first_line()));
          ASSERT_TRUE(line.write_on(file));
        } else {
          call_line(OnStatements{file}, "X");
        }
        OnStatements{file}.put_text(Text("after"), CallSite(2));
        file.close();
      } catch (const Failure& f) {
        EXPECT_EQ(f.number(), failure::kDiskFull);
        lines[way] = f.call_line();
      }
    }
    EXPECT_EQ(lines[0], lines[1]) << first;
    if (first + 79 >= 512) {  // the call line fills it
      EXPECT_NE(lines[0], 2u) << first;
    }
  }
}

// A character device writes at the end of every statement: the plain line makes the same
// writes, and a write that fails names the same statement.
TEST_F(FileLayerTest, CharacterDevicesTakePlainLinesStatementByStatement) {
  PosixFileSystem host;
  for (int successes = 0; successes < 8; ++successes) {
    int numbers[2] = {0, 0};
    unsigned lines[2] = {0, 0};
    for (int way = 0; way < 2; ++way) {
      FaultyFileSystem device(host);
      device.fail(FaultyCall::kWrite, EIO, successes);
      const int handle = device.open_for_writing("/dev/null");
      ASSERT_GE(handle, 0);
      DiskFileChannel channel(device, handle, true);
      try {
        if (way == 0) {
          const PlainLine line = plain_call_line("X");
          const SiteScope scope(CallSite(line.first_line()));
          ASSERT_TRUE(line.write_on(channel));
        } else {
          call_line(OnStatements{channel}, "X");
        }
        channel.close();
      } catch (const Failure& f) {
        numbers[way] = f.number();
        lines[way] = f.call_line();
      }
    }
    EXPECT_EQ(numbers[0], numbers[1]) << successes;
    EXPECT_EQ(lines[0], lines[1]) << successes;
  }
}

TEST_F(FileLayerTest, TheServicesTakeOnlyPlainLinesAtColumnOne) {
  install_open_files(&table());
  table().open_for_output("plain.txt", 1);
  PlainLine open;
  open.put_text(Text("abc"));
  EXPECT_FALSE(put_plain_line(open));
  EXPECT_FALSE(put_plain_line(open, 1));
  EXPECT_EQ(console_.screen.bytes(), "");
  const PlainLine line = plain_call_line("X");
  EXPECT_TRUE(put_plain_line(line));
  EXPECT_TRUE(put_plain_line(line, 1));
  put_text("x", 1);
  EXPECT_FALSE(put_plain_line(line, 1));
  // The file-number check of every statement.
  EXPECT_FAILURE(put_plain_line(line, 2), failure::kBadFileNameOrNumber);
  table().close_all();
  install_open_files(nullptr);
  EXPECT_EQ(console_.screen.bytes(), std::string(line.bytes()) + "\r\n");
  EXPECT_EQ(read_file("plain.txt"), std::string(line.bytes()) + "\r\nx");
}

}  // namespace
}  // namespace vx
