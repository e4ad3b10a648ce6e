#include "console_layer/console/cell_drawing.h"

#include <gtest/gtest.h>

#include <string>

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

TEST(CellDrawingTest, AttributeSequences) {
  EXPECT_EQ(attribute_sequence(0x07), "\x1b[0m");
  EXPECT_EQ(attribute_sequence(0x1F), "\x1b[0;37;44;1m");  // bright white on blue
  EXPECT_EQ(attribute_sequence(0x70), "\x1b[0;30;47m");
  EXPECT_EQ(attribute_sequence(0x84), "\x1b[0;31;40;5m");
}

}  // namespace
}  // namespace vx
