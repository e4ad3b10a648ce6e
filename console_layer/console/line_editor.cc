/*
 * Edits one line of bytes in memory and tells the caller, through a Change, what each key did.
 * Bytes that go into the line arrive through place, while press carries out the editing keys and
 * ignores the rest. Both work on the same line, cursor position and insert flag, and the cursor
 * stays between 0 and the line length. Nothing is drawn here: the Change carries the old length,
 * the first changed position and requests such as a beep or a break.
 */
#include "console_layer/console/line_editor.h"

#include <algorithm>

#include "console_layer/console/key_decoder.h"

namespace vx {
namespace {

// The codes of the editing keys typed as Ctrl letters (or as their own control keys).
constexpr int kCtrlB = 0x02;  // Ctrl-Left
constexpr int kCtrlC = 0x03;  // Break
constexpr int kCtrlE = 0x05;  // Ctrl-End
constexpr int kCtrlF = 0x06;  // Ctrl-Right
constexpr int kCtrlH = 0x08;  // Backspace
constexpr int kCtrlI = 0x09;  // Tab
constexpr int kCtrlK = 0x0B;  // Home
constexpr int kCtrlM = 0x0D;  // Enter
constexpr int kCtrlN = 0x0E;  // End
constexpr int kCtrlR = 0x12;  // Ins
constexpr int kCtrlT = 0x14;  // the function-key labels
constexpr int kCtrlU = 0x15;  // Esc
constexpr int kEsc = 0x1B;
constexpr int kCtrlBackslash = 0x1C;  // Right
constexpr int kCtrlBracket = 0x1D;    // Left

// Only ASCII letters and digits count, so an accented letter such as 0x82 separates words just as
// a space does.
bool is_word_byte(unsigned char b) {
  return (b >= 'A' && b <= 'Z') || (b >= 'a' && b <= 'z') || (b >= '0' && b <= '9');
}

}  // namespace

// Tells the keys meant for place from those meant for press. A typed glyph passes even when its
// byte equals an editing code: 0x101B is placed, 0x1B is not.
bool LineEditor::is_placed_byte(int key) {
  if (is_typed_glyph(key)) return true;
  if (key < 0x01 || key > 0xFF) return false;
  switch (key) {
    case kCtrlB:
    case kCtrlC:
    case kCtrlE:
    case kCtrlF:
    case kCtrlH:
    case kCtrlI:
    case kCtrlK:
    case kCtrlM:
    case kCtrlN:
    case kCtrlR:
    case kCtrlT:
    case kCtrlU:
    case kEsc:
    case kCtrlBackslash:
    case kCtrlBracket:
      return false;
    default:
      return true;
  }
}

// Must run before the line is altered, or old_length would already hold the new length.
LineEditor::Change LineEditor::start() const {
  Change change;
  change.old_length = static_cast<int>(line_.size());
  return change;
}

// Takes all the bytes or none: if the result would pass kMaxLength, the line and cursor stay as
// they are. When overtyping, the line grows only past its end: length 10, position 8 and 5 bytes
// give 13.
LineEditor::Change LineEditor::place(std::string_view bytes) {
  Change change = start();
  if (bytes.empty()) return change;
  const int count = static_cast<int>(bytes.size());
  const int length = static_cast<int>(line_.size());
  const int new_length = insert_mode_ ? length + count : std::max(length, position_ + count);
  if (new_length > kMaxLength) {
    change.beep = true;
    return change;
  }
  if (insert_mode_) {
    line_.insert(static_cast<std::size_t>(position_), bytes);
  } else {
    line_.resize(static_cast<std::size_t>(new_length));
    line_.replace(static_cast<std::size_t>(position_), bytes.size(), bytes);
  }
  change.first_changed = position_;
  position_ += count;
  return change;
}

LineEditor::Change LineEditor::move_to(int position) {
  Change change = start();
  position_ = position;
  return change;
}

// Removes the bytes from `from` up to but not including `to`. The cursor is not moved, so a caller
// that deletes before it must set position_ itself.
LineEditor::Change LineEditor::delete_range(int from, int to) {
  Change change = start();
  if (from >= to) return change;
  line_.erase(static_cast<std::size_t>(from), static_cast<std::size_t>(to - from));
  change.first_changed = from;
  return change;
}

LineEditor::Change LineEditor::press(int key) {
  const int length = static_cast<int>(line_.size());
  // Apart from Enter and Ins, the keys handled here leave insert mode as it was, so a Backspace
  // does not interrupt inserting.
  switch (key) {
    case kCtrlM: {
      insert_mode_ = false;
      Change change = start();
      change.done = true;
      return change;
    }
    case kCtrlC: {
      Change change = start();
      change.break_requested = true;
      return change;
    }
    case kCtrlH:
      if (position_ > 0) {
        --position_;
        return delete_range(position_, position_ + 1);
      }
      // At the start of the line Backspace deletes the first byte instead; on an empty line the
      // range is empty and nothing changes.
      return delete_range(0, std::min(1, length));
    case key_value(Key::kDelete):
      return delete_range(position_, std::min(position_ + 1, length));
    case kCtrlI:
      // Spaces up to the next multiple of 8: 6 from position 10, a full 8 from position 8. They
      // overtype the text unless insert mode is on.
      return place(std::string(static_cast<std::size_t>(8 - position_ % 8), ' '));
    case key_value(Key::kInsert):
    case kCtrlR:
      insert_mode_ = !insert_mode_;
      return start();
    case kCtrlT: {
      Change change = start();
      change.toggle_labels = true;
      return change;
    }
    case key_value(Key::kRefused): {
      Change change = start();
      change.beep = true;
      return change;
    }
    default:
      break;
  }

  // The keys below switch insert mode off first.
  switch (key) {
    case key_value(Key::kLeft):
    case kCtrlBracket:
      insert_mode_ = false;
      return move_to(std::max(position_ - 1, 0));
    case key_value(Key::kRight):
    case kCtrlBackslash:
      insert_mode_ = false;
      if (position_ < length) return move_to(position_ + 1);
      // At the end of the line, moving right adds a space, or beeps when the line is full.
      return place(" ");
    case key_value(Key::kHome):
    case kCtrlK:
      insert_mode_ = false;
      return move_to(0);
    case key_value(Key::kEnd):
    case kCtrlN:
      insert_mode_ = false;
      return move_to(length);
    case key_value(Key::kCtrlLeft):
    case kCtrlB: {
      insert_mode_ = false;
      // Steps back over separators, then to the start of the word before them: in "ab  cd", 6 goes
      // to 4, and 4 goes to 0.
      int i = position_;
      while (i > 0 && !is_word_byte(static_cast<unsigned char>(line_[i - 1]))) --i;
      while (i > 0 && is_word_byte(static_cast<unsigned char>(line_[i - 1]))) --i;
      return move_to(i);
    }
    case key_value(Key::kCtrlRight):
    case kCtrlF: {
      insert_mode_ = false;
      // Leaves the current word, then skips the separators: in "ab  cd", 0 goes to 4, and 4 goes
      // to the end at 6.
      int i = position_;
      while (i < length && is_word_byte(static_cast<unsigned char>(line_[i]))) ++i;
      while (i < length && !is_word_byte(static_cast<unsigned char>(line_[i]))) ++i;
      return move_to(i);
    }
    case key_value(Key::kCtrlEnd):
    case kCtrlE:
      insert_mode_ = false;
      return delete_range(position_, length);
    case kEsc:
    case kCtrlU:
      insert_mode_ = false;
      // Reset here because delete_range leaves the cursor alone, and it would otherwise point past
      // the end of the emptied line.
      position_ = 0;
      return delete_range(0, length);
    default:
      // Up, Down, PgUp, PgDn, the function keys and the rest leave the line as it is.
      return start();
  }
}

}  // namespace vx
