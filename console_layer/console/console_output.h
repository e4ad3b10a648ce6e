// The screen channel over redirected standard output: the bytes go out nearly unchanged through
// one buffer, and the column is a count of what was written. The buffer is also the path of
// everything else the console writes to a redirected standard output, so the order holds.
#ifndef VELDORAX_CONSOLE_LAYER_CONSOLE_CONSOLE_OUTPUT_H_
#define VELDORAX_CONSOLE_LAYER_CONSOLE_CONSOLE_OUTPUT_H_

#include <cstddef>
#include <cstring>
#include <string_view>

#include "console_layer/host/terminal.h"
#include "console_layer/output_channel.h"
#include "console_layer/plain_line.h"
#include "console_layer/text/small_copy.h"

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
      copy_bytes(block_ + used_, bytes.data(), bytes.size());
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

// The screen channel on redirected standard output: every byte unchanged, except that CR and
// LF are each written as CR LF and a zero byte is not written. The column counts the bytes:
// TAB goes from c to m + 1 (m the largest multiple of 8 not above c + 8), LF, VT, FF and CR
// set it to 1, every other byte (the unwritten zero too) adds 1. Width 80, nothing wraps.
class StreamChannel final : public OutputChannel {
 public:
  static constexpr int kWidth = 80;

  explicit StreamChannel(OutputBuffer& out) : out_(out) {}

  int column() const override { return column_; }
  int width() const override { return kWidth; }
  void write_byte(unsigned char byte) override;
  void write_bytes(std::string_view bytes) override;
  void write_line_end() override;
  void put_item(std::string_view bytes) override;
  void move_to_column(int n) override;
  bool put_plain_line(const PlainLine& line) override {
    if (column_ != 1) return false;
    out_.append(line.bytes());
    out_.append("\r\n");
    return true;
  }
  // clear_screen: nothing is written, the count starts again.
  void reset_column() { column_ = 1; }

 private:
  // write_bytes for bytes of which some may need translation.
  void write_translated(std::string_view bytes);

  OutputBuffer& out_;
  int column_ = 1;
};

}  // namespace vx

#endif  // VELDORAX_CONSOLE_LAYER_CONSOLE_CONSOLE_OUTPUT_H_
