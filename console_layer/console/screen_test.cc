/*
 * Drives a Screen with bytes and cursor moves, then checks its cells, cursor, kept lines and
 * counters. Each test builds its own screens, so no state passes from one test to the next. Bytes
 * mostly go in one at a time through write_byte, and lines are read back as strings. The quicker
 * paths are checked by comparison: two screens get the same bytes, write_bytes against write_byte
 * and write_plain_bytes against write_bytes, and must end up alike.
 */
#include "console_layer/console/screen.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <string_view>

namespace vx {
namespace {

// Goes through write_byte and not write_bytes, so that its result can serve as the reference when
// write_bytes is tested.
void write(Screen& screen, std::string_view bytes) {
  for (const char c : bytes) screen.write_byte(static_cast<unsigned char>(c));
}

// The bytes of a line from `first` to `last`, columns 1-based.
std::string text_at(const Screen& screen, int row, int first = 1, int last = Screen::kColumns) {
  std::string s;
  // Both ends are included, and the columns must lie in 1 to 80, as cell() indexes the line
  // without a check.
  for (int column = first; column <= last; ++column) {
    s.push_back(static_cast<char>(screen.cell(row, column).byte));
  }
  return s;
}

// n must not be negative: the cast would turn it into a huge length.
std::string blanks(int n) { return std::string(static_cast<std::size_t>(n), ' '); }

TEST(Screen, StartsBlankAtHome) {
  const Screen screen;
  EXPECT_EQ(screen.row(), 1);
  EXPECT_EQ(screen.column(), 1);
  for (int row = 1; row <= Screen::kRows; ++row) {
    for (int column = 1; column <= Screen::kColumns; ++column) {
      // The parentheses around the Cell keep the macro from taking the comma inside the braces as
      // one between its arguments.
      ASSERT_EQ(screen.cell(row, column), (Cell{0x20, 0x07}));
    }
  }
}

TEST(Screen, CharactersFillTheLineThenWaitToWrap) {
  Screen screen;
  write(screen, std::string(80, 'x'));
  EXPECT_EQ(screen.row(), 1);
  EXPECT_EQ(screen.column(), Screen::kPendingWrap);
  // A line end from the pending wrap leaves no empty line.
  screen.new_line();
  EXPECT_EQ(screen.row(), 2);
  EXPECT_EQ(screen.column(), 1);

  write(screen, std::string(81, 'y'));
  EXPECT_EQ(text_at(screen, 2), std::string(80, 'y'));
  EXPECT_EQ(text_at(screen, 3, 1, 2), "y ");
  EXPECT_EQ(screen.row(), 3);
  EXPECT_EQ(screen.column(), 2);
}

TEST(Screen, BytesWithoutAnActionShowTheirGlyph) {
  Screen screen;
  // A list of characters, as a string literal would end at the leading 0x00. The last two are
  // character literals because 0x80 and 0xFF as plain integers do not fit a signed char, and a
  // braced list refuses to narrow them.
  const std::string bytes = {0x00, 0x01, 0x06, 0x08, 0x0E, 0x1B, 0x7F, '\x80', '\xFF'};
  write(screen, bytes);
  EXPECT_EQ(text_at(screen, 1, 1, 9), bytes);
  EXPECT_EQ(screen.column(), 10);
  EXPECT_EQ(screen.cell(1, 1).attribute, 0x07);
}

TEST(Screen, TabWritesBlanksToTheNextStop) {
  struct Case {
    int from_column;
    int to_column;
  };
  // A stop is a column where (column - 1) % 8 is 0. From 8 a single blank reaches 9; from 73 eight
  // blanks reach 81, which is also a stop, so the tab ends at the pending wrap and does not go on
  // to the next line.
  for (const Case c : {Case{1, 9}, Case{9, 17}, Case{8, 9}, Case{73, 81}, Case{80, 81}}) {
    Screen screen;
    write(screen, std::string(static_cast<std::size_t>(c.from_column - 1), 'a'));
    screen.write_byte(0x09);
    EXPECT_EQ(screen.row(), 1) << "from " << c.from_column;
    EXPECT_EQ(screen.column(), c.to_column) << "from " << c.from_column;
  }
  // At the pending wrap the blanks wrap like characters: eight of them on the next line.
  Screen screen;
  write(screen, std::string(80, 'a'));
  screen.write_byte(0x09);
  EXPECT_EQ(screen.row(), 2);
  EXPECT_EQ(screen.column(), 9);
}

TEST(Screen, NewLineOnLine24ScrollsTheTextViewOnly) {
  Screen screen;
  for (int row = 1; row <= 24; ++row) {
    screen.set_cursor(row, 1);
    write(screen, "line" + std::to_string(row));
  }
  screen.set_key_labels(true);
  const std::string labels = text_at(screen, 25);
  screen.set_cursor(24, 1);
  write(screen, "\r");
  EXPECT_EQ(screen.row(), 24);
  EXPECT_EQ(screen.column(), 1);
  EXPECT_EQ(text_at(screen, 1, 1, 6), "line2 ");
  EXPECT_EQ(text_at(screen, 23, 1, 6), "line24");
  EXPECT_EQ(text_at(screen, 24), blanks(80));
  EXPECT_EQ(text_at(screen, 25), labels);
  EXPECT_EQ(screen.scrolls(), 1u);
}

TEST(Screen, ManyScrollsKeepTheLinesInOrder) {
  Screen screen;
  screen.set_cursor(25, 1);
  screen.write_byte('L');
  screen.set_cursor(1, 1);
  for (int n = 1; n <= 60; ++n)
    write(screen, std::string("n").append(std::to_string(n)).append("\r"));
  // From line 24 on every line end scrolls: 37 times, leaving n38 to n60 above a blank line.
  EXPECT_EQ(screen.scrolls(), 37u);
  for (int row = 1; row <= 23; ++row) {
    EXPECT_EQ(text_at(screen, row, 1, 4),
              std::string("n").append(std::to_string(row + 37)).append(" "))
        << row;
  }
  EXPECT_EQ(text_at(screen, 24), blanks(80));
  EXPECT_EQ(text_at(screen, 25, 1, 2), "L ");
  // The lines that left the top, in order, as they were when they left.
  for (std::uint64_t s = 0; s < 37; ++s) {
    const Screen::KeptLine* kept = screen.scrolled_line(s);
    ASSERT_NE(kept, nullptr);
    const std::string want = "n" + std::to_string(s + 1);
    EXPECT_EQ(std::string(kept->begin(), kept->end()),
              want + blanks(80 - static_cast<int>(want.size())));
  }
  // Scrolls are numbered from 0, so after 37 of them the last is 36, and 37 has not happened yet.
  EXPECT_EQ(screen.scrolled_line(37), nullptr);
  EXPECT_FALSE(screen.line_blank(25));
  EXPECT_TRUE(screen.line_blank(24));
  screen.clear();
  EXPECT_EQ(screen.clears(), 1u);
  for (int row = 1; row <= 24; ++row) ASSERT_EQ(text_at(screen, row), blanks(80)) << row;
}

TEST(Screen, KeepsTheLastLinesThatScrolledOff) {
  Screen screen;
  const std::uint64_t n = Screen::kKeptLines + 100;
  for (std::uint64_t i = 0; i < n + 23; ++i) {
    write(screen, std::to_string(i));
    screen.new_line();
  }
  ASSERT_EQ(screen.scrolls(), n);
  // With n = 32868, scroll 99 lies 32769 back, one more than the ring holds; its place, 99, was
  // taken by scroll 32867. Scroll 100 lies exactly 32768 back and is the oldest one still kept.
  EXPECT_EQ(screen.scrolled_line(99), nullptr);  // overwritten by later ones
  const Screen::KeptLine* oldest = screen.scrolled_line(100);
  ASSERT_NE(oldest, nullptr);
  EXPECT_EQ(std::string(oldest->begin(), oldest->begin() + 4), "100 ");
  const Screen::KeptLine* newest = screen.scrolled_line(n - 1);
  ASSERT_NE(newest, nullptr);
  EXPECT_EQ(std::string(newest->begin(), newest->begin() + 6), std::to_string(n - 1) + " ");
}

TEST(Screen, Line25CountsAsLine24) {
  Screen screen;
  screen.set_cursor(2, 1);
  write(screen, "keep");
  screen.set_cursor(25, 5);
  screen.write_byte('z');
  EXPECT_EQ(screen.cell(25, 5).byte, 'z');
  screen.write_byte('\n');
  EXPECT_EQ(screen.row(), 24);
  EXPECT_EQ(screen.column(), 1);
  EXPECT_EQ(text_at(screen, 1, 1, 4), "keep");  // scrolled up from line 2
  EXPECT_EQ(screen.cell(25, 5).byte, 'z');
}

TEST(Screen, CursorControlCodes) {
  struct Case {
    int row, column;
    unsigned char code;
    int to_row, to_column;
  };
  const Case cases[] = {
      {5, 10, 0x1C, 5, 11},   {5, 80, 0x1C, 6, 1},    {5, 81, 0x1C, 6, 1},  {24, 80, 0x1C, 24, 80},
      {25, 80, 0x1C, 25, 80}, {25, 3, 0x1C, 25, 4},   {5, 10, 0x1D, 5, 9},  {5, 1, 0x1D, 4, 80},
      {5, 81, 0x1D, 5, 79},   {1, 1, 0x1D, 1, 1},     {25, 1, 0x1D, 25, 1}, {5, 10, 0x1E, 4, 10},
      {1, 10, 0x1E, 1, 10},   {25, 10, 0x1E, 25, 10}, {5, 10, 0x1F, 6, 10}, {24, 10, 0x1F, 24, 10},
      {25, 10, 0x1F, 25, 10}, {9, 40, 0x0B, 1, 1},    {9, 40, 0x0A, 10, 1}, {9, 40, 0x0D, 10, 1},
  };
  for (const Case& c : cases) {
    Screen screen;
    screen.set_cursor(c.row, c.column);
    screen.write_byte(c.code);
    // The braces turn the code into an int, so that a failure prints its number and not a raw
    // control character.
    EXPECT_EQ(screen.row(), c.to_row) << int{c.code} << " at " << c.row << "," << c.column;
    EXPECT_EQ(screen.column(), c.to_column) << int{c.code} << " at " << c.row << "," << c.column;
  }
}

TEST(Screen, CursorMovesNeverScrollNorWrite) {
  Screen screen;
  screen.set_cursor(24, 80);
  // Both codes meet the bottom right corner of the text view, where a new line would scroll; they
  // must leave the cursor where it is.
  write(screen, "\x1C\x1F");
  EXPECT_EQ(screen.scrolls(), 0u);
  for (int column = 1; column <= 80; ++column) ASSERT_EQ(screen.cell(24, column).byte, ' ');
}

TEST(Screen, WriteBytesActsAsByteByByte) {
  // Mostly characters with some control codes, over enough bytes to wrap and scroll often.
  std::string bytes;
  // The fixed seed gives the same bytes on each run, so a failure can be repeated. The unsigned
  // arithmetic wraps at 32 bits by definition.
  std::uint32_t seed = 12345;
  for (int i = 0; i < 20000; ++i) {
    seed = seed * 1103515245u + 12345u;
    const unsigned r = (seed >> 16) & 0xFF;
    static constexpr unsigned char kSpecial[] = {0x00, 0x07, 0x08, 0x09, 0x0A, 0x0D,
                                                 0x1B, 0x1C, 0x1D, 0x1E, 0x1F, 0xFF};
    // Values below 0xF0, 240 of 256, become letters; the other 16 pick from the table, so about
    // one byte in sixteen is special.
    bytes.push_back(static_cast<char>(r < 0xF0 ? 'a' + r % 26 : kSpecial[r % 12]));
  }
  // Adds home and clear, which the table lacks. "end" is a separate literal because its "e" is a
  // hex digit and would be read as part of the escape before it.
  bytes += std::string(200, 'z') + "\x0B" + std::string(90, 'y') + "\x0C" + "end";
  Screen one_by_one;
  Screen runs;
  // The cursor carries over from part to part, so runs also begin in the middle of a line.
  // changes() is not compared: write_bytes adds one for a whole run of characters, write_byte one
  // for each.
  for (std::size_t start = 0; start < bytes.size(); start += 1000) {
    const std::string_view part = std::string_view(bytes).substr(start, 1000);
    write(one_by_one, part);
    runs.write_bytes(part);
    ASSERT_EQ(runs.row(), one_by_one.row()) << start;
    ASSERT_EQ(runs.column(), one_by_one.column()) << start;
    for (int row = 1; row <= Screen::kRows; ++row) {
      ASSERT_EQ(text_at(runs, row), text_at(one_by_one, row)) << start << " line " << row;
      ASSERT_TRUE(runs.line(row) == one_by_one.line(row)) << start << " attributes " << row;
    }
  }
  EXPECT_EQ(runs.take_beeps(), one_by_one.take_beeps());
  EXPECT_EQ(runs.scrolls(), one_by_one.scrolls());
}

TEST(Screen, BellBeepsWithoutMovingTheCursor) {
  Screen screen;
  write(screen, "a\x07\x07");
  EXPECT_EQ(screen.column(), 2);
  EXPECT_EQ(screen.cell(1, 2).byte, ' ');
  EXPECT_EQ(screen.take_beeps(), 2);
  // Taking the beeps sets the count back to zero, so a beep is reported once.
  EXPECT_EQ(screen.take_beeps(), 0);
}

TEST(Screen, FormFeedClearsAndKeepsTheLabels) {
  Screen screen;
  write(screen, "hello\r\nworld");
  screen.set_key_labels(true);
  screen.write_byte(0x0C);
  EXPECT_EQ(screen.row(), 1);
  EXPECT_EQ(screen.column(), 1);
  EXPECT_EQ(text_at(screen, 1), blanks(80));
  EXPECT_EQ(text_at(screen, 25),
            "1       2       3       4       5       6       7       8       "
            "9       10      ");
  screen.set_key_labels(false);
  EXPECT_EQ(text_at(screen, 25), blanks(80));
  screen.clear();
  EXPECT_EQ(text_at(screen, 25), blanks(80));
}

TEST(Screen, VerticalTabGoesHomeWithoutClearing) {
  Screen screen;
  write(screen, "abc\rdef\x0Bx");
  // The cursor returns to column 1 and the x replaces just the a; the rest of the line stays.
  EXPECT_EQ(text_at(screen, 1, 1, 3), "xbc");
  EXPECT_EQ(text_at(screen, 2, 1, 3), "def");
}

TEST(Screen, TerminalBytes) {
  Screen screen;
  screen.set_cursor(3, 5);
  for (const char c : std::string_view("ab\tc\x08\nd\re\x07")) {
    screen.write_terminal_byte(static_cast<unsigned char>(c));
  }
  // TAB and BS are glyphs; LF keeps the column; CR goes to column 1.
  EXPECT_EQ(text_at(screen, 3, 5, 9), "ab\tc\x08");
  EXPECT_EQ(text_at(screen, 4, 1, 1), "e");
  EXPECT_EQ(text_at(screen, 4, 10, 10), "d");
  EXPECT_EQ(screen.row(), 4);
  EXPECT_EQ(screen.column(), 2);
  EXPECT_EQ(screen.take_beeps(), 1);

  // A line feed on line 24 scrolls; one at the pending wrap lands on column 80.
  screen.set_cursor(24, 1);
  for (int i = 0; i < 80; ++i) screen.write_terminal_byte('w');
  screen.write_terminal_byte('\n');
  EXPECT_EQ(screen.row(), 24);
  EXPECT_EQ(screen.column(), 80);
  EXPECT_EQ(text_at(screen, 23), std::string(80, 'w'));
  // One scroll and not two: the line feed ends the pending wrap and does not add a line to it.
  EXPECT_EQ(screen.scrolls(), 1u);
}

TEST(Screen, StartUpLeavesLine25) {
  Screen screen;
  screen.set_cursor(24, 1);
  write(screen, "last");
  screen.set_cursor(25, 7);
  screen.start_up();
  EXPECT_EQ(screen.row(), 24);
  EXPECT_EQ(screen.column(), 7);
  EXPECT_EQ(text_at(screen, 23, 1, 4), "last");
  EXPECT_EQ(text_at(screen, 24), blanks(80));

  Screen elsewhere;
  elsewhere.set_cursor(10, 3);
  elsewhere.start_up();
  EXPECT_EQ(elsewhere.row(), 10);
  EXPECT_EQ(elsewhere.scrolls(), 0u);
}

TEST(Screen, ChangesGrowWithCellsAndCursor) {
  Screen screen;
  std::uint64_t last = screen.changes();
  // Tells whether the count grew since the last call and then moves the mark, so it must be called
  // once after each step. It asks for growth, not an amount, as one step can add more than one.
  const auto grew = [&] {
    const bool g = screen.changes() > last;
    last = screen.changes();
    return g;
  };
  screen.write_byte('a');
  EXPECT_TRUE(grew());
  screen.set_cursor(1, 2);  // where it already is
  EXPECT_FALSE(grew());
  screen.write_byte(0x1C);
  EXPECT_TRUE(grew());
  screen.write_byte(0x07);
  // A beep alters no cell and does not move the cursor, so changes() does not show it;
  // take_beeps() does.
  EXPECT_FALSE(grew());
  screen.new_line();
  EXPECT_TRUE(grew());
  screen.set_key_labels(true);
  EXPECT_TRUE(grew());
  screen.write_terminal_byte('x');
  EXPECT_TRUE(grew());
}

TEST(Screen, WriteBytesStopsAtEveryPlaceOfALowByte) {
  // Runs of every length up to a whole line, from every start column, with a glyph below 0x20
  // or a control code at every place of the run: the run's cells are tested and stored in
  // groups of sixteen, so each place of the stop must come out as byte by byte.
  for (const char low : {'\x01', '\x0A'}) {
    // From column 1 a run of up to 80 fits the line; from column 20 there is room for 61, so
    // longer runs also wrap.
    for (int start = 1; start <= 20; start += 19) {
      for (int length = 1; length <= 80; ++length) {
        // at == length puts no low byte in the run at all.
        for (int at = 0; at <= length; ++at) {
          std::string run(static_cast<std::size_t>(length), 'q');
          // The letters repeat every 7 places, which does not divide 16, so a group stored sixteen
          // cells off would show.
          for (int k = 0; k < length; ++k) run[static_cast<std::size_t>(k)] += k % 7;
          if (at < length) run[static_cast<std::size_t>(at)] = low;
          Screen one_by_one;
          Screen runs;
          one_by_one.set_cursor(3, start);
          runs.set_cursor(3, start);
          write(one_by_one, run);
          // Where groups of sixteen are used, a run of 20 from column 1 without a control code
          // takes bytes 0 to 15 and then 4 to 19: the last group overlaps the first and must
          // neither miss a stop nor spoil cells already stored.
          runs.write_bytes(run);
          ASSERT_EQ(runs.row(), one_by_one.row()) << length << " " << at;
          ASSERT_EQ(runs.column(), one_by_one.column()) << length << " " << at;
          for (int row = 1; row <= Screen::kRows; ++row) {
            ASSERT_TRUE(runs.line(row) == one_by_one.line(row)) << length << " " << at;
          }
        }
      }
    }
  }
}

// Plain bytes (none below 0x20) from columns at the line's start, middle and end and the
// pending wrap, in runs that fit the rest of the line, just fill it or go past it: the same
// cells, cursor, changes and scrolls as write_bytes gives.
TEST(Screen, PlainBytesGoWhereWriteBytesPutsThem) {
  // The room left is 81 - start: from column 79 two bytes fit and a third sends the run to
  // write_bytes; at the pending wrap there is no room at all. An empty run must leave even the
  // pending wrap as it is.
  for (const int start : {1, 2, 40, 79, 80, Screen::kPendingWrap}) {
    for (int length = 0; length <= 100; ++length) {
      std::string run;
      // 0xB3 is negative where char is signed, so it shows that bytes above 0x7F are not mistaken
      // for ones below 0x20.
      for (int k = 0; k < length; ++k)
        run.push_back(static_cast<char>(k % 3 == 2 ? 0xB3 : 'A' + k % 26));
      Screen bytes;
      Screen plain;
      bytes.set_cursor(24, start);
      plain.set_cursor(24, start);
      bytes.write_bytes(run);
      plain.write_plain_bytes(run);
      ASSERT_EQ(plain.row(), bytes.row()) << start << " " << length;
      ASSERT_EQ(plain.column(), bytes.column()) << start << " " << length;
      // A run that fits counts as one change on both paths, so here the counts must be equal.
      ASSERT_EQ(plain.changes(), bytes.changes()) << start << " " << length;
      ASSERT_EQ(plain.scrolls(), bytes.scrolls()) << start << " " << length;
      for (int row = 1; row <= Screen::kRows; ++row) {
        ASSERT_TRUE(plain.line(row) == bytes.line(row)) << start << " " << length << " " << row;
      }
    }
  }
}

}  // namespace
}  // namespace vx
