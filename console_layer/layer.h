// The two halves of the layer as they reach each other: the console (screen, keyboard,
// standard output) and the table of open files. Each half is installed once by the program
// runner, or by a test with a fake, and found again through these functions.
#ifndef VELDORAX_CONSOLE_LAYER_LAYER_H_
#define VELDORAX_CONSOLE_LAYER_LAYER_H_

#include <string_view>

#include "console_layer/output_channel.h"

namespace vx {

// What the console needs of the table of open files.
class OpenFiles {
 public:
  virtual ~OpenFiles() = default;
  // The channel of an open file, for one output statement: failure 52 for a number outside
  // 1 to 255 or not open, failure 54 for a file open for input.
  virtual OutputChannel& output_channel(int file_number) = 0;
  // Flushes and closes every open file. A close that fails frees its file number first and
  // then raises its failure; calling close_all again closes the rest.
  virtual void close_all() = 0;
};

// What the files need of the console.
class ConsoleServices {
 public:
  virtual ~ConsoleServices() = default;
  // The screen channel (width 80): the grid on a terminal, else redirected standard output.
  virtual OutputChannel& screen_channel() = 0;
  // The standard-output path of the failure report and of CONS:: into the grid at the cursor
  // as a terminal shows the bytes when standard output is the terminal, else through the one
  // output buffer after every screen byte before them.
  virtual void write_standard_output(std::string_view bytes) = 0;
  // One byte of keyboard input for KYBD:, waiting for it; -1 when standard input has ended.
  virtual int read_keyboard_byte() = 0;
};

// The installed halves; installing nullptr removes one.
OpenFiles& open_files();
ConsoleServices& console_services();
void install_open_files(OpenFiles* files);
void install_console_services(ConsoleServices* console);

}  // namespace vx

#endif  // VELDORAX_CONSOLE_LAYER_LAYER_H_
