// The 25 x 80 text screen as plain data: cells of a code page 437 byte and an attribute, the
// cursor with its pending wrap, the text view (lines 1 to 24) that scrolls, and line 25 with
// the function-key labels. No I/O: a renderer draws it, and learns what to draw from changes().
// The lines that scroll off the top, and those a clear takes away, are kept in a ring for a
// while, so that a drawing pass can send every one of them to the terminal's scrollback.
#ifndef VELDORAX_CONSOLE_LAYER_CONSOLE_SCREEN_H_
#define VELDORAX_CONSOLE_LAYER_CONSOLE_SCREEN_H_

#include <array>
#include <cstdint>
#include <memory>
#include <string_view>

namespace vx {

struct Cell {
  unsigned char byte = 0x20;
  unsigned char attribute = 0x07;

  friend bool operator==(const Cell&, const Cell&) = default;
};

class Screen {
 public:
  static constexpr int kRows = 25;
  static constexpr int kColumns = 80;
  // The last line of the text view; line 25 lies outside it.
  static constexpr int kTextRows = 24;
  // The column of the pending wrap: a character was written in column 80.
  static constexpr int kPendingWrap = kColumns + 1;
  static constexpr unsigned char kAttribute = 0x07;
  // The lines that scrolled off and are still kept: more than the fastest output scrolls
  // between two drawing passes, which come early once most of them wait. Every cell the
  // screen writes has attribute kAttribute, so a kept line is its 80 bytes.
  static constexpr std::uint64_t kKeptLines = 32768;
  using KeptLine = std::array<unsigned char, kColumns>;

  // A blank screen, cursor at line 1, column 1, labels hidden.
  Screen() = default;

  // The cell at a 1-based line and column, which must lie on the screen.
  Cell cell(int row, int column) const { return line(row)[column - 1]; }
  // The 80 cells of a line, for drawing.
  const std::array<Cell, kColumns>& line(int row) const { return lines_[slot(row)]; }

  int row() const { return row_; }
  // 1 to 81; 81 is the pending wrap, where the visible cursor stands on column 80.
  int column() const { return column_; }
  // Moves the cursor; values off the screen are clamped to line 1-25, column 1-81.
  void set_cursor(int row, int column);

  // One byte of the screen channel: the control codes act (0x07 beep, 0x09 blanks to the next
  // tab stop, 0x0A and 0x0D a new line, 0x0B home, 0x0C clear, 0x1C-0x1F cursor moves), and
  // every other byte is written as a character.
  void write_byte(unsigned char byte);
  // The bytes in order, as write_byte would one by one; quicker for runs of characters.
  void write_bytes(std::string_view bytes);
  // The same for bytes of 0x20 and above, which are no control codes: when they fit the rest
  // of the cursor's line, copied into the cells without a test of each byte (a plain line).
  void write_plain_bytes(std::string_view bytes);
  // The byte as a glyph at the cursor, after a new line when the cursor is at the pending wrap.
  void write_character(unsigned char byte);
  // Column 1 of the next line; line 25 counts as line 24, and on line 24 the text view scrolls.
  void new_line();
  // Blanks lines 1 to 24 and line 25 (showing the labels again while they are shown); the
  // cursor goes home. The lines of the text view it blanks are kept as scrolled off.
  void clear();

  // Shows or hides the function-key labels on line 25: ten slots of 8 columns, each holding
  // its key number 1 to 10 and an empty label.
  void set_key_labels(bool shown);
  bool key_labels_shown() const { return labels_shown_; }

  // One byte written to standard output as a terminal shows it: CR to column 1, LF down a line
  // (scrolling on line 24), BEL a beep, every other byte its glyph with the wrap at column 80.
  void write_terminal_byte(unsigned char byte);

  // The beeps since the last call.
  int take_beeps();
  // Grows with every change of a cell or of the cursor.
  std::uint64_t changes() const { return changes_; }
  // Grows with every line that leaves the screen for the scrollback: one a scroll of the text
  // view, and at a clear each line of the text view down to the last one holding something.
  std::uint64_t scrolls() const { return scrolls_; }
  // The line that left the screen at the scroll numbered `scroll` (0 for the first), as it was
  // then; nullptr when it is no longer kept (kKeptLines scrolls later) or that scroll has not
  // happened.
  const KeptLine* scrolled_line(std::uint64_t scroll) const;
  // Grows with every clear().
  std::uint64_t clears() const { return clears_; }
  // True when every cell of the line is a blank.
  bool line_blank(int row) const;

  // Takes the memory of the kept lines now, not at the first line kept: a screen that is drawn
  // learns before anything is written that it cannot have it (std::bad_alloc), and no scroll
  // needs memory later, not even the one of a failure report.
  void keep_scrolled_lines();

  // The start of a run: a cursor left on line 25 moves to line 24 and the text view scrolls
  // up by one line.
  void start_up();

 private:
  void scroll_text_view();
  // Adds the line's bytes to the ring of kept lines, as the next scroll.
  void keep_line(const std::array<Cell, kColumns>& leaving);
  void blank_line(int row);
  void draw_key_labels();
  // The text view is a ring of 24 lines, so that a scroll moves no cells: top_ is the slot of
  // line 1. Line 25 keeps the last slot.
  int slot(int row) const {
    if (row == kRows) return kTextRows;
    const int s = top_ + row - 1;
    return s < kTextRows ? s : s - kTextRows;
  }

  std::array<std::array<Cell, kColumns>, kRows> lines_{};
  int top_ = 0;
  int row_ = 1;
  int column_ = 1;
  bool labels_shown_ = false;
  int beeps_ = 0;
  std::uint64_t changes_ = 0;
  std::uint64_t scrolls_ = 0;
  std::uint64_t clears_ = 0;
  // The ring of kept lines, made at the first line kept; scroll s is kept at s % kKeptLines.
  std::unique_ptr<KeptLine[]> kept_;
};

}  // namespace vx

#endif  // VELDORAX_CONSOLE_LAYER_CONSOLE_SCREEN_H_
