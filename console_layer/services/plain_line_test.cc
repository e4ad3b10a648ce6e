// A plain line in one statement: what each channel writes matches the statements that made the
// line, a failure met on the way names the statement whose bytes met it, and the step is
// refused, with nothing written, wherever it could differ from the statements.
#include "console_layer/face/plain_line.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstddef>
#include <iterator>
#include <random>
#include <span>
#include <string>
#include <vector>

#include "console_layer/console/console.h"
#include "console_layer/console/console_output.h"
#include "console_layer/files/file_channels.h"
#include "console_layer/services/services.h"
#include "console_layer/text/digit_field.h"
#include "testing/fake_terminal.h"
#include "testing/file_test_fixture.h"
#include "testing/test_util.h"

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

TEST(PlainLine, RecordsTheBytesOfItsStatementsWhileTheyStayPlain) {
  MemoryChannel m;
  call_line(OnChannel{m}, "THE EXAMPLE BOARD");
  PlainLine line;
  call_line(line, "THE EXAMPLE BOARD");
  EXPECT_TRUE(line.plain());
  EXPECT_EQ(std::string(line.bytes()) + "\r\n", m.bytes());

  struct Case {
    const char* what;
    void (*statements)(PlainLine&);
  };
  const Case cases[] = {
      {"back",
       [](PlainLine& l) {
         l.put_text(Text("abc"));
         l.tab_to(2);  // back: a new line on a channel
         l.put_line(Text(""));
       }},
      {"80 bytes", [](PlainLine& l) { l.put_line(Text(std::string(80, 'x'))); }},
      {"TAB", [](PlainLine& l) { l.put_line(Text("a\tb")); }},
      {"no line end", [](PlainLine& l) { l.put_text(Text("abc")); }},
      {"after the end",
       [](PlainLine& l) {
         l.put_line(Text("abc"));
         l.put_text(Text("d"));
       }},
      {"two line ends",
       [](PlainLine& l) {
         l.put_line(Text("abc"));
         l.put_line(Text("d"));
       }},
      {"column 81",  // column 1 on a channel of 80, column 81 on a file
       [](PlainLine& l) {
         l.tab_to(81);
         l.put_line(Text(""));
       }},
      {"column 300",  // column 60 on a channel of 80, column 45 on a file
       [](PlainLine& l) {
         l.tab_to(300);
         l.put_line(Text(""));
       }},
  };
  for (const Case& c : cases) {
    PlainLine l;
    c.statements(l);
    EXPECT_FALSE(l.plain()) << c.what;
  }
  PlainLine longest;
  longest.put_line(Text(std::string(79, '\xC4')));
  EXPECT_TRUE(longest.plain());

  // A move to a far column keeps no blanks for it: the line cannot be plain, and on a channel
  // the move is made by its column.
  PlainLine far;
  far.put_text(Text("ab"));
  far.tab_to(1 << 24);
  far.put_line(Text("c"));
  EXPECT_FALSE(far.plain());
  EXPECT_EQ(far.bytes(), "abc");
}

