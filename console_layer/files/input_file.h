// Reading an input file or device through one block (512 bytes from a device, 64 KiB from a
// disk file, as the host reads a regular file in any case): the end of the data (a read
// that delivers nothing, or in a disk file the byte 0x1A, behind which nothing is read),
// at_end with its read-ahead of one byte, and read_line with the splitting rules: a CR ends
// the line (with one LF after it swallowed, except on a named device), LFs stay in the line
// and so does a CR right after them, NUL bytes are dropped, and the end of the data ends the
// last line. A line longer than the text maximum raises the failure of an over-long text.
#ifndef VELDORAX_CONSOLE_LAYER_FILES_INPUT_FILE_H_
#define VELDORAX_CONSOLE_LAYER_FILES_INPUT_FILE_H_

#include <bit>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string_view>

#include "console_layer/host/file_system.h"
#include "console_layer/text/byte_blocks.h"
#include "console_layer/text/text.h"

namespace vx {

class InputFile {
 public:
  static constexpr int kBlock = 512;
  static constexpr int kDiskBlock = 64 * 1024;

  // A file or character device reached through a handle; `disk` (a regular file) makes 0x1A
  // end the data and reads kDiskBlock bytes at a time.
  InputFile(FileSystem& file_system, int handle, bool disk);
  // The keyboard (KYBD:), read a byte at a time from the console.
  static InputFile keyboard() { return InputFile(); }

  InputFile(InputFile&& other) noexcept;
  InputFile& operator=(InputFile&&) = delete;
  ~InputFile();

  bool is_keyboard() const { return file_system_ == nullptr; }
  // True when nothing more can be read; reads one byte ahead when the block is used up.
  bool at_end() { return !available(); }
  // True when an unread byte of the data is in the block: at_end is false, without a read.
  bool byte_at_hand() const { return position_ < fill_ && !ends_data(bytes_[position_]); }
  // The next line without its line end, valid until the next read or close; failure 62 when
  // nothing is left.
  TextView read_line() {
    TextView line;
    return common_line(line) ? line : collected_line();
  }
  // Speed: the common line, whose CR is in a block of only_crs_stop_ but not its last byte, is
  // not longer than a text and has no LF right before it, is found inline and handed out in
  // `line` where it stands, without a copy; the LF after its CR is at hand and taken with it.
  // False, and nothing read, for every other line, which read_line collects by the rules.
  // Never fails.
  bool common_line(TextView& line) {
    if (!only_crs_stop_) return false;
    const char* const begin = bytes_.get() + position_;
    const char* const end = bytes_.get() + fill_;
    const char* const cr = first_cr(begin, end);
    if (end - cr > 1 && cr - begin <= Text::kMaxLength && (cr == begin || cr[-1] != kLf)) {
      position_ = static_cast<int>(cr + 1 - bytes_.get()) + (cr[1] == kLf ? 1 : 0);
      line = TextView(std::string_view(begin, static_cast<std::size_t>(cr - begin)));
      return true;
    }
    return false;
  }
  // Closes the handle (nothing is written); safe to call twice.
  void close();

  // The rule of the bytes that the splitting acts on: a CR, a NUL, and the end byte of a disk
  // file's data (0x1A; a NUL stands for it in a file that has none). Every other byte stays
  // in the line.
  static constexpr bool is_stop(unsigned char byte, unsigned char end_byte) {
    return byte == '\r' || byte == 0 || byte == end_byte;
  }
  // The index of the first stop in `bytes`, or its size when there is none.
  static std::size_t first_stop(std::string_view bytes, unsigned char end_byte);

 private:
  // The end byte of a file that has none: no byte equals it.
  static constexpr int kNoEndByte = 0x100;
  static constexpr char kLf = '\n';
  // The first CR in [from, end), or end: what first_stop finds in bytes that hold no NUL and
  // no end byte. Speed: inline, and 64 bytes at a time, so that the CR of a log line (a few
  // dozen bytes) is found in one step, without a branch that depends on the line's length.
  static const char* first_cr(const char* from, const char* end) {
    // One bit for each CR of the sixteen bytes at p.
    const auto crs_at = [](const char* p) -> std::uint64_t {
      return byte_blocks::lane_bits(byte_blocks::load(p) == static_cast<unsigned char>('\r'));
    };
    for (; end - from >= 64; from += 64) {
      const std::uint64_t crs = crs_at(from) | crs_at(from + 16) << 16 | crs_at(from + 32) << 32 |
                                crs_at(from + 48) << 48;
      if (crs != 0) return from + std::countr_zero(crs);
    }
    for (; end - from >= 16; from += 16) {
      if (const std::uint64_t crs = crs_at(from); crs != 0) return from + std::countr_zero(crs);
    }
    while (from < end && *from != '\r') ++from;
    return from;
  }

  InputFile() = default;
  // A 0x1A in a disk file: the data ends before it. The block is cut there not when it is
  // read but when the line search or at_end meets the byte; no byte behind it is looked at
  // first.
  bool ends_data(char byte) const { return static_cast<unsigned char>(byte) == end_byte_; }
  void end_data_at(int at) {
    fill_ = at;
    end_met_ = true;
  }
  // Reads the next block; false once the end of the data is met.
  bool refill();
  // True when an unread byte is at hand, reading the next block when the block is used up.
  bool available() { return byte_at_hand() || next_available(); }
  // available once the block is used up or its next byte is the end byte.
  bool next_available();
  // read_line for every line but the common one: failure 62 when nothing is left, else the
  // line collected into line_.
  TextView collected_line();
  // The next line, known to have a byte at hand, collected into `line` piece by piece.
  void collect_line(Text& line);
  // After the CR ending a line: one LF after it belongs to the line end, except on the
  // keyboard.
  void skip_line_feed();
  // The end byte as the stop rule takes it.
  unsigned char stop_end_byte() const {
    return end_byte_ == kNoEndByte ? 0 : static_cast<unsigned char>(end_byte_);
  }

  FileSystem* file_system_ = nullptr;
  int handle_ = -1;
  int end_byte_ = kNoEndByte;
  bool end_met_ = false;
  // The index of the first stop from `at` on in the block, or fill_.
  int next_stop(int at) const;

  // The unread bytes are bytes_[position_, fill_).
  int fill_ = 0;
  int position_ = 0;
  // Speed: the block holds no NUL and no end byte, so its stops are its CRs, which the C
  // library's search finds. Found once for each block read.
  bool only_crs_stop_ = false;
  int block_size_ = 1;
  std::unique_ptr<char[]> bytes_ = std::make_unique<char[]>(1);
  // A line that is not handed out where it stands in the block, collected.
  Text line_;
};

}  // namespace vx

#endif  // VELDORAX_CONSOLE_LAYER_FILES_INPUT_FILE_H_
