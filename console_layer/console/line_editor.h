// The state of the line being typed at a prompt: its bytes (at most 255), the cursor position
// in it and the insert mode, changed by one small operation per key apart from any drawing.
// Each operation reports what it changed, so that the caller can show the line again from the
// first changed position and blank the tail of a longer former line.
#ifndef VELDORAX_CONSOLE_LAYER_CONSOLE_LINE_EDITOR_H_
#define VELDORAX_CONSOLE_LAYER_CONSOLE_LINE_EDITOR_H_

#include <string>
#include <string_view>

namespace vx {

class LineEditor {
 public:
  static constexpr int kMaxLength = 255;
  // The most typed bytes placed together as one group.
  static constexpr int kGroupLimit = 16;

  struct Change {
    // The first position whose byte changed, or kNone; everything from it on is shown again.
    static constexpr int kNone = -1;
    int first_changed = kNone;
    // The length of the line before the operation.
    int old_length = 0;
    bool beep = false;
    // Enter: the line is finished.
    bool done = false;
    // Ctrl-C: a Break.
    bool break_requested = false;
    // Ctrl-T: the function-key labels are to be shown or hidden.
    bool toggle_labels = false;
  };

  // Whether a key (a byte, a Key value or a typed glyph) is a byte to be placed in the line:
  // 0x01 to 0xFF other than the editing keys' codes, and every typed glyph.
  static bool is_placed_byte(int key);

  // Places typed bytes at the cursor: overwriting or inserting by the mode, the cursor moving
  // past them. A group that would make the line longer than 255 bytes is refused whole with a
  // beep.
  Change place(std::string_view bytes);
  // Acts on one key that is not a placed byte: the editing keys with their Ctrl-letter forms;
  // Key::kRefused beeps and every other key does nothing.
  Change press(int key);

  const std::string& line() const { return line_; }
  int position() const { return position_; }
  bool insert_mode() const { return insert_mode_; }

 private:
  Change start() const;
  Change move_to(int position);
  Change delete_range(int from, int to);

  std::string line_;
  int position_ = 0;
  bool insert_mode_ = false;
};

}  // namespace vx

#endif  // VELDORAX_CONSOLE_LAYER_CONSOLE_LINE_EDITOR_H_
