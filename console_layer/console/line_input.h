// Reading one line at a prompt on the screen grid: the prompt is written by the screen rules,
// then the line editor runs on the keys of a KeySource, and the line is shown on the grid as it
// changes (wrapping at column 80 and scrolling the text view) until Enter or a Break. Free of
// any terminal: the caller draws the grid while the key source waits.
#ifndef VELDORAX_CONSOLE_LAYER_CONSOLE_LINE_INPUT_H_
#define VELDORAX_CONSOLE_LAYER_CONSOLE_LINE_INPUT_H_

#include <functional>
#include <string>
#include <string_view>

#include "console_layer/console/screen.h"
#include "console_layer/text/text.h"

namespace vx {

// Where the keys come from: a byte 0 to 255, a Key value or a typed glyph each
// (console_layer/console/key_decoder.h).
class KeySource {
 public:
  virtual ~KeySource() = default;
  // The next key, waiting for it; the console draws the screen before it waits.
  virtual int next_key() = 0;
  // Whether a key can be had without waiting.
  virtual bool key_waiting() = 0;
  // Drops every key that is waiting.
  virtual void discard_waiting() = 0;
};

// The keys of an answer given before the run (on the command line): its bytes, every one
// placed as it stands and all of them waiting at once, then Enter. The bytes must be a line
// that could be typed: at most 255 of them, none below 0x20.
class GivenAnswer : public KeySource {
 public:
  explicit GivenAnswer(std::string bytes) : bytes_(std::move(bytes)) {}

  int next_key() override;
  bool key_waiting() override { return next_ <= bytes_.size(); }
  void discard_waiting() override { next_ = bytes_.size() + 1; }

 private:
  std::string bytes_;
  // The next byte to hand out; bytes_.size() is the Enter, past it nothing is left.
  std::size_t next_ = 0;
};

// Thrown after a Break was shown ("*Break*" written); the runner ends the program on it. It is
// no failure and deliberately no std::exception, so that nothing else catches it by accident.
struct Break {};

// Writes bytes to standard output (on a terminal: into the grid at the cursor).
using StandardOutputWriter = std::function<void(std::string_view)>;

// Shows the prompt at the cursor and returns the line typed, 0 to 255 bytes; the cursor then
// stands at column 1 of the line after the one it stood on at Enter. Beeps go to the screen
// (Screen::take_beeps). On Ctrl-C the cursor goes to the end of the line, the waiting keys are
// discarded, "*Break*" is written to standard output and Break is thrown. Any exception of
// the key source (the end of redirected input, a signal) passes through.
Text read_line_on_screen(Screen& screen, KeySource& keys, const Text& prompt,
                         const StandardOutputWriter& write_standard_output);

}  // namespace vx

#endif  // VELDORAX_CONSOLE_LAYER_CONSOLE_LINE_INPUT_H_
