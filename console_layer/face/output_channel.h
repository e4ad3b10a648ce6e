// The output channel: every destination of written text (the screen, a disk file, a
// printer, a device) with a current column (1-based, 1 after a line end), a width (1 to 255,
// 255 meaning no limit), the writing of bytes and the line end. The channel operations
// put_text, put_line and tab_to are defined here once, over any channel: the fit rule and the
// column moves live here and nowhere else. put_using_line and the directory listing skip the
// fit rule by writing bytes directly. A channel raises the failures of its destination (a
// full disk, a printer out of paper).
#ifndef VELDORAX_CONSOLE_LAYER_FACE_OUTPUT_CHANNEL_H_
#define VELDORAX_CONSOLE_LAYER_FACE_OUTPUT_CHANNEL_H_

#include <cstddef>
#include <span>
#include <string>
#include <string_view>

#include "console_layer/text/byte_runs.h"
#include "console_layer/text/text.h"

namespace vx {

// 128 blanks, which the column moves write in runs.
inline constexpr std::string_view kBlankRun =
    "                                                                "
    "                                                                ";

// The end-of-file byte of a text file, which the channels of files and devices drop; the
// screen channel takes it as any other byte (redirected standard output writes it as it is).
constexpr bool never_written(unsigned char byte) { return byte == 0x1A; }
// The plain bytes: every channel writes them as they are, one column each.
constexpr bool plain_byte(unsigned char byte) { return byte >= 0x20; }

class PlainLine;

class OutputChannel {
 public:
  static constexpr int kNoLimit = 255;

  virtual ~OutputChannel() = default;

  // The column at which the next byte goes, 1-based.
  virtual int column() const = 0;
  // The number of columns of a line; kNoLimit means no fit rule and no wrapping.
  virtual int width() const = 0;
  // Writes one byte at the current column by the destination's rules.
  virtual void write_byte(unsigned char byte) = 0;
  // Writes the bytes in order, as write_byte would one by one.
  virtual void write_bytes(std::string_view bytes);
  // A plain line (PlainLine::write_on has checked that it is): written, and true, when the
  // channel is at column 1 with 80 columns or more; else nothing is written and false. By
  // default each statement's bytes by write_bytes under its caller's line, then the line end,
  // each with end_statement. A channel may do the same in one step of its own, looking at its
  // own column: one call where the column, the width and the writing would be three.
  virtual bool write_plain_line(const PlainLine& line);
  // Writes the destination's line end; the column becomes 1.
  virtual void write_line_end() = 0;
  // Called once after every output statement (character devices flush here).
  virtual void end_statement() {}
};

// Before an item of `length` bytes: when the column is past 1 and the item is longer than 255
// bytes or than the rest of the line, the line end is written first. No test on a channel of
// width kNoLimit.
inline void apply_fit_rule(OutputChannel& channel, int length) {
  const int width = channel.width();
  if (width == OutputChannel::kNoLimit) return;
  const int p = channel.column() - 1;
  if (p > 0 && (length > 255 || length > width - p)) channel.write_line_end();
}

// The bytes as one item: the fit rule, then the bytes. Inline, as every output statement of a
// text comes here.
inline void put_item(OutputChannel& channel, std::string_view bytes) {
  if (bytes.empty()) return;
  apply_fit_rule(channel, static_cast<int>(bytes.size()));
  channel.write_bytes(bytes);
}
// The text as one item.
inline void put_text(OutputChannel& channel, const Text& text) { put_item(channel, text.view()); }
// The text as one item, then the line end.
void put_line(OutputChannel& channel, const Text& text);
// To column n of this line, or of the next when the channel is past it; n below 1 acts as 1,
// and n counts modulo the width. The blanks are written without the fit rule.
void tab_to(OutputChannel& channel, int n);

// Writes the format's literal bytes and, for each value in turn, the next digit field filled
// with it, then the literal bytes up to the next field or the format's end, then the line end.
// Literal bytes and field texts go to the channel as plain bytes, without the fit rule.
void put_using_line(OutputChannel& channel, const Text& format, std::span<const float> values);
// The second half of put_using_line: the line's bytes (using_line_text), then the line end.
void write_using_line(OutputChannel& channel, std::string_view line);

// A channel that collects its bytes in memory: for tests and benchmarks. Its column counts
// every byte since the last line end; the line end is CR LF.
class MemoryChannel : public OutputChannel {
 public:
  explicit MemoryChannel(int width = kNoLimit) : width_(width) {}

  int column() const override { return column_; }
  int width() const override { return width_; }
  void write_byte(unsigned char byte) override {
    bytes_.push_back(static_cast<char>(byte));
    ++column_;
  }
  void write_bytes(std::string_view bytes) override {
    bytes_.append(bytes);
    column_ += static_cast<int>(bytes.size());
  }
  void write_line_end() override {
    bytes_.append("\r\n");
    column_ = 1;
  }
  const std::string& bytes() const { return bytes_; }
  void clear() {
    bytes_.clear();
    column_ = 1;
  }

 private:
  int width_;
  int column_ = 1;
  std::string bytes_;
};

}  // namespace vx

#endif  // VELDORAX_CONSOLE_LAYER_FACE_OUTPUT_CHANNEL_H_
