// Drawing the screen grid on a terminal: a pure function from what the terminal shows, what the
// grid holds (with its cursor and the lines that scrolled off) and the terminal's size to one
// string of ANSI sequences and UTF-8 code page 437 glyphs that makes the terminal show the grid.
//
// The terminal is used as a user expects of a command's output: the lines that scroll off the
// grid's top go on to the terminal's scrollback, in order, as `cat` of a file would leave them.
// A pass writes the lines that scrolled off since the last one, then the grid's lines below
// them, each on the terminal row where it belongs; where a line stands on the row that already
// shows it nothing is sent, and past the last row the terminal scrolls. On a terminal taller
// than the grid the grid so first flows down, leaving its old lines above it, until its line 25
// stands on the last row. The whole terminal scrolls while line 25 is blank; while it holds
// something (the key labels) a scrolling region spares the last row. The grid is drawn from the
// terminal's top-left corner at the start; a narrower terminal shows the first columns, one
// with fewer rows a window of lines that follows the cursor. After a clear of the grid the
// lines it took away reach the scrollback too, and the grid is drawn from the top again.
//
// A new size is followed as the terminal moves its rows: one that shrinks drops the rows below
// the cursor, then moves its top rows into its history; one that grows takes lines back from
// its history onto its top rows, the others coming in blank at the bottom. The grid's rows
// are then drawn again where they now stand, and a line the terminal moved into its history
// is not drawn again, so every line reaches the history once. A narrower terminal wraps its
// long rows, and moves as many rows from its top into its history as the wrapping added.
// Where the cursor stood is not known (the program was stopped), the rows are blanked line by
// line and the grid drawn from the top again.
#ifndef VELDORAX_CONSOLE_LAYER_CONSOLE_RENDERER_H_
#define VELDORAX_CONSOLE_LAYER_CONSOLE_RENDERER_H_

#include <array>
#include <cstdint>
#include <string>

#include "console_layer/console/screen.h"
#include "console_layer/host/terminal.h"

namespace vx {

// What the terminal shows, as far as the drawing passes know it.
struct TerminalPicture {
  // What the terminal shows of each grid line in the window (the others are not used).
  std::array<std::array<Cell, Screen::kColumns>, Screen::kRows> lines{};
  // False until the first pass, which erases the terminal.
  bool drawn = false;
  // False when the window's rows are not known (a new size, a redraw asked for): the next pass
  // draws each of them again whole, in place, without erasing the terminal, so the scrollback
  // gets nothing twice.
  bool valid = false;
  TerminalSize size;
  // The grid line shown on the window's first row.
  int top = 1;
  // The terminal rows above the window: the grid has flowed down a taller terminal. Below 0
  // when the terminal moved the window's first lines into its history as it shrank: they
  // are not drawn again, and the grid flows down into the rows they left.
  int offset = 0;
  // The lines the terminal has scrolled into its history since it was erased, which it gives
  // back to its top rows when it grows taller.
  int history = 0;
  // The terminal's cursor (1-based, 0 when unknown) and its colours (-1 when unknown).
  int cursor_row = 0;
  int cursor_column = 0;
  int attribute = -1;
  bool cursor_hidden = false;
  // The grid's scroll and clear counts that the terminal has seen.
  std::uint64_t scrolls = 0;
  std::uint64_t clears = 0;
};

// The bytes that bring the terminal from `shown` to `grid`; `shown` then describes the
// terminal after them. Empty when the terminal already shows the grid and its cursor.
std::string render(TerminalPicture& shown, const Screen& grid, TerminalSize size);

// The sequence that sets the terminal's colours to a cell attribute (0x07 is the default).
std::string attribute_sequence(unsigned char attribute);

// What the terminal needs at the end of the run (and before the program stops), to be ready
// for the shell: the default colours, the key labels of line 25 erased, the cursor at column 1
// of the line below the last one written (where it stands, when that line is still empty)
// and shown. `cut` says that a write of the drawing was dropped in its middle: the terminal
// may then be inside an escape sequence or a scrolling region, which the closing first ends.
// Positions are absolute, so they do not depend on where the terminal's cursor was left.
std::string closing_sequence(const TerminalPicture& shown, const Screen& grid, bool cut);

// After the closing sequence was written: the cursor and colours are the shell's, and the
// window's rows are drawn again whole by the next pass.
void note_closed(TerminalPicture& shown);

}  // namespace vx

#endif  // VELDORAX_CONSOLE_LAYER_CONSOLE_RENDERER_H_
