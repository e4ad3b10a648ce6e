// Drawing the screen grid on a terminal: a pure function from what the terminal shows, what the
// grid holds (with its cursor) and the terminal's size to one string of ANSI sequences and
// UTF-8 code page 437 glyphs that makes the terminal show the grid. Only changed cells are
// sent, and a scroll of the text view is sent as a scroll. The grid is drawn from the terminal's
// top-left corner; a narrower terminal shows the first columns, one with fewer rows a window of
// lines that follows the cursor.
#ifndef VELDORAX_CONSOLE_LAYER_CONSOLE_RENDERER_H_
#define VELDORAX_CONSOLE_LAYER_CONSOLE_RENDERER_H_

#include <array>
#include <cstdint>
#include <string>

#include "console_layer/console/screen.h"
#include "console_layer/host/terminal.h"

namespace vx {

// What the terminal shows, as far as the drawing passes know it. A picture that is not valid
// (the start, a new size, a redraw asked for) makes the next pass erase the terminal and draw
// every cell.
struct TerminalPicture {
  std::array<std::array<Cell, Screen::kColumns>, Screen::kRows> lines{};
  bool valid = false;
  TerminalSize size;
  // The grid line shown on the terminal's first row.
  int top = 1;
  // The terminal's cursor (1-based, 0 when unknown) and its colours (-1 when unknown).
  int cursor_row = 0;
  int cursor_column = 0;
  int attribute = -1;
  bool cursor_hidden = false;
  // The grid's scroll count that the terminal has seen: a few scrolls since are sent as the
  // terminal's own scrolling of lines 1 to 24, so only the new lines are drawn.
  std::uint64_t scrolls = 0;
};

// The bytes that bring the terminal from `shown` to `grid`; `shown` then describes the
// terminal after them. Empty when the terminal already shows the grid and its cursor.
std::string render(TerminalPicture& shown, const Screen& grid, TerminalSize size);

// The sequence that sets the terminal's colours to a cell attribute (0x07 is the default).
std::string attribute_sequence(unsigned char attribute);

// What the terminal needs at the end of the run: the default colours and a visible cursor.
std::string closing_sequence(const TerminalPicture& shown);

}  // namespace vx

#endif  // VELDORAX_CONSOLE_LAYER_CONSOLE_RENDERER_H_
