// Reading an input file or device through one 512-byte block: the end of the data (a read
// that delivers nothing, or in a disk file the byte 0x1A, behind which nothing is read),
// at_end with its read-ahead of one byte, and read_line with the splitting rules: a CR ends
// the line (with one LF after it swallowed, except on a named device), LFs stay in the line
// and so does a CR right after them, NUL bytes are dropped, and the end of the data ends the
// last line. A line longer than the text maximum raises the failure of an over-long text.
#ifndef VELDORAX_CONSOLE_LAYER_INPUT_FILE_H_
#define VELDORAX_CONSOLE_LAYER_INPUT_FILE_H_

#include <array>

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
  // True when an unread byte is in the block, so that at_end is false without a read.
  bool holds_bytes() const { return position_ < fill_; }
  // The next line without its line end; failure 62 when nothing is left.
  Text read_line();
  // read_line, storing the line into `line` (whose bytes are replaced).
  void read_line_into(Text& line);
  // The ordinary line of a file (not the keyboard): when the next line lies wholly in the
  // block, is ended by a CR with the byte after it in the block too (or the data ended there),
  // holds no NUL nor an LF right before the CR and fits a text's inline bytes (so that storing
  // it needs no memory), stores it into `line` and returns true. Otherwise returns false and
  // nothing is read. Reads no block and raises nothing.
  bool read_ordinary_line(Text& line);
  // Closes the handle (nothing is written); safe to call twice.
  void close();

 private:
  // The scans of the block load sixteen bytes at a time from any byte before its end, so the
  // block has sixteen bytes of room behind it, which no read fills.
  static constexpr int kScanRoom = 16;

  InputFile() = default;
  // Reads the next block; false once the end of the data is met.
  bool refill();
  bool available() { return position_ < fill_ || refill(); }
  // After the CR ending a line: one LF after it belongs to the line end, except on the
  // keyboard.
  void skip_line_feed();

  FileSystem* file_system_ = nullptr;
  int handle_ = -1;
  bool disk_ = false;
  bool end_met_ = false;
  int fill_ = 0;
  int position_ = 0;
  std::array<char, kBlock + kScanRoom> block_{};
};

}  // namespace vx

#endif  // VELDORAX_CONSOLE_LAYER_INPUT_FILE_H_
