// The two screen channels: on the terminal, into the grid of the screen; on redirected standard
// output, nearly unchanged through one buffer, with the column a count of what was written.
// The buffer is also the path of everything else the console writes to a redirected standard
// output, so the order holds.
#ifndef VELDORAX_CONSOLE_LAYER_CONSOLE_CONSOLE_OUTPUT_H_
#define VELDORAX_CONSOLE_LAYER_CONSOLE_CONSOLE_OUTPUT_H_

#include <cstddef>
#include <cstring>
#include <string_view>

#include "console_layer/console/screen.h"
#include "console_layer/host/terminal.h"
#include "console_layer/output_channel.h"

namespace vx {

// Bytes for one descriptor, written in blocks: when the block is full and on flush().
class OutputBuffer {
 public:
  static constexpr std::size_t kBlock = 64 * 1024;

  OutputBuffer(Terminal& terminal, int descriptor) : terminal_(terminal), descriptor_(descriptor) {}
  ~OutputBuffer() { flush(); }
  OutputBuffer(const OutputBuffer&) = delete;
  OutputBuffer& operator=(const OutputBuffer&) = delete;

  void append(char byte) {
    if (used_ == kBlock) flush();
    block_[used_++] = byte;
  }
  void append(std::string_view bytes) {
    if (bytes.size() <= kBlock - used_) {  // the common case, inline
      std::memcpy(block_ + used_, bytes.data(), bytes.size());
      used_ += bytes.size();
      return;
    }
    append_in_blocks(bytes);
  }
  void flush();

 private:
  void append_in_blocks(std::string_view bytes);

  Terminal& terminal_;
  int descriptor_;
  std::size_t used_ = 0;
  char block_[kBlock];
};

// The screen channel on the terminal: the bytes go into the grid by the screen rules, the
// column is the cursor's (81 at the pending wrap) and the line end is a new line.
class GridChannel final : public OutputChannel {
 public:
  explicit GridChannel(Screen& screen) : screen_(screen) {}

  int column() const override { return screen_.column(); }
  int width() const override { return Screen::kColumns; }
  void write_byte(unsigned char byte) override { screen_.write_byte(byte); }
  void write_bytes(std::string_view bytes) override { screen_.write_bytes(bytes); }
  void write_line_end() override { screen_.new_line(); }
  // Speed: the line's bytes in one step, as no statement of the grid can fail.
  void write_plain_line(const PlainLine& line) override;

 private:
  Screen& screen_;
};

// The screen channel on redirected standard output: every byte unchanged, except that CR and
// LF are each written as CR LF and a zero byte is not written. The column counts the bytes:
// TAB goes from c to m + 1 (m the largest multiple of 8 not above c + 8), LF, VT, FF and CR
// set it to 1, every other byte (the unwritten zero too) adds 1. Width 80, nothing wraps.
class StreamChannel final : public OutputChannel {
 public:
  static constexpr int kWidth = 80;

  // The rule of the bytes that go out as they are, one column each: all but the zero byte
  // and TAB, LF, VT, FF and CR.
  static constexpr bool written_as_is(unsigned char byte) {
    return byte > 0x0D || (byte != 0x00 && byte < 0x09);
  }

  explicit StreamChannel(OutputBuffer& out) : out_(out) {}

  int column() const override { return column_; }
  int width() const override { return kWidth; }
  void write_byte(unsigned char byte) override;
  void write_bytes(std::string_view bytes) override;
  // Speed: the line's bytes and the line end in one copy.
  void write_plain_line(const PlainLine& line) override;
  void write_line_end() override;
  // clear_screen: nothing is written, the count starts again.
  void reset_column() { column_ = 1; }

 private:
  OutputBuffer& out_;
  int column_ = 1;
};

}  // namespace vx

#endif  // VELDORAX_CONSOLE_LAYER_CONSOLE_CONSOLE_OUTPUT_H_
