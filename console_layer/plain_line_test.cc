// A plain line in one statement: what each channel writes matches the statements that made the
// line, and the step is refused, with nothing written, wherever it could differ from them.
#include <gtest/gtest.h>

#include <string>

#include "console_layer/console.h"
#include "console_layer/console_output.h"
#include "console_layer/file_channels.h"
#include "console_layer/file_test_fixture.h"
#include "console_layer/host/fake_terminal.h"
#include "console_layer/services.h"
#include "test_util.h"

namespace vx {
namespace {

// The statements of a call line: items and column moves, then the line end.
void write_by_statements(OutputChannel& c, const std::string& name) {
  put_text(c, "04-15-91");
  put_text(c, "  ");
  tab_to(c, 25);
  put_text(c, Text(name));
  tab_to(c, 72);
  put_line(c, "  1.65");
}

std::string composed(const std::string& name) {
  MemoryChannel m;
  write_by_statements(m, name);
  return m.bytes().substr(0, m.bytes().size() - 2);
}

TEST(PlainLine, StreamAndGridTakeTheLineAsItsStatementsWouldAndOnlyAtColumnOne) {
  const std::string line = composed("THE EXAMPLE BOARD");
  ASSERT_EQ(line.size(), 77u);

  FakeTerminal terminal{false, false};
  OutputBuffer plain_buffer{terminal, Terminal::kStandardOutput};
  StreamChannel plain{plain_buffer};
  FakeTerminal other_terminal{false, false};
  OutputBuffer statement_buffer{other_terminal, Terminal::kStandardOutput};
  StreamChannel statements{statement_buffer};
  Screen plain_screen, statement_screen;
  GridChannel plain_grid{plain_screen}, statement_grid{statement_screen};

  for (int round = 0; round < 30; ++round) {  // the grid scrolls on the way
    EXPECT_TRUE(plain.put_plain_line(line));
    EXPECT_TRUE(plain_grid.put_plain_line(line));
    write_by_statements(statements, "THE EXAMPLE BOARD");
    write_by_statements(statement_grid, "THE EXAMPLE BOARD");
  }
  put_text(plain, "x");
  put_text(plain_grid, "x");
  EXPECT_FALSE(plain.put_plain_line(line));
  EXPECT_FALSE(plain_grid.put_plain_line(line));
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

// On a disk file the line goes in one step only while it and its CR LF leave room in the
// buffer, so that no write, and no failure, can come of the step; the refused lines go by
// their statements, and the file is the same.
TEST_F(FileLayerTest, DiskFileTakesPlainLinesThatLeaveRoomInTheBuffer) {
  install_open_files(&table());
  table().open_for_output("plain.txt", 1);
  std::string expected;
  int waiting = 0;
  for (int k = 0; k < 40; ++k) {
    const std::string name(static_cast<std::size_t>(k % 30), static_cast<char>('A' + k % 26));
    const std::string line = composed(name);
    const bool room = static_cast<int>(line.size()) + 2 < 512 - waiting;
    EXPECT_EQ(put_plain_line(line, 1), room) << k;
    if (!room) write_by_statements(table().output_channel(1), name);
    expected += line + "\r\n";
    waiting = static_cast<int>(expected.size() % 512);
  }
  // Not at column 1: refused, nothing written.
  put_text("x", 1);
  EXPECT_FALSE(put_plain_line("abc", 1));
  expected += "x";
  table().close_all();
  install_open_files(nullptr);
  EXPECT_EQ(read_file("plain.txt"), expected);
}

TEST_F(FileLayerTest, CharacterDevicesAreNeverTakenInOneStep) {
  PosixFileSystem host;
  const int handle = host.open_for_writing("/dev/null");
  ASSERT_GE(handle, 0);
  DiskFileChannel device(host, handle, true);
  EXPECT_FALSE(device.put_plain_line("abc"));
  device.close();
}

TEST_F(FileLayerTest, OnlyPlainLinesAreTaken) {
  install_open_files(&table());
  table().open_for_output("plain.txt", 1);
  for (const std::string& bytes :
       {std::string(80, 'x'), std::string("a\tb"), std::string("a\x1A" "b"),
        std::string("\x1F")}) {
    EXPECT_FALSE(put_plain_line(bytes)) << bytes;
    EXPECT_FALSE(put_plain_line(bytes, 1)) << bytes;
  }
  EXPECT_EQ(console_.screen.bytes(), "");
  EXPECT_TRUE(put_plain_line(std::string(79, '\xC4')));
  EXPECT_TRUE(put_plain_line(""));
  EXPECT_EQ(console_.screen.bytes(), std::string(79, '\xC4') + "\r\n\r\n");
  // The file-number check of every statement.
  EXPECT_FAILURE(put_plain_line("abc", 2), failure::kBadFileNameOrNumber);
  table().close_all();
  install_open_files(nullptr);
  EXPECT_EQ(read_file("plain.txt"), "");
}

}  // namespace
}  // namespace vx