// Every byte of a line is looked at, wherever it stands and whatever statement wrote it: a
// byte below 0x20 at any place of a line of any length up to 79 keeps it from being plain,
// and the bytes from 0x20 up never do. The line is cut into an item, a column move and a
// digit-field line whose format carries the rest.
TEST(PlainLine, AByteBelowBlankAnywhereInTheLineKeepsItFromBeingPlain) {
  const unsigned char kBelow[] = {0x00, 0x08, 0x09, 0x0A, 0x0D, 0x1A, 0x1F};
  const unsigned char kPlain[] = {0x20, 0x7E, 0x7F, 0x80, 0xA0, 0xE0, 0xFF};
  const float none[] = {0.0f};
  for (std::size_t length = 1; length <= PlainLine::kMaxSize; ++length) {
    const std::size_t cut = length / 3, moved_to = cut + length / 5;  // the item, the move
    for (std::size_t at = 0; at < length; ++at) {
      if (at >= cut && at < moved_to) continue;  // the column move's blanks
      for (const bool below : {true, false}) {
        const unsigned char byte = below ? kBelow[(length + at) % 7] : kPlain[(length + at) % 7];
        std::string bytes(length, 'x');
        bytes[at] = static_cast<char>(byte);
        PlainLine line;
        line.put_text(Text(bytes.substr(0, cut)));
        line.tab_to(static_cast<int>(moved_to) + 1);
        line.put_using_line(Text(bytes.substr(moved_to)), none);  // a format without a field
        std::string direct = bytes;
        std::fill(direct.begin() + static_cast<std::ptrdiff_t>(cut),
                  direct.begin() + static_cast<std::ptrdiff_t>(moved_to), ' ');
        ASSERT_EQ(line.bytes(), direct) << length << " " << at;
        ASSERT_EQ(line.plain(), !below) << length << " " << at << " " << int{byte};
      }
    }
  }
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

// More statements and bytes than a line holds in place: the recording grows and keeps them.
TEST(PlainLine, ALineOfManyStatementsOrBytesKeepsThemAll) {
  PlainLine many;
  MemoryChannel direct(80);
  for (unsigned k = 0; k < 40; ++k) {
    many.put_text(Text("x"), CallSite(k));
    put_text(direct, Text("x"));
  }
  many.put_line(Text(std::string(200, 'y')), CallSite(40));
  put_line(direct, Text(std::string(200, 'y')));
  EXPECT_FALSE(many.plain());  // 240 bytes
  ASSERT_EQ(many.statements(), 41);
  MemoryChannel replayed(80);
  for (int k = 0; k < many.statements(); ++k) {
    EXPECT_EQ(many.statement_line(k), static_cast<unsigned>(k));
    many.write_statement(replayed, k);
  }
  EXPECT_EQ(replayed.bytes(), direct.bytes());
}

// A channel without a step of its own takes the line by its statements, and only where the
// statements would write the line's bytes: at column 1 of 80 columns or more.
TEST(PlainLine, TheDefaultStepTakesTheLineOnlyAtColumnOneOfEightyColumnsOrMore) {
  PlainLine line;
  call_line(line, "THE EXAMPLE BOARD");
  for (const int width : {1, 40, 79, 80, 81, OutputChannel::kNoLimit}) {
    for (const bool at_start : {true, false}) {
      MemoryChannel recorded(width), direct(width);
      if (!at_start) put_text(recorded, Text("x"));
      const std::string before = recorded.bytes();
      const bool taken = line.write_on(recorded);
      EXPECT_EQ(taken, at_start && width >= 80) << width << " " << at_start;
      if (!taken) {
        EXPECT_EQ(recorded.bytes(), before) << width;
        continue;
      }
      call_line(OnChannel{direct}, "THE EXAMPLE BOARD");
      EXPECT_EQ(recorded.bytes(), direct.bytes()) << width;
    }
  }
}

TEST(PlainLine, StreamAndGridTakeTheLineAsItsStatementsWouldAndOnlyAtColumnOne) {
  PlainLine line;
  call_line(line, "THE EXAMPLE BOARD");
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

// Redirected output gathers its bytes in blocks of 64 KiB: a plain line that ends short of a
// block's end, just at it or past it gives the same bytes as its statements, and so does one
// whose padded bytes just fit or just miss the rest of the block.
TEST(PlainLine, RedirectedOutputTakesLinesAtTheEndOfItsBlockAsTheStatementsWould) {
  PlainLine line;
  call_line(line, "THE EXAMPLE BOARD");
  const std::size_t size = std::max(line.bytes().size(), PlainLine::kPadded) + 2;
  for (std::size_t room = 0; room <= size + 2; ++room) {  // left in the block before the line
    FakeTerminal terminals[2] = {{false, false}, {false, false}};
    std::string outputs[2];
    for (int way = 0; way < 2; ++way) {
      OutputBuffer buffer{terminals[way], Terminal::kStandardOutput};
      StreamChannel channel{buffer};
      channel.write_bytes(std::string(OutputBuffer::kBlock - room - 2, 'f'));
      channel.write_line_end();
      if (way == 0) {
        ASSERT_TRUE(line.write_on(channel));
      } else {
        call_line(OnChannel{channel}, "THE EXAMPLE BOARD");
      }
      channel.write_bytes("after");
      buffer.flush();
      outputs[way] = terminals[way].output();
    }
    ASSERT_EQ(outputs[0], outputs[1]) << room;
  }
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
          PlainLine line;
          call_line(line, bbs);
          if (way == 0) {
            const SiteScope scope(CallSite(line.statement_line(0)));  // as the service opens it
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
// never later at the next statement. With its room reserved the file writes its first block
// later, and a refused reserve writes it when it is full.
TEST_F(FileLayerTest, AFullDiskIsMetAtTheStatementThatFillsTheBuffer) {
  PosixFileSystem host;
  for (int first_and_reserve = 0; first_and_reserve < 42; ++first_and_reserve) {
    // The line before, CR LF included.
    const std::size_t first = 420 + static_cast<std::size_t>(first_and_reserve / 2);
    const bool reserve_refused = first_and_reserve % 2 == 1;
    unsigned lines[2] = {0, 0};
    for (int way = 0; way < 2; ++way) {
      FaultyFileSystem disk(host);
      disk.fail(FaultyCall::kWrite, ENOSPC);
      if (reserve_refused) disk.fail(FaultyCall::kReserve, ENOSPC);
      const int handle = disk.open_for_writing("full" + std::to_string(way) + ".txt");
      ASSERT_GE(handle, 0);
      DiskFileChannel file(disk, handle, false);
      try {
        OnStatements{file}.put_text(Text(std::string(first - 2, 'x')), CallSite(1));
        file.write_line_end();
        if (way == 0) {
          PlainLine line;
          call_line(line, "X");
          const SiteScope scope(CallSite(line.statement_line(0)));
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
    EXPECT_EQ(lines[0], lines[1]) << first << " " << reserve_refused;
    if (first + 79 >= 512) {  // the call line fills it
      EXPECT_NE(lines[0], 2u) << first << " " << reserve_refused;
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
          PlainLine line;
          call_line(line, "X");
          const SiteScope scope(CallSite(line.statement_line(0)));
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

// The services write every recorded line, plain or not, at column 1 or not, as its
// statements would; the file number is checked under the first statement's line.
TEST_F(FileLayerTest, TheServicesWriteEveryRecordedLineAsItsStatements) {
  install_open_files(&table());
  table().open_for_output("plain.txt", 1);
  PlainLine open;
  open.put_text(Text("abc"));
  put_recorded_line(open);
  put_recorded_line(open, 1);
  put_line("");
  put_line("", 1);
  PlainLine line;
  call_line(line, "X");
  put_recorded_line(line);
  put_recorded_line(line, 1);
  put_text("x", 1);
  put_recorded_line(line, 1);  // not at column 1
  PlainLine at_line;
  at_line.put_line(Text("y"), CallSite(77));
  try {
    put_recorded_line(at_line, 2);
    ADD_FAILURE() << "no failure";
  } catch (const Failure& f) {
    EXPECT_EQ(f.number(), failure::kBadFileNameOrNumber);
    EXPECT_EQ(f.call_line(), 77u);
  }
  PlainLine none;
  put_recorded_line(none, 2);  // no statement: nothing to check
  table().close_all();
  install_open_files(nullptr);

  MemoryChannel screen(80), file;
  for (MemoryChannel* m : {&screen, &file}) {
    put_line(*m, Text("abc"));
    call_line(OnChannel{*m}, "X");
  }
  put_text(file, Text("x"));
  call_line(OnChannel{file}, "X");
  EXPECT_EQ(console_.screen.bytes(), screen.bytes());
  EXPECT_EQ(read_file("plain.txt"), file.bytes());
}

// One statement of a random line, written on a destination of the statements' names.
struct RandomStatement {
  int kind;  // 0 put_text, 1 put_line, 2 tab_to, 3 put_using_line
  std::string text;
  int column;
  float values[2];
  int value_count;
  unsigned line;

  template <typename To>
  void write_on(To&& to) const {
    const CallSite site(line);
    switch (kind) {
      case 0:
        to.put_text(Text(text), site);
        return;
      case 1:
        to.put_line(Text(text), site);
        return;
      case 2:
        to.tab_to(column, site);
        return;
      default:
        to.put_using_line(Text(text), std::span<const float>(values, value_count), site);
    }
  }
};

// The output services on the screen or on one file number, under the statements' names.
struct Services {
  int file_number;  // 0 for the screen
  void put_text(const Text& t, CallSite site) const {
    file_number == 0 ? vx::put_text(t, site) : vx::put_text(t, file_number, site);
  }
  void put_line(const Text& t, CallSite site) const {
    file_number == 0 ? vx::put_line(t, site) : vx::put_line(t, file_number, site);
  }
  void tab_to(int n, CallSite site) const {
    file_number == 0 ? vx::tab_to(n, site) : vx::tab_to(n, file_number, site);
  }
  void put_using_line(const Text& f, std::span<const float> v, CallSite site) const {
    file_number == 0 ? vx::put_using_line(f, v, site) : vx::put_using_line(file_number, f, v, site);
  }
};

std::vector<RandomStatement> random_line(std::mt19937& random) {
  const auto pick = [&random](auto const& options) {
    return options[random() % std::size(options)];
  };
  static constexpr std::size_t kLengths[] = {0, 1, 2, 8, 17, 40, 56, 57, 79, 80, 120, 300};
  static constexpr int kColumns[] = {-1, 0, 1, 2, 25, 57, 72, 79, 80, 81, 100, 255, 256, 300};
  static const std::string kFormats[] = {"###.##", "x ## y", "##", "#######.##"};
  const std::string plain = "abcdefghij XYZ\xC4\xB3";
  const std::string any = plain + std::string("\t\n\r\x1A\x08\0", 6);
  std::vector<RandomStatement> line;
  const int count = 1 + static_cast<int>(random() % 6);
  for (int k = 0; k < count; ++k) {
    RandomStatement s{};
    s.kind = static_cast<int>(random() % 4);
    if (k + 1 == count && random() % 3 != 0) s.kind = 1 + 2 * static_cast<int>(random() % 2);
    s.line = 100 + static_cast<unsigned>(k);
    const std::string& alphabet = random() % 4 == 0 ? any : plain;
    if (s.kind == 3) {
      s.text = pick(kFormats);
      s.value_count = 1 + static_cast<int>(random() % 2);
      for (float& v : s.values) v = static_cast<float>(random() % 200000) / 100.0f - 500.0f;
    } else {
      const std::size_t length = pick(kLengths) / (s.kind == 0 && random() % 2 ? 4 : 1);
      for (std::size_t i = 0; i < length; ++i) s.text.push_back(pick(alphabet));
    }
    s.column = pick(kColumns);
    line.push_back(s);
  }
  return line;
}

// Random lines, plain or not, from wherever the one before left the column: the screen and a
// disk file get from the recorded line what they get from its statements.
TEST_F(FileLayerTest, RecordedLinesWriteWhatTheirStatementsWrite) {
  install_open_files(&table());
  table().open_for_output("direct.txt", 1);
  table().open_for_output("recorded.txt", 2);
  MemoryConsole direct_screen;
  std::mt19937 random(19);
  int plain_lines = 0;
  for (int round = 0; round < 3000; ++round) {
    const std::vector<RandomStatement> statements = random_line(random);
    install_console_services(&direct_screen);
    for (const RandomStatement& s : statements) s.write_on(Services{0});
    for (const RandomStatement& s : statements) s.write_on(Services{1});
    install_console_services(&console_);
    PlainLine line;
    for (const RandomStatement& s : statements) s.write_on(line);
    plain_lines += line.plain();
    put_recorded_line(line);
    put_recorded_line(line, 2);
    ASSERT_EQ(console_.screen.bytes(), direct_screen.screen.bytes()) << round;
    ASSERT_EQ(console_.screen.column(), direct_screen.screen.column()) << round;
  }
  table().close_all();
  install_open_files(nullptr);
  EXPECT_EQ(read_file("recorded.txt"), read_file("direct.txt"));
  EXPECT_GT(plain_lines, 300);
}

}  // namespace
}  // namespace vx
