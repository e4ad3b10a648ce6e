#include "console_layer/console/renderer.h"

#include <algorithm>
#include <charconv>

#include "console_layer/text/cp437.h"

namespace vx {
namespace {

void append_number(std::string& out, int n) {
  char digits[12];
  const auto result = std::to_chars(digits, digits + sizeof digits, n);
  out.append(digits, result.ptr);
}

void move_cursor(std::string& out, int row, int column) {
  out.append("\x1b[");
  append_number(out, row);
  out.push_back(';');
  append_number(out, column);
  out.push_back('H');
}

// The grid line on the terminal's first row: unchanged while the cursor stays in the window.
int window_top(int top, int cursor_row, int rows) {
  if (rows >= Screen::kRows) return 1;
  if (cursor_row < top) top = cursor_row;
  if (cursor_row > top + rows - 1) top = cursor_row - rows + 1;
  return std::clamp(top, 1, Screen::kRows - rows + 1);
}

void hide_cursor(std::string& out, TerminalPicture& shown) {
  if (shown.cursor_hidden) return;
  out.append("\x1b[?25l");
  shown.cursor_hidden = true;
}

// Lines 1 to 24 of the terminal scrolled up by n within a scrolling region, the new lines
// blank in the default colours.
void scroll_text_view(std::string& out, TerminalPicture& shown, int n) {
  hide_cursor(out, shown);
  if (shown.attribute != Screen::kAttribute) {
    out.append("\x1b[0m");
    shown.attribute = Screen::kAttribute;
  }
  out.append("\x1b[1;24r\x1b[24;1H");
  out.append(static_cast<std::size_t>(n), '\n');
  out.append("\x1b[r");  // the whole screen again; the cursor goes home
  shown.cursor_row = 1;
  shown.cursor_column = 1;
  auto& lines = shown.lines;
  std::copy(lines.begin() + n, lines.begin() + Screen::kTextRows, lines.begin());
  for (int r = Screen::kTextRows - n; r < Screen::kTextRows; ++r) lines[r].fill(Cell{});
}

}  // namespace

std::string attribute_sequence(unsigned char attribute) {
  if (attribute == Screen::kAttribute) return "\x1b[0m";
  // The text-mode colour order (blue before red) differs from the ANSI one.
  static constexpr int kAnsi[8] = {0, 4, 2, 6, 1, 5, 3, 7};
  std::string out = "\x1b[0;3";
  out.push_back(static_cast<char>('0' + kAnsi[attribute & 7]));
  out.append(";4");
  out.push_back(static_cast<char>('0' + kAnsi[(attribute >> 4) & 7]));
  if ((attribute & 0x08) != 0) out.append(";1");
  if ((attribute & 0x80) != 0) out.append(";5");
  out.push_back('m');
  return out;
}

std::string render(TerminalPicture& shown, const Screen& grid, TerminalSize size) {
  size.rows = std::max(size.rows, 1);
  size.columns = std::max(size.columns, 1);
  const int rows = std::min(size.rows, Screen::kRows);
  const int columns = std::min(size.columns, Screen::kColumns);
  const int top = window_top(shown.valid ? shown.top : 1, grid.row(), rows);

  std::string out;
  if (!shown.valid || shown.size != size || shown.top != top) {
    out.append("\x1b[0m\x1b[H\x1b[2J");
    for (auto& line : shown.lines) line.fill(Cell{});
    shown.valid = true;
    shown.size = size;
    shown.top = top;
    shown.attribute = Screen::kAttribute;
    shown.cursor_row = 1;
    shown.cursor_column = 1;
    shown.scrolls = grid.scrolls();
  }

  const std::uint64_t scrolled = grid.scrolls() - shown.scrolls;
  shown.scrolls = grid.scrolls();
  if (scrolled > 0 && scrolled < Screen::kTextRows && top == 1 && rows >= Screen::kTextRows) {
    scroll_text_view(out, shown, static_cast<int>(scrolled));
  }

  for (int t = 1; t <= rows; ++t) {
    const auto& want = grid.line(top + t - 1);
    auto& have = shown.lines[top + t - 2];
    for (int c = 1; c <= columns; ++c) {
      const Cell cell = want[c - 1];
      if (cell == have[c - 1]) continue;
      hide_cursor(out, shown);
      if (shown.cursor_row != t || shown.cursor_column != c) move_cursor(out, t, c);
      if (shown.attribute != cell.attribute) {
        out.append(attribute_sequence(cell.attribute));
        shown.attribute = cell.attribute;
      }
      out.append(cp437_to_utf8(cell.byte));
      have[c - 1] = cell;
      shown.cursor_row = t;
      // After the last column the terminal's cursor waits to wrap: its place is unknown.
      shown.cursor_column = c < size.columns ? c + 1 : 0;
    }
  }

  // The visible cursor stands on column 80 at the pending wrap.
  const int cursor_row = grid.row() - top + 1;
  const int cursor_column = std::min({grid.column(), Screen::kColumns, size.columns});
  if (shown.cursor_row != cursor_row || shown.cursor_column != cursor_column) {
    move_cursor(out, cursor_row, cursor_column);
    shown.cursor_row = cursor_row;
    shown.cursor_column = cursor_column;
  }
  if (shown.cursor_hidden) {
    out.append("\x1b[?25h");
    shown.cursor_hidden = false;
  }
  return out;
}

std::string closing_sequence(const TerminalPicture& shown) {
  std::string out;
  if (shown.attribute != Screen::kAttribute) out.append("\x1b[0m");
  if (shown.cursor_hidden) out.append("\x1b[?25h");
  return out;
}

}  // namespace vx
