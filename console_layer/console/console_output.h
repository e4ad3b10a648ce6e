// The two screen channels: on the terminal, into the grid of the screen; on redirected standard
// output, nearly unchanged through one buffer, with the column a count of what was written.
// The buffer is also the path of everything else the console writes to a redirected standard
// output, so the order holds.
#ifndef VELDORAX_CONSOLE_LAYER_CONSOLE_CONSOLE_OUTPUT_H_
#define VELDORAX_CONSOLE_LAYER_CONSOLE_CONSOLE_OUTPUT_H_

#include <cstddef>
#include <cstring>
#include <string>
#include <string_view>

#include "console_layer/console/screen.h"
#include "console_layer/face/output_channel.h"
#include "console_layer/host/terminal.h"

namespace vx {

// The bytes of a transcript as a terminal that cannot address the cursor shows them: each code
// page 437 byte as its glyph in UTF-8 (an ESC too, so that no escape sequence reaches the
// terminal), except the bytes that such a terminal does itself: CR, LF, TAB and BEL go as
// they are, and VT and FF, after which the transcript's next byte stands in column 1, each
// become a line end (CR LF).
std::string transcript_glyphs(std::string_view bytes);

// Bytes for one descriptor, written in blocks: when the block is full and on flush(). With
// `glyphs` each block is written as transcript_glyphs gives it.
class OutputBuffer {
 public:
  static constexpr std::size_t kBlock = 64 * 1024;

  OutputBuffer(Terminal& terminal, int descriptor, bool glyphs = false)
      : terminal_(terminal), descriptor_(descriptor), glyphs_(glyphs) {}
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
  // The two runs of bytes, one after the other.
  void append(std::string_view first, std::string_view second) {
    if (first.size() + second.size() <= kBlock - used_) {  // the common case, inline
      std::memcpy(block_ + used_, first.data(), first.size());
      std::memcpy(block_ + used_ + first.size(), second.data(), second.size());
      used_ += first.size() + second.size();
      return;
    }
    append(first);
    append(second);
  }
  // The first `size` bytes of `padded`, which holds N readable bytes (size below N), then CR
  // LF. With room for N + 2 bytes they go in moves of N bytes and of 2, which the compiler
  // knows: the bytes past the size are written over by what comes next.
  template <std::size_t N>
  void append_line(const char* padded, std::size_t size) {
    if (N + 2 <= kBlock - used_) {  // the common case, inline
      std::memcpy(block_ + used_, padded, N);
      std::memcpy(block_ + used_ + size, "\r\n", 2);
      used_ += size + 2;
      return;
    }
    append_line_in_blocks(padded, size);
  }
  void flush();
  // True when something was written and the last byte written did not end a line (an LF, or a
  // VT or FF, which the glyphs turn into a line end): what comes next would continue its line.
  bool line_open() const { return used_ > 0 ? !ends_line(block_[used_ - 1]) : line_open_; }
  // The terminal's own echo ended the line (after a flush).
  void note_line_ended() { line_open_ = false; }

 private:
  static bool ends_line(char byte) { return byte == '\n' || byte == '\v' || byte == '\f'; }
  void append_in_blocks(std::string_view bytes);
  // append_line where the block has no room for the padded bytes (out of line: the common
  // line keeps no registers for it).
  [[gnu::noinline]] void append_line_in_blocks(const char* bytes, std::size_t size);

  Terminal& terminal_;
  int descriptor_;
  bool glyphs_;
  bool line_open_ = false;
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
  bool write_plain_line(const PlainLine& line) override;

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
  bool write_plain_line(const PlainLine& line) override;
  void write_line_end() override;
  // clear_screen: nothing is written, the count starts again.
  void reset_column() { column_ = 1; }

 private:
  static constexpr std::string_view kLineEnd = "\r\n";

  OutputBuffer& out_;
  int column_ = 1;
};

}  // namespace vx

#endif  // VELDORAX_CONSOLE_LAYER_CONSOLE_CONSOLE_OUTPUT_H_
