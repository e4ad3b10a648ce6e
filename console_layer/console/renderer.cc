#include "console_layer/console/renderer.h"

#include <algorithm>
#include <cstdint>

#include "console_layer/console/cell_drawing.h"

namespace vx {
namespace {

// The grid line on the window's first row: unchanged while the cursor stays in the window.
int window_top(int top, int cursor_row, int rows) {
  if (rows >= Screen::kRows) return 1;
  if (cursor_row < top) top = cursor_row;
  if (cursor_row > top + rows - 1) top = cursor_row - rows + 1;
  return std::clamp(top, 1, Screen::kRows - rows + 1);
}

// The size of the terminal at a pass and what of the grid it shows at that size.
struct Pass {
  TerminalSize size;
  int visible;  // the grid lines in the window
  int columns;  // the grid columns shown
};

Pass pass_for(TerminalSize size) {
  size.rows = std::max(size.rows, 1);
  size.columns = std::max(size.columns, 1);
  return Pass{size, std::min(size.rows, Screen::kRows), std::min(size.columns, Screen::kColumns)};
}

// The lines that left the grid since the last pass and are still kept.
struct KeptRun {
  std::uint64_t first = 0;
  int count = 0;
};

KeptRun kept_since_last_pass(const TerminalPicture& shown, const Screen& grid) {
  const std::uint64_t count =
      std::min<std::uint64_t>(grid.scrolls() - shown.scrolls, Screen::kKeptLines);
  return KeptRun{grid.scrolls() - count, static_cast<int>(count)};
}

// The sequence a pass writes from the window's first row down: the kept lines, then the grid's
// lines. Item j of it is kept line j or grid line j minus the kept count; it starts at item
// `from`, which is what the terminal showed on the window's first row at the last pass. The
// rows past `bottom` come in by scrolling, in a region above the last row when `region` is
// set.
struct Sequence {
  KeptRun kept;
  int from = 1;
  int old_offset = 0;
  int bottom = 1;
  bool region = false;
  int scrolled = 0;
};

// Scrolls a row in at the bottom of the scrolling area, the cursor left at its column 1.
void scroll_one_row(std::string& out, TerminalPicture& shown, Sequence& sequence) {
  if (sequence.scrolled == 0) {
    hide_cursor(out, shown);
    // The rows that come in are blank in the default colours.
    set_attribute(out, shown, Screen::kAttribute);
    if (sequence.region) {
      out.append("\x1b[1;");
      append_number(out, sequence.bottom);
      out.push_back('r');
      shown.cursor_row = 1;  // setting the region homes the cursor
      shown.cursor_column = 1;
    }
  }
  ++shown.history;
  if (shown.cursor_row == sequence.bottom) {
    out.append(kNextLine);
  } else {
    cursor_position(out, sequence.bottom, 1);
    out.append(kIndex);
  }
  shown.cursor_row = sequence.bottom;
  shown.cursor_column = 1;
  ++sequence.scrolled;
}

// Item j of the sequence on a row that shows `have`.
void draw_item(std::string& out, TerminalPicture& shown, const Screen& grid, const Pass& pass,
               const Sequence& sequence, int j, int row, const CellLine* have) {
  if (j > sequence.kept.count) {
    draw_line(out, shown, row, grid.line(j - sequence.kept.count), have, pass.columns,
              pass.size.columns);
    return;
  }
  const Screen::KeptLine& bytes =
      *grid.scrolled_line(sequence.kept.first + static_cast<unsigned>(j - 1));
  if (have == &kBlankLine) {
    draw_kept_on_blank_row(out, shown, row, bytes, pass.columns, pass.size.columns);
    return;
  }
  CellLine expanded;
  for (int c = 0; c < Screen::kColumns; ++c) expanded[c] = Cell{bytes[c], Screen::kAttribute};
  draw_line(out, shown, row, expanded, have, pass.columns, pass.size.columns);
}

// Items `from` to `from + count - 1`, each on the row where it belongs: the rows past the
// terminal's last come in by scrolling, and the lines that go out at the top reach the
// scrollback (or, while the grid flows down a tall terminal, stay on it).
void write_sequence(std::string& out, TerminalPicture& shown, const Screen& grid, const Pass& pass,
                    Sequence& sequence, int count) {
  for (int p = 1; p <= count; ++p) {
    int row = sequence.old_offset + p - sequence.scrolled;
    // Above the terminal's first row: the terminal moved the line into its history.
    if (row < 1) continue;
    bool scrolled_in = false;
    if (row > sequence.bottom) {
      scroll_one_row(out, shown, sequence);
      row = sequence.bottom;
      scrolled_in = true;
    }
    // What the row shows: the picture's line on the window's rows, blank below them and on a
    // row that scrolled in.
    const CellLine* have = &kBlankLine;
    if (!scrolled_in && p <= pass.visible) {
      have = shown.valid ? &shown.lines[sequence.from + p - 2] : nullptr;
    }
    draw_item(out, shown, grid, pass, sequence, sequence.from + p - 1, row, have);
  }
}

// Erases the rows from `first` down one by one: unlike an erase of the screen, which some
// terminals copy into their scrollback, an erase of a line is never kept.
void blank_rows(std::string& out, TerminalPicture& shown, int first, int rows) {
  first = std::max(first, 1);
  if (first > rows) return;
  hide_cursor(out, shown);
  set_attribute(out, shown, Screen::kAttribute);
  for (int row = first; row <= rows; ++row) {
    move_to(out, shown, row, 1);
    out.append("\x1b[2K");
  }
}

// Scrolls the first `count` rows of the terminal into its scrollback, the rows below them
// moving up.
void scroll_into_scrollback(std::string& out, TerminalPicture& shown, int count, int rows) {
  if (count <= 0) return;
  shown.history += count;
  move_to(out, shown, rows, 1);
  for (int i = 0; i < count; ++i) out.append(kIndex);
}

// The picture of a blank terminal on which the grid is drawn from the top: every kept line
// has been dealt with.
void start_blank(TerminalPicture& shown, const Screen& grid, const Pass& pass) {
  for (auto& line : shown.lines) line.fill(Cell{});
  shown.drawn = true;
  shown.valid = true;
  shown.size = pass.size;
  shown.top = 1;
  shown.offset = 0;
  shown.scrolls = grid.scrolls();
  shown.clears = grid.clears();
}

// The first pass erases what the terminal showed before the run.
void erase_at_first_pass(std::string& out, TerminalPicture& shown, const Screen& grid,
                         const Pass& pass) {
  out.append("\x1b[0m\x1b[H\x1b[2J");
  shown.attribute = Screen::kAttribute;
  shown.cursor_row = 1;
  shown.cursor_column = 1;
  shown.history = 0;  // what the erase moved into the history is not given back
  start_blank(shown, grid, pass);
}

// A clear of the grid: the lines that left it since the last pass (those that scrolled off,
// then those the clear took away) are written where the sequence puts them, the rows that
// hold them and those above the window scroll into the scrollback, and the rest of the
// terminal is blanked.
void send_to_scrollback_at_clear(std::string& out, TerminalPicture& shown, const Screen& grid,
                                 const Pass& pass) {
  Sequence sequence;
  sequence.kept = kept_since_last_pass(shown, grid);
  sequence.from = shown.top;
  sequence.old_offset = shown.offset;
  // The row that shows line 25 (the key labels) is spared by the scrolls and blanked after.
  const int rows = pass.size.rows;
  sequence.region = shown.top + pass.visible - 1 == Screen::kRows && rows >= 2 &&
                    shown.offset + pass.visible == rows;
  sequence.bottom = sequence.region ? rows - 1 : rows;
  const int count = std::max(0, sequence.kept.count - sequence.from + 1);
  write_sequence(out, shown, grid, pass, sequence, count);
  if (sequence.region && sequence.scrolled > 0) {
    out.append("\x1b[r");  // the whole terminal again; the cursor goes home
    shown.cursor_row = 1;
    shown.cursor_column = 1;
  }
  const int last_row = std::min(sequence.old_offset + count - sequence.scrolled, sequence.bottom);
  blank_rows(out, shown, last_row + 1, rows);
  scroll_into_scrollback(out, shown, last_row, rows);
  start_blank(shown, grid, pass);
}

// A new size, followed as the terminal moves its rows (tmux does so, and terminals alike): a
// shorter one drops the rows below the cursor, then moves its top rows into its history; a
// taller one takes back onto its top rows the lines it scrolled into its history, and the
// rest comes in blank at the bottom; then a narrower one wraps each row above the cursor that
// is wider than itself and moves as many rows as that added from its top into its history.
// The window is then drawn again where it stands: the lines that went into the history are
// not drawn again, and those that came back stand above the window. False when the rows
// cannot be followed: where the cursor stood is not known (after a stop), or every line of
// the window went into the history.
bool follow_new_size(TerminalPicture& shown, const Screen& grid, const Pass& pass) {
  const int old_rows = std::max(shown.size.rows, 1);
  const int old_columns = std::max(shown.size.columns, 1);
  int row = shown.cursor_row;
  if (row < 1 || row > old_rows) return false;
  int offset = shown.offset;
  int history = shown.history;
  const int rows = pass.size.rows;
  if (rows < old_rows) {
    int needed = old_rows - rows;
    needed -= std::min(needed, old_rows - row);
    offset -= needed;
    row -= needed;
    history += needed;
  } else if (rows > old_rows) {
    const int back = std::min(rows - old_rows, history);
    offset += back;
    row += back;
    history -= back;
  }
  // Then the width, as tmux wraps after it changed the height.
  if (pass.size.columns < old_columns) {
    // The rows the window's lines above the cursor take once wrapped; the rows above the
    // window and below the cursor are taken to be no wider than the terminal.
    const int old_visible = std::min(old_rows, Screen::kRows);
    std::array<int, Screen::kRows> extra{};
    int added = 0;
    for (int t = 1; t <= old_visible && offset + t < row; ++t) {
      if (offset + t < 1 || offset + t > rows) continue;
      const CellLine& line = shown.lines[shown.top + t - 2];
      int width = std::min(old_columns, Screen::kColumns);
      while (width > 0 && line[width - 1] == Cell{}) --width;
      extra[t - 1] = width > pass.size.columns ? (width - 1) / pass.size.columns : 0;
      added += extra[t - 1];
    }
    history += added;
    // The first line of the window whose first row stays on the terminal is drawn on the
    // window's first row; those above it are in the history (the last of them cut at the new
    // width when its rest stood on the terminal).
    int before = 0;
    int t = 1;
    while (t <= old_visible && offset + t + before - added < 1) before += extra[t++ - 1];
    if (t > old_visible) return false;
    offset = t == 1 ? offset - added : 1 - t;
  }
  // The window at the new size keeps the grid's cursor in it; the lines above it are in the
  // history.
  const int visible = std::min(rows, Screen::kRows);
  const int top = window_top(std::max(1, shown.top - std::min(offset, 0)), grid.row(), visible);
  shown.offset = offset + top - shown.top;
  shown.top = top;
  shown.history = history;
  shown.size = pass.size;
  shown.valid = false;
  shown.cursor_row = 0;  // placed again before it is used
  shown.cursor_column = 0;
  shown.attribute = -1;
  return true;
}

// A new size whose rows cannot be followed: the rows are blanked, the lines that left the
// grid since the last pass are written from the top and scrolled into the scrollback, and the
// grid is drawn from the top again.
void start_again_at_new_size(std::string& out, TerminalPicture& shown, const Screen& grid,
                             const Pass& pass) {
  const int rows = pass.size.rows;
  shown.cursor_row = 0;  // where the terminal put the cursor is not known either
  shown.cursor_column = 0;
  shown.attribute = -1;
  blank_rows(out, shown, 1, rows);
  const KeptRun kept = kept_since_last_pass(shown, grid);
  for (int k = 0; k < kept.count; ++k) {
    int row = k + 1;
    if (row > rows) {
      move_to(out, shown, rows, 1);
      out.append(kIndex);
      row = rows;
    }
    draw_kept_on_blank_row(out, shown, row, *grid.scrolled_line(kept.first + k), pass.columns,
                           pass.size.columns);
  }
  scroll_into_scrollback(out, shown, std::min(kept.count, rows), rows);
  start_blank(shown, grid, pass);
}

// Line 25 on the last row, which the scrolls in a region did not touch: it showed the labels
// already when the window stood there, and was blank below the window otherwise.
void draw_line_under_region(std::string& out, TerminalPicture& shown, const Screen& grid,
                            const Pass& pass, int old_offset) {
  out.append("\x1b[r");  // the whole terminal again; the cursor goes home
  shown.cursor_row = 1;
  shown.cursor_column = 1;
  const CellLine* have = &kBlankLine;
  if (!shown.valid) {
    have = nullptr;
  } else if (shown.offset == old_offset) {
    have = &shown.lines[Screen::kRows - 1];
  }
  draw_line(out, shown, shown.offset + pass.visible, grid.line(Screen::kRows), have, pass.columns,
            pass.size.columns);
}

// The window of the grid, after the lines that scrolled off since the last pass. `restarted`
// says that the terminal was just erased: the window is drawn where it stands, without first
// scrolling through the lines above it. `followed` that the terminal's rows were followed to
// a new size: the window stands where they went.
void draw_window(std::string& out, TerminalPicture& shown, const Screen& grid, const Pass& pass,
                 bool restarted, bool followed) {
  const int top = window_top(shown.valid || followed ? shown.top : 1, grid.row(), pass.visible);
  // A window that moves down (the cursor went below it) scrolls the terminal as the text view
  // would: the sequence starts at the window's old top. One that moves up is drawn again.
  Sequence sequence;
  sequence.from = top;
  if (!restarted && top != shown.top) {
    if (shown.valid && top > shown.top) {
      sequence.from = shown.top;
    } else {
      shown.valid = false;
    }
  }
  shown.size = pass.size;
  shown.top = top;
  // A cursor on a line that the terminal moved into its history: the window comes down far
  // enough to show it, and its lines are drawn again.
  if (shown.offset + grid.row() - top + 1 < 1) {
    shown.offset = top - grid.row();
    shown.valid = false;
  }

  sequence.kept = kept_since_last_pass(shown, grid);
  shown.scrolls = grid.scrolls();
  sequence.old_offset = shown.offset;
  const int moved = top - sequence.from;
  const int rows = pass.size.rows;
  const bool last_line_shown = top + pass.visible - 1 == Screen::kRows;
  const bool scrolls_needed = shown.offset + sequence.kept.count + moved + pass.visible > rows;
  // Key labels on line 25 stay put on the last row: the scrolling is then done in a region
  // above it.
  sequence.region =
      scrolls_needed && last_line_shown && rows >= 2 && !grid.line_blank(Screen::kRows);
  sequence.bottom = sequence.region ? rows - 1 : rows;
  const int lines = sequence.region ? pass.visible - 1 : pass.visible;
  write_sequence(out, shown, grid, pass, sequence, sequence.kept.count + moved + lines);
  shown.offset = sequence.old_offset + sequence.kept.count + moved - sequence.scrolled;
  if (sequence.region) draw_line_under_region(out, shown, grid, pass, sequence.old_offset);
  for (int t = 1; t <= pass.visible; ++t) shown.lines[top + t - 2] = grid.line(top + t - 1);
  shown.valid = true;
}

// The grid's cursor, shown; the visible cursor stands on column 80 at the pending wrap.
void place_cursor(std::string& out, TerminalPicture& shown, const Screen& grid) {
  const int cursor_row = shown.offset + grid.row() - shown.top + 1;
  const int cursor_column = std::min({grid.column(), Screen::kColumns, shown.size.columns});
  if (shown.cursor_row != cursor_row || shown.cursor_column != cursor_column) {
    cursor_position(out, cursor_row, cursor_column);
    shown.cursor_row = cursor_row;
    shown.cursor_column = cursor_column;
  }
  if (shown.cursor_hidden) {
    out.append("\x1b[?25h");
    shown.cursor_hidden = false;
  }
}

}  // namespace

std::string render(TerminalPicture& shown, const Screen& grid, TerminalSize size) {
  const Pass pass = pass_for(size);
  // Before anything forgets where the terminal's cursor stood.
  const bool new_size = shown.drawn && shown.size != pass.size;
  const bool narrower = new_size && pass.size.columns < shown.size.columns;
  const bool followed = new_size && follow_new_size(shown, grid, pass);
  std::string out;
  // The window's rows of a narrower terminal are blanked before they are drawn again: tmux
  // joins a row it wrapped with the next one when it grows wider again, unless the row was
  // erased whole.
  if (followed && narrower) blank_rows(out, shown, shown.offset + 1, pass.size.rows);
  // Room for the lines that scrolled off, as most of them are written.
  out.reserve(std::min<std::uint64_t>(grid.scrolls() - shown.scrolls, Screen::kKeptLines) * 84 +
              512);
  if (!shown.valid) {
    // The terminal may have moved its cursor with its rows (after a resize to the same size
    // in the end, say): it is placed again before it is used.
    shown.cursor_row = 0;
    shown.cursor_column = 0;
  }
  const bool restarted = !shown.drawn || (new_size && !followed);
  if (!shown.drawn) {
    erase_at_first_pass(out, shown, grid, pass);
  } else if (new_size && !followed) {
    start_again_at_new_size(out, shown, grid, pass);
  } else if (shown.clears != grid.clears()) {
    send_to_scrollback_at_clear(out, shown, grid, pass);
  }
  draw_window(out, shown, grid, pass, restarted, followed);
  // What the terminal's own moves left below the window (the rest of a wrapped row) goes.
  if (followed) blank_rows(out, shown, shown.offset + pass.visible + 1, pass.size.rows);
  place_cursor(out, shown, grid);
  return out;
}

std::string closing_sequence(const TerminalPicture& shown, const Screen& grid, bool cut) {
  std::string out;
  // CAN ends an escape sequence cut short; the scrolling region is the whole terminal again.
  if (cut) out.append("\x18\x1b[r");
  out.append("\x1b[0m");
  if (shown.drawn) {
    const int visible = std::min(std::max(shown.size.rows, 1), Screen::kRows);
    const int last_row = shown.offset + visible;
    if (shown.top + visible - 1 == Screen::kRows &&
        (cut || !shown.valid || !all_blank(shown.lines[Screen::kRows - 1]))) {
      cursor_position(out, last_row, 1);
      out.append("\x1b[K");
    }
    const int row = std::clamp(grid.row(), shown.top, shown.top + visible - 1);
    cursor_position(out, shown.offset + row - shown.top + 1, 1);
    // Below the cursor's line unless nothing is written on it; on the last row IND scrolls.
    if (grid.column() != 1 || !grid.line_blank(grid.row())) out.append(kIndex);
  }
  out.append("\x1b[?25h");
  return out;
}

void note_closed(TerminalPicture& shown) {
  shown.cursor_row = 0;
  shown.cursor_column = 0;
  shown.attribute = Screen::kAttribute;
  shown.cursor_hidden = false;
  const int visible = std::min(std::max(shown.size.rows, 1), Screen::kRows);
  if (shown.top + visible - 1 == Screen::kRows) shown.lines[Screen::kRows - 1].fill(Cell{});
}

}  // namespace vx
