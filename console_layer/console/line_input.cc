#include "console_layer/console/line_input.h"

#include <string>

#include "console_layer/console/key_decoder.h"
#include "console_layer/console/line_editor.h"

namespace vx {
namespace {

// The line as shown on the grid: where it starts, and how to show it again after a change.
// Every byte of the line is shown as its glyph.
class ShownLine {
 public:
  explicit ShownLine(Screen& screen)
      : screen_(screen), row_(screen.row()), column_(screen.column()) {}

  // Shows the line again from the first changed position, blanks what is left of a longer
  // former line, and puts the cursor back on the editor's position.
  void show(const LineEditor& editor, const LineEditor::Change& change) {
    if (change.beep) screen_.write_byte(0x07);
    const std::string& line = editor.line();
    const int length = static_cast<int>(line.size());
    if (change.first_changed != LineEditor::Change::kNone) {
      put_cursor_after(change.first_changed);
      for (int i = change.first_changed; i < length; ++i) {
        write(static_cast<unsigned char>(line[static_cast<std::size_t>(i)]));
      }
      for (int i = length; i < change.old_length; ++i) write(' ');
    }
    put_cursor(editor.position(), length);
  }

  // The cursor on a position of a line of the given length: on the byte there, or after the
  // last byte (the pending wrap when that byte is in column 80).
  void put_cursor(int position, int length) {
    if (position < length) {
      const int offset = column_ - 1 + position;
      screen_.set_cursor(row_ + offset / Screen::kColumns, offset % Screen::kColumns + 1);
    } else {
      put_cursor_after(position);
    }
  }

 private:
  // The cursor just after the byte before `position` (at the start for position 0).
  void put_cursor_after(int position) {
    if (position == 0) {
      screen_.set_cursor(row_, column_);
      return;
    }
    const int offset = column_ - 1 + position - 1;
    screen_.set_cursor(row_ + offset / Screen::kColumns, offset % Screen::kColumns + 2);
  }

  // One byte at the cursor; a scroll of the text view moves the start of the line up with it.
  void write(unsigned char byte) {
    const std::uint64_t scrolls = screen_.scrolls();
    screen_.write_character(byte);
    row_ -= static_cast<int>(screen_.scrolls() - scrolls);
  }

  Screen& screen_;
  int row_;
  int column_;
};

}  // namespace

int GivenAnswer::next_key() {
  if (next_ < bytes_.size()) return static_cast<unsigned char>(bytes_[next_++]);
  // The Enter, and again after it: a line editor that asked for more would end the line.
  next_ = bytes_.size() + 1;
  return '\r';
}

Text read_line_on_screen(Screen& screen, KeySource& keys, const Text& prompt,
                         const StandardOutputWriter& write_standard_output) {
  for (int i = 0; i < prompt.length(); ++i) screen.write_byte(prompt[i]);
  if (screen.column() == Screen::kPendingWrap) screen.new_line();

  LineEditor editor;
  ShownLine shown(screen);
  std::string group;
  for (;;) {
    const int key = keys.next_key();
    if (LineEditor::is_placed_byte(key)) {
      group.push_back(static_cast<char>(key_byte(key)));
      if (static_cast<int>(group.size()) < LineEditor::kGroupLimit && keys.key_waiting()) {
        continue;
      }
      shown.show(editor, editor.place(group));
      group.clear();
      continue;
    }
    // Bytes typed before an editing key are placed before it acts.
    if (!group.empty()) {
      shown.show(editor, editor.place(group));
      group.clear();
    }
    const LineEditor::Change change = editor.press(key);
    shown.show(editor, change);
    if (change.toggle_labels) screen.set_key_labels(!screen.key_labels_shown());
    if (change.break_requested) {
      const int length = static_cast<int>(editor.line().size());
      shown.put_cursor(length, length);
      keys.discard_waiting();
      write_standard_output("*Break*");
      throw Break{};
    }
    if (change.done) break;
  }
  screen.new_line();
  return Text(editor.line());
}

}  // namespace vx
