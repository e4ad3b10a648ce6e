#include "console_layer/console/cell_drawing.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <string>

#include "console_layer/text/cp437.h"

namespace vx {
namespace {

CellLine line_of(const std::string& text, unsigned char attribute = Screen::kAttribute) {
  CellLine line{};
  for (std::size_t c = 0; c < text.size(); ++c) {
    line[c] = Cell{static_cast<unsigned char>(text[c]), attribute};
  }
  return line;
}

// A picture whose cursor stands at row 3, column 1, visible, in the default colours.
TerminalPicture at_row_three() {
  TerminalPicture shown;
  shown.cursor_row = 3;
  shown.cursor_column = 1;
  shown.attribute = Screen::kAttribute;
  return shown;
}

TEST(CellDrawingTest, DrawLineSendsWhatDiffersFromTheRow) {
  struct Case {
    const char* name;
    CellLine want;
    const CellLine* have;  // nullptr: the row is not known
    int columns;
    std::string bytes;
  };
  const CellLine have = line_of("abcdefghij");
  CellLine coloured = have;
  coloured[4].attribute = 0x1F;
  const Case cases[] = {
      {"same row: nothing", have, &have, 80, ""},
      // Changes fewer than five cells from the cursor: the equal cells between are written
      // over; farther, the cursor jumps.
      {"near changes", line_of("aXcdYfghij"), &have, 80, "\x1b[?25laXcdY"},
      {"far changes", line_of("aXcdefghYj"), &have, 80, "\x1b[?25laX\x1b[3;9HY"},
      {"colour change", coloured, &have, 80, "\x1b[?25labcd\x1b[0;37;44;1me"},
      {"change far from the cursor", line_of("abcdefgXij"), &have, 80, "\x1b[?25l\x1b[3;8HX"},
      // Unknown: written whole to its last cell that is not blank, the rest erased.
      {"unknown row", line_of("ab"), nullptr, 80, "\x1b[?25lab\x1b[K"},
      // Past the shown columns nothing is sent.
      {"clipped", line_of("abcdefghiZ"), &have, 9, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TerminalPicture shown = at_row_three();
    std::string out;
    draw_line(out, shown, 3, c.want, c.have, c.columns, c.columns);
    EXPECT_EQ(out, c.bytes);
  }
}

// A kept line on a blank row: its glyphs, its runs of five blanks or more stepped over, its
// trailing blanks dropped; the printable fast path and the byte path agree (the control glyph
// takes the line off the fast path).
TEST(CellDrawingTest, KeptLineOnABlankRowStepsLongBlankRuns) {
  struct Case {
    std::string text;
    std::string bytes;
  };
  const Case cases[] = {
      {"ab    cd     e   ", "ab    cd\x1b[5Ce"},
      {"\x01"
       "b    cd     e",
       "\u263A"
       "b    cd\x1b[5Ce"},
      {"      ", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    Screen::KeptLine bytes;
    bytes.fill(' ');
    for (std::size_t k = 0; k < c.text.size(); ++k)
      bytes[k] = static_cast<unsigned char>(c.text[k]);
    TerminalPicture shown = at_row_three();
    shown.cursor_hidden = true;
    std::string out;
    draw_kept_on_blank_row(out, shown, 3, bytes, 80, 80);
    EXPECT_EQ(out, c.bytes);
  }
}

// The plain rule of a kept line on a blank row: its columns up to the last that is not a
// blank, each run of five blanks or more a step "ESC [ n C", every other byte its glyph.
std::string stepped_line(const Screen::KeptLine& bytes, int columns) {
  int last = columns;
  while (last > 0 && bytes[last - 1] == ' ') --last;
  std::string s;
  for (int k = 0; k < last;) {
    if (bytes[k] == ' ') {
      int end = k;
      while (bytes[end] == ' ') ++end;
      if (end - k >= 5) {
        s += "\x1b[" + std::to_string(end - k) + "C";
      } else {
        s.append(static_cast<std::size_t>(end - k), ' ');
      }
      k = end;
    } else {
      s += cp437_to_utf8(bytes[k]);
      ++k;
    }
  }
  return s;
}

// Lines of words and blank runs of every length that matters (4, 5, 9, 10, long, at the
// start, up to the edge), some holding a byte off the printable path, drawn on terminals of
// every width: as the plain rule, the cursor after the last glyph.
TEST(CellDrawingTest, KeptLinesOnBlankRowsFollowThePlainRule) {
  std::uint32_t seed = 2027;
  const auto next = [&seed](unsigned n) {
    seed = seed * 1103515245u + 12345u;
    return (seed >> 16) % n;
  };
  static constexpr int kRuns[] = {1, 4, 5, 9, 10, 11, 16, 33, 75, 80};
  static constexpr unsigned char kOffPath[] = {0x01, 0x1B, 0x7F, 0xB3, 0xFF};
  for (int i = 0; i < 4000; ++i) {
    Screen::KeptLine bytes;
    bytes.fill(' ');
    int c = 0;
    while (c < Screen::kColumns) {
      if (next(2) == 0) {
        c += kRuns[next(10)];
      } else {
        for (int n = 1 + static_cast<int>(next(12)); n > 0 && c < Screen::kColumns; --n) {
          bytes[static_cast<std::size_t>(c++)] = static_cast<unsigned char>('!' + next(94));
        }
      }
    }
    if (next(8) == 0) bytes[next(Screen::kColumns)] = kOffPath[next(5)];
    const int width = next(3) == 0 ? 1 + static_cast<int>(next(100)) : Screen::kColumns;
    const int columns = std::min(width, Screen::kColumns);
    SCOPED_TRACE(std::string(bytes.begin(), bytes.end()) + " width " + std::to_string(width));
    TerminalPicture shown = at_row_three();
    shown.cursor_hidden = true;
    std::string out;
    draw_kept_on_blank_row(out, shown, 3, bytes, columns, width);
    const std::string want = stepped_line(bytes, columns);
    ASSERT_EQ(out, want);
    int last = columns;
    while (last > 0 && bytes[static_cast<std::size_t>(last - 1)] == ' ') --last;
    if (last > 0) {
      ASSERT_EQ(shown.cursor_column, last < width ? last + 1 : 0);
    }
  }
}

TEST(CellDrawingTest, AttributeSequences) {
  EXPECT_EQ(attribute_sequence(0x07), "\x1b[0m");
  EXPECT_EQ(attribute_sequence(0x1F), "\x1b[0;37;44;1m");  // bright white on blue
  EXPECT_EQ(attribute_sequence(0x70), "\x1b[0;30;47m");
  EXPECT_EQ(attribute_sequence(0x84), "\x1b[0;31;40;5m");
}

}  // namespace
}  // namespace vx
