// The operations the estimator is written against: output on the screen channel or on a file
// number, the screen, keyboard line input, the text builders, files and the directory
// listing, and the normal end. Each takes the caller's line as its last, defaulted parameter
// for the failure report's location. A failure never returns: it raises its number and the
// program runner ends the run.
#ifndef VELDORAX_CONSOLE_LAYER_SERVICES_SERVICES_H_
#define VELDORAX_CONSOLE_LAYER_SERVICES_SERVICES_H_

#include <span>

#include "console_layer/face/plain_line.h"
#include "console_layer/failure/failure.h"
#include "console_layer/text/text.h"

namespace vx {

// Where an output statement writes: the screen channel, or the channel of a file number for
// this statement only (52 for a bad or unopened number, 54 for a file open for input).
class Channel {
 public:
  static constexpr Channel screen() { return Channel(true, 0); }
  static constexpr Channel file(int file_number) { return Channel(false, file_number); }
  bool is_screen() const { return screen_; }
  int file_number() const { return file_number_; }

 private:
  constexpr Channel(bool screen, int file_number) : screen_(screen), file_number_(file_number) {}
  bool screen_;
  int file_number_;
};

// Output on a channel.
void put_text(Channel to, const Text& text, CallSite site = CallSite());
void put_line(Channel to, const Text& text, CallSite site = CallSite());
void tab_to(Channel to, int column, CallSite site = CallSite());
// One line of the format's literal text with the values in its digit fields, then the line end.
void put_using_line(Channel to, const Text& format, std::span<const float> values,
                    CallSite site = CallSite());
// The statements of a recorded line (plain_line.h): what the statements themselves write
// there, with the same failures under the same caller's lines, in one step when the line is
// plain.
void put_recorded_line(Channel to, const PlainLine& line);

// The same statements as the program writes them: without a file number on the screen
// channel, with one on that file's.
void put_text(const Text& text, CallSite site = CallSite());
void put_text(const Text& text, int file_number, CallSite site = CallSite());
void put_line(const Text& text, CallSite site = CallSite());
void put_line(const Text& text, int file_number, CallSite site = CallSite());
void tab_to(int column, CallSite site = CallSite());
void tab_to(int column, int file_number, CallSite site = CallSite());
void put_using_line(const Text& format, std::span<const float> values, CallSite site = CallSite());
void put_using_line(int file_number, const Text& format, std::span<const float> values,
                    CallSite site = CallSite());
void put_recorded_line(const PlainLine& line);
void put_recorded_line(const PlainLine& line, int file_number);

// The screen and the keyboard.
void clear_screen(CallSite site = CallSite());
// Shows the prompt and returns the line typed (0 to 255 bytes).
Text read_line_prompted(const Text& prompt, CallSite site = CallSite());
// count copies of the first byte of text (5 for an empty text or count < 0).
Text repeat_text(int count, const Text& text, CallSite site = CallSite());
// The one-byte text with that code (5 outside 0 to 255).
Text char_text(int code, CallSite site = CallSite());

// Files and devices.
void list_directory(const Text& pattern, CallSite site = CallSite());
void open_for_input(const Text& name, int file_number, CallSite site = CallSite());
void open_for_output(const Text& name, int file_number, CallSite site = CallSite());
// -1 when nothing more can be read from the input file, 0 otherwise.
int at_end(int file_number, CallSite site = CallSite());
// The next line, valid until the next read or close of that file; stored into a text with one
// copy.
TextView read_line(int file_number, CallSite site = CallSite());
void close_all(CallSite site = CallSite());
// Closes every file and ends the run normally, exit status 0. Does not return.
[[noreturn]] void end_program(CallSite site = CallSite());

// Thrown by end_program after the files are closed; the program runner catches it and ends the
// run with exit status 0. Not a std::exception, like Failure.
struct ProgramEnd {};

}  // namespace vx

#endif  // VELDORAX_CONSOLE_LAYER_SERVICES_SERVICES_H_
