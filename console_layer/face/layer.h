// The two halves of the layer as they reach each other: the console (screen, keyboard,
// standard output) and the table of open files. Each half is installed once by the program
// runner, or by a test with a fake, and found again through these functions.
#ifndef VELDORAX_CONSOLE_LAYER_FACE_LAYER_H_
#define VELDORAX_CONSOLE_LAYER_FACE_LAYER_H_

#include <cstdlib>
#include <string_view>

#include "console_layer/face/output_channel.h"
#include "console_layer/text/text.h"

namespace vx {

class InputFile;

// The table of open files: the file services of the layer, and what the console needs of
// them. Every operation raises its failure rather than returning an error.
class OpenFiles {
 public:
  virtual ~OpenFiles() = default;
  virtual void open_for_input(const Text& name, int file_number) = 0;
  virtual void open_for_output(const Text& name, int file_number) = 0;
  // True when nothing more can be read from the input file.
  virtual bool at_end(int file_number) = 0;
  // The next line, valid until the next read or close of that file.
  virtual TextView read_line(int file_number) = 0;
  // The listing of the entries that match the pattern, on the screen channel.
  virtual void list_directory(const Text& pattern) = 0;
  // The channel of an open file, for one output statement: failure 52 for a number outside
  // 1 to 255 or not open, failure 54 for a file open for input.
  virtual OutputChannel& output_channel(int file_number) = 0;
  // Flushes and closes every open file. A close that fails frees its file number first and
  // then raises its failure; calling close_all again closes the rest.
  virtual void close_all() = 0;

  // Speed: the input file that at_end and read_line of `file_number` may read directly, without
  // the checks of the number and its mode, as they would pass; nullptr when the call must go
  // through the table. The table keeps one input file so (not the keyboard's) once a read of it
  // passed the checks, and drops it before the number is closed.
  InputFile* kept_reader(int file_number) const {
    return file_number == kept_number_ ? kept_reader_ : nullptr;
  }

 protected:
  void keep_reader(int file_number, InputFile* reader) {
    kept_number_ = file_number;
    kept_reader_ = reader;
  }
  void drop_kept_reader() { keep_reader(0, nullptr); }

 private:
  int kept_number_ = 0;  // no file has the number 0
  InputFile* kept_reader_ = nullptr;
};

// The console: the screen and the keyboard line input, and what the files need of it.
class ConsoleServices {
 public:
  virtual ~ConsoleServices() = default;
  virtual void clear_screen() = 0;
  // Shows the prompt on the screen and returns the line typed (0 to 255 bytes).
  virtual Text read_line_prompted(const Text& prompt) = 0;
  // The screen channel (width 80): the grid on a terminal, else redirected standard output.
  virtual OutputChannel& screen_channel() = 0;
  // The standard-output path of the failure report and of CONS:: into the grid at the cursor
  // as a terminal shows the bytes when standard output is the terminal, else through the one
  // output buffer after every screen byte before them.
  virtual void write_standard_output(std::string_view bytes) = 0;
  // One byte of keyboard input for KYBD:, waiting for it; -1 when standard input has ended.
  virtual int read_keyboard_byte() = 0;
};

// The installed halves; installing nullptr removes one. The finding is inline, as every
// statement finds its half.
namespace installed {
inline OpenFiles* files = nullptr;
inline ConsoleServices* console = nullptr;
}  // namespace installed

inline OpenFiles& open_files() {
  if (installed::files == nullptr) std::abort();  // a wiring fault, not a user's failure
  return *installed::files;
}
inline ConsoleServices& console_services() {
  if (installed::console == nullptr) std::abort();
  return *installed::console;
}
inline void install_open_files(OpenFiles* files) { installed::files = files; }
inline void install_console_services(ConsoleServices* console) { installed::console = console; }

}  // namespace vx

#endif  // VELDORAX_CONSOLE_LAYER_FACE_LAYER_H_
