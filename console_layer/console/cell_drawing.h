// Drawing lines of cells on a terminal row: the cursor moves, the colours and the glyphs, and
// the cell diff that sends only what differs from what the row shows. Each call appends its
// bytes to a string and updates the cursor and colours that the picture records, so that the
// next call starts from where the terminal's cursor stands. Nothing here scrolls or knows the
// terminal's history: the rows a call draws on lie inside the terminal (renderer.h says which).
#ifndef VELDORAX_CONSOLE_LAYER_CONSOLE_CELL_DRAWING_H_
#define VELDORAX_CONSOLE_LAYER_CONSOLE_CELL_DRAWING_H_

#include <array>
#include <string>

#include "console_layer/console/renderer.h"
#include "console_layer/console/screen.h"

namespace vx {

using CellLine = std::array<Cell, Screen::kColumns>;

// A row of blanks in the default colours; a row known to show it is named by its address.
inline constexpr CellLine kBlankLine{};

// Moves down a line, scrolling on the last row of the terminal (or of its scrolling region):
// IND, and NEL to column 1 of it. Unlike LF these are no byte that a terminal's output
// processing acts on (a driver that turns LF into CR LF then handles each line apart), so
// a pass of many lines goes through it as one block.
inline constexpr char kIndex[] =
    "\x1b"
    "D";
inline constexpr char kNextLine[] =
    "\x1b"
    "E";

void append_number(std::string& out, int n);

// The absolute cursor position, "ESC [ row ; column H" (1-based); `shown` is not changed.
void cursor_position(std::string& out, int row, int column);

// Moves the terminal's cursor; to column 1 of its own row or of the next one by CR (NEL),
// which never scrolls there: the rows a pass moves to lie above the last row of the terminal
// or of its scrolling region.
void move_to(std::string& out, TerminalPicture& shown, int row, int column);

void hide_cursor(std::string& out, TerminalPicture& shown);
void set_attribute(std::string& out, TerminalPicture& shown, unsigned char attribute);

// A kept line on a row that is blank: its bytes up to the last that is not a blank, as `cat`
// would show them, except that a long run of blanks is stepped over (the cells it leaves are
// blank already), which shortens what the terminal takes of a table. The path of every
// line while output streams. `columns` of the line are drawn on a terminal `width` wide.
void draw_kept_on_blank_row(std::string& out, TerminalPicture& shown, int row,
                            const Screen::KeptLine& bytes, int columns, int width);

// A line of cells on a row that shows `have`: only the cells that differ are sent (a short run
// of equal cells between two that differ is written over rather than jumped). With `have`
// unknown (nullptr) the line is written whole up to its last cell that is not a blank, and the
// rest of the row erased.
void draw_line(std::string& out, TerminalPicture& shown, int row, const CellLine& want,
               const CellLine* have, int columns, int width);

// True when every cell is a blank in the default colours.
bool all_blank(const CellLine& line);

}  // namespace vx

#endif  // VELDORAX_CONSOLE_LAYER_CONSOLE_CELL_DRAWING_H_
