// Reading an input file or device through one 512-byte block: the end of the data (a read
// that delivers nothing, or in a disk file the byte 0x1A, behind which nothing is read),
// at_end with its read-ahead of one byte, and read_line with the splitting rules: a CR ends
// the line (with one LF after it swallowed, except on a named device), LFs stay in the line
// and so does a CR right after them, NUL bytes are dropped, and the end of the data ends the
// last line. A line longer than the text maximum raises the failure of an over-long text.
#ifndef VELDORAX_CONSOLE_LAYER_INPUT_FILE_H_
#define VELDORAX_CONSOLE_LAYER_INPUT_FILE_H_

#include <array>
#include <string>

#include "console_layer/host/file_system.h"
#include "console_layer/text.h"

namespace vx {

class InputFile {
 public:
  static constexpr int kBlock = 512;

  // A file or character device reached through a handle; `disk` makes 0x1A end the data.
  InputFile(FileSystem& file_system, int handle, bool disk)
      : file_system_(&file_system), handle_(handle), disk_(disk) {}
  // The keyboard (KYBD:), read a byte at a time from the console.
  static InputFile keyboard() { return InputFile(); }

  InputFile(InputFile&& other) noexcept;
  InputFile& operator=(InputFile&&) = delete;
  ~InputFile();

  bool is_keyboard() const { return file_system_ == nullptr; }
  // True when nothing more can be read; reads one byte ahead when the block is used up.
  bool at_end();
  // The next line without its line end; failure 62 when nothing is left.
  Text read_line();
  // Closes the handle (nothing is written); safe to call twice.
  void close();

 private:
  InputFile() = default;
  // read_line for a line that crosses a block or holds NULs or LF CR.
  Text read_collected_line();
  // Reads the next block; false once the end of the data is met.
  bool refill();
  bool available() { return position_ < fill_ || refill(); }

  FileSystem* file_system_ = nullptr;
  int handle_ = -1;
  bool disk_ = false;
  bool end_met_ = false;
  int fill_ = 0;
  int position_ = 0;
  std::array<char, kBlock> block_{};
};

}  // namespace vx

#endif  // VELDORAX_CONSOLE_LAYER_INPUT_FILE_H_
