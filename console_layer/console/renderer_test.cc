#include "console_layer/console/renderer.h"

#include <gtest/gtest.h>

#include <string>

namespace vx {
namespace {

constexpr char kErase[] = "\x1b[0m\x1b[H\x1b[2J";

TEST(RendererTest, FirstPassErasesAndDrawsOnlyWhatIsNotBlank) {
  Screen grid;
  grid.write_byte('A');
  grid.write_byte(0xC4);  // a box-drawing line
  TerminalPicture shown;
  EXPECT_EQ(render(shown, grid, {25, 80}), std::string(kErase) + "\x1b[?25lA\u2500\x1b[?25h");
  EXPECT_EQ(render(shown, grid, {25, 80}), "");  // nothing changed
}

TEST(RendererTest, SendsOnlyChangedCellsAndPutsTheCursorBack) {
  Screen grid;
  TerminalPicture shown;
  render(shown, grid, {25, 80});
  grid.set_cursor(3, 10);
  grid.write_byte('x');
  grid.write_byte('y');
  grid.set_cursor(5, 1);
  EXPECT_EQ(render(shown, grid, {25, 80}), "\x1b[?25l\x1b[3;10Hxy\x1b[5;1H\x1b[?25h");
  grid.set_cursor(6, 2);
  EXPECT_EQ(render(shown, grid, {25, 80}), "\x1b[6;2H");
}

TEST(RendererTest, PendingWrapShowsTheCursorOnColumn80) {
  Screen grid;
  TerminalPicture shown;
  render(shown, grid, {25, 80});
  grid.set_cursor(2, 80);
  grid.write_byte('z');
  ASSERT_EQ(grid.column(), Screen::kPendingWrap);
  // After the last column the terminal's cursor is not trusted: it is placed again.
  EXPECT_EQ(render(shown, grid, {25, 80}), "\x1b[?25l\x1b[2;80Hz\x1b[2;80H\x1b[?25h");
}

TEST(RendererTest, NarrowTerminalClipsColumns) {
  Screen grid;
  grid.set_cursor(1, 39);
  for (const char c : std::string("abcd")) grid.write_byte(static_cast<unsigned char>(c));
  TerminalPicture shown;
  EXPECT_EQ(render(shown, grid, {25, 40}),
            std::string(kErase) + "\x1b[?25l\x1b[1;39Hab\x1b[1;40H\x1b[?25h");
}

TEST(RendererTest, ShortTerminalShowsAWindowThatFollowsTheCursor) {
  Screen grid;
  grid.set_cursor(1, 1);
  grid.write_byte('1');
  grid.set_cursor(20, 1);
  grid.write_byte('T');
  TerminalPicture shown;
  // Ten rows: lines 11 to 20, the cursor's line at the bottom.
  EXPECT_EQ(render(shown, grid, {10, 80}), std::string(kErase) + "\x1b[?25l\x1b[10;1HT\x1b[?25h");
  EXPECT_EQ(shown.top, 11);
  grid.set_cursor(15, 1);  // still inside the window: it stays
  EXPECT_EQ(render(shown, grid, {10, 80}), "\x1b[5;1H");
  grid.set_cursor(1, 1);  // above it: the window moves up and is drawn again
  EXPECT_EQ(render(shown, grid, {10, 80}), std::string(kErase) + "\x1b[?25l1\x1b[1;1H\x1b[?25h");
}

TEST(RendererTest, NewSizeOrInvalidPictureDrawsEverythingAgain) {
  Screen grid;
  grid.write_byte('q');
  TerminalPicture shown;
  render(shown, grid, {25, 80});
  const std::string again = std::string(kErase) + "\x1b[?25lq\x1b[?25h";
  EXPECT_EQ(render(shown, grid, {30, 100}), again);
  shown.valid = false;
  EXPECT_EQ(render(shown, grid, {30, 100}), again);
}

TEST(RendererTest, ScrollOfTheTextViewIsSentAsAScroll) {
  Screen grid;
  for (int i = 1; i <= 24; ++i) {
    if (i > 1) grid.new_line();
    const std::string label = std::string("L").append(std::to_string(i));
    for (const char c : label) grid.write_byte(static_cast<unsigned char>(c));
  }
  TerminalPicture shown;
  render(shown, grid, {25, 80});
  grid.new_line();
  for (const char c : std::string("new")) grid.write_byte(static_cast<unsigned char>(c));
  EXPECT_EQ(render(shown, grid, {25, 80}),
            "\x1b[?25l\x1b[1;24r\x1b[24;1H\n\x1b[r\x1b[24;1Hnew\x1b[?25h");
  // What the terminal shows after the scroll matches the grid: nothing more to send.
  shown.cursor_hidden = false;
  EXPECT_EQ(render(shown, grid, {25, 80}), "");
  TerminalPicture fresh;
  render(fresh, grid, {25, 80});
  EXPECT_EQ(fresh.lines, shown.lines);

  // In a window shorter than the text view the lines are drawn again instead.
  TerminalPicture small;
  render(small, grid, {10, 80});
  grid.new_line();
  EXPECT_EQ(render(small, grid, {10, 80}).find("\x1b[1;24r"), std::string::npos);
}

TEST(RendererTest, AttributeSequences) {
  EXPECT_EQ(attribute_sequence(0x07), "\x1b[0m");
  EXPECT_EQ(attribute_sequence(0x1F), "\x1b[0;37;44;1m");  // bright white on blue
  EXPECT_EQ(attribute_sequence(0x70), "\x1b[0;30;47m");
  EXPECT_EQ(attribute_sequence(0x84), "\x1b[0;31;40;5m");
}

}  // namespace
}  // namespace vx
