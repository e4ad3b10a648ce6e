#include "console_layer/console/renderer.h"

#include <algorithm>
#include <charconv>
#include <cstdint>

#include "console_layer/text/cp437.h"

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace vx {
namespace {

using Line = std::array<Cell, Screen::kColumns>;

const Line kBlankLine{};

void append_number(std::string& out, int n) {
  char digits[12];
  const auto result = std::to_chars(digits, digits + sizeof digits, n);
  out.append(digits, result.ptr);
}

void cursor_position(std::string& out, int row, int column) {
  out.append("\x1b[");
  append_number(out, row);
  out.push_back(';');
  append_number(out, column);
  out.push_back('H');
}

// Moves down a line, scrolling on the last row of the terminal (or of its scrolling region):
// IND, and NEL to column 1 of it. Unlike LF these are no byte that a terminal's output
// processing acts on (a driver that turns LF into CR LF then handles each line apart), so
// a pass of many lines goes through it as one block.
constexpr char kIndex[] =
    "\x1b"
    "D";
constexpr char kNextLine[] =
    "\x1b"
    "E";

// Moves the terminal's cursor; to column 1 of its own row or of the next one by CR (NEL),
// which never scrolls there: the rows a pass moves to lie above the last row of the terminal
// or of its scrolling region.
void move_to(std::string& out, TerminalPicture& shown, int row, int column) {
  if (shown.cursor_row == row && shown.cursor_column == column) return;
  if (column == 1 && shown.cursor_row == row) {
    out.push_back('\r');
  } else if (column == 1 && shown.cursor_row > 0 && row == shown.cursor_row + 1) {
    out.append(kNextLine);
  } else {
    cursor_position(out, row, column);
  }
  shown.cursor_row = row;
  shown.cursor_column = column;
}

// The grid line on the window's first row: unchanged while the cursor stays in the window.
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

void set_attribute(std::string& out, TerminalPicture& shown, unsigned char attribute) {
  if (shown.attribute == attribute) return;
  out.append(attribute_sequence(attribute));
  shown.attribute = attribute;
}

void append_glyph(std::string& out, unsigned char byte) {
  // Printable ASCII is its own glyph and its own UTF-8.
  if (byte >= 0x20 && byte < 0x7F) {
    out.push_back(static_cast<char>(byte));
  } else {
    out.append(cp437_to_utf8(byte));
  }
}

// After a glyph in `column`: past the terminal's last column its cursor waits to wrap, and
// its place is not trusted.
int column_after(int column, int width) { return column < width ? column + 1 : 0; }

// "ESC [ n C" over n blanks: from five on it is shorter than the blanks.
constexpr int kSteppedBlanks = 5;

void append_step(std::string& out, int blanks) {
  out.append("\x1b[");
  append_number(out, blanks);
  out.push_back('C');
}

#if defined(__SSE2__)
// Speed: the bytes of every streamed line classified sixteen at a time, as Screen::keep_line
// packs them; builds without SSE2 take the byte-by-byte path below.
// Eighty columns need more than 64 bits.
__extension__ typedef unsigned __int128 Mask;

int lowest_bit(Mask m) {
  const auto low = static_cast<std::uint64_t>(m);
  return low != 0 ? __builtin_ctzll(low)
                  : 64 + __builtin_ctzll(static_cast<std::uint64_t>(m >> 64));
}

// The bytes of a kept line that are printable ASCII and those that are blanks, as bit masks
// (bit c for column c + 1), sixteen bytes at a time.
void classify(const Screen::KeptLine& bytes, Mask& plain, Mask& blanks) {
  static_assert(Screen::kColumns % 16 == 0 && Screen::kColumns <= 128);
  plain = 0;
  blanks = 0;
  const __m128i below = _mm_set1_epi8(0x1F);
  const __m128i above = _mm_set1_epi8(0x7F);
  const __m128i blank = _mm_set1_epi8(0x20);
  for (int c = 0; c < Screen::kColumns; c += 16) {
    const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(bytes.data() + c));
    // As signed bytes, 0x80 to 0xFF are below 0x1F.
    const __m128i printable = _mm_and_si128(_mm_cmpgt_epi8(v, below), _mm_cmplt_epi8(v, above));
    plain |= static_cast<Mask>(static_cast<unsigned>(_mm_movemask_epi8(printable))) << c;
    blanks |= static_cast<Mask>(static_cast<unsigned>(_mm_movemask_epi8(_mm_cmpeq_epi8(v, blank))))
              << c;
  }
}
#endif

// A kept line on a row that is blank: its bytes up to the last that is not a blank, as `cat`
// would show them, except that a long run of blanks is stepped over (the cells it leaves are
// blank already), which shortens what the terminal takes of a table. The path of every
// line while output streams.
void draw_kept_on_blank_row(std::string& out, TerminalPicture& shown, int row,
                            const Screen::KeptLine& bytes, int columns, int width) {
  int last = columns;
  while (last > 0 && bytes[last - 1] == ' ') --last;
  if (last == 0) return;
  hide_cursor(out, shown);
  move_to(out, shown, row, 1);
  set_attribute(out, shown, Screen::kAttribute);
  shown.cursor_column = column_after(last, width);
  const char* const text = reinterpret_cast<const char*>(bytes.data());
#if defined(__SSE2__)
  Mask plain;
  Mask blanks;
  classify(bytes, plain, blanks);
  const Mask line = (static_cast<Mask>(1) << last) - 1;
  if ((plain & line) == line) {
    // Printable ASCII throughout: the runs of blanks found by their masks, the rest copied.
    blanks &= line;
    Mask starts = blanks;
    for (int k = 1; k < kSteppedBlanks; ++k) starts &= blanks >> k;
    int written = 0;
    while (starts != 0) {
      const int from = lowest_bit(starts);
      const int end = from + lowest_bit(~blanks >> from);  // the line ends in no blank
      out.append(text + written, static_cast<std::size_t>(from - written));
      append_step(out, end - from);
      written = end;
      starts &= ~((static_cast<Mask>(1) << end) - 1);
    }
    out.append(text + written, static_cast<std::size_t>(last - written));
    return;
  }
#endif
  int written = 0;  // the bytes before this one are in `out`
  int k = 0;
  while (k < last) {
    const unsigned char b = bytes[k];
    if (b == ' ') {
      int end = k + 1;
      while (bytes[end] == ' ') ++end;  // the line's last byte is no blank
      if (end - k >= kSteppedBlanks) {
        out.append(text + written, static_cast<std::size_t>(k - written));
        append_step(out, end - k);
        written = end;
      }
      k = end;
    } else if (b < 0x20 || b >= 0x7F) {
      out.append(text + written, static_cast<std::size_t>(k - written));
      append_glyph(out, b);
      written = ++k;
    } else {
      ++k;
    }
  }
  out.append(text + written, static_cast<std::size_t>(last - written));
}

// A line of cells on a row that shows `have`: only the cells that differ are sent (a short run
// of equal cells between two that differ is written over rather than jumped). With `have`
// unknown (nullptr) the line is written whole up to its last cell that is not a blank, and the
// rest of the row erased.
void draw_line(std::string& out, TerminalPicture& shown, int row, const Line& want,
               const Line* have, int columns, int width) {
  if (have == nullptr) {
    int last = columns;
    while (last > 0 && want[last - 1] == Cell{}) --last;
    hide_cursor(out, shown);
    move_to(out, shown, row, 1);
    for (int c = 1; c <= last; ++c) {
      set_attribute(out, shown, want[c - 1].attribute);
      append_glyph(out, want[c - 1].byte);
    }
    shown.cursor_column = column_after(last, width);
    if (last < width) {
      set_attribute(out, shown, Screen::kAttribute);  // the erased cells take the colours
      out.append("\x1b[K");
    }
    return;
  }
  for (int c = 1; c <= columns; ++c) {
    const Cell cell = want[c - 1];
    if (cell == (*have)[c - 1]) continue;
    hide_cursor(out, shown);
    const int from = shown.cursor_column;
    bool filled = false;
    if (shown.cursor_row == row && from > 0 && from < c && c - from <= 4) {
      filled = true;
      for (int g = from; g < c; ++g) filled = filled && want[g - 1].attribute == shown.attribute;
      if (filled) {
        for (int g = from; g < c; ++g) append_glyph(out, want[g - 1].byte);
      }
    }
    if (!filled) move_to(out, shown, row, c);
    set_attribute(out, shown, cell.attribute);
    append_glyph(out, cell.byte);
    shown.cursor_row = row;
    shown.cursor_column = column_after(c, width);
  }
}

bool blank(const Line& line) {
  return std::all_of(line.begin(), line.end(), [](const Cell& c) { return c == Cell{}; });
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

namespace {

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
               const Sequence& sequence, int j, int row, const Line* have) {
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
  Line expanded;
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
    bool scrolled_in = false;
    if (row > sequence.bottom) {
      scroll_one_row(out, shown, sequence);
      row = sequence.bottom;
      scrolled_in = true;
    }
    // What the row shows: the picture's line on the window's rows, blank below them and on a
    // row that scrolled in.
    const Line* have = &kBlankLine;
    if (!scrolled_in && p <= pass.visible) {
      have = shown.valid ? &shown.lines[sequence.from + p - 2] : nullptr;
    }
    draw_item(out, shown, grid, pass, sequence, sequence.from + p - 1, row, have);
  }
}

// Erases the rows from `first` down one by one: unlike an erase of the screen, which some
// terminals copy into their scrollback, an erase of a line is never kept.
void blank_rows(std::string& out, TerminalPicture& shown, int first, int rows) {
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

// A new size: where the terminal put its rows cannot be known (some move lines into their
// scrollback as they shrink, some take them back as they grow), so the rows are blanked, the
// lines that left the grid since the last pass are written from the top and scrolled into the
// scrollback, and the grid is drawn from the top again.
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
  const Line* have = &kBlankLine;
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
// scrolling through the lines above it.
void draw_window(std::string& out, TerminalPicture& shown, const Screen& grid, const Pass& pass,
                 bool restarted) {
  const int top = window_top(shown.valid ? shown.top : 1, grid.row(), pass.visible);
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
  std::string out;
  // Room for the lines that scrolled off, as most of them are written.
  out.reserve(std::min<std::uint64_t>(grid.scrolls() - shown.scrolls, Screen::kKeptLines) * 84 +
              512);
  if (!shown.valid) {
    // The terminal may have moved its cursor with its rows (after a resize to the same size
    // in the end, say): it is placed again before it is used.
    shown.cursor_row = 0;
    shown.cursor_column = 0;
  }
  const bool restarted = !shown.drawn || shown.size != pass.size;
  if (!shown.drawn) {
    erase_at_first_pass(out, shown, grid, pass);
  } else if (shown.size != pass.size) {
    start_again_at_new_size(out, shown, grid, pass);
  } else if (shown.clears != grid.clears()) {
    send_to_scrollback_at_clear(out, shown, grid, pass);
  }
  draw_window(out, shown, grid, pass, restarted);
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
        (cut || !shown.valid || !blank(shown.lines[Screen::kRows - 1]))) {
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
