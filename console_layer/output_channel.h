// The output channel: every destination of written text (the screen, a disk file, a
// printer, a device) with a current column (1-based, 1 after a line end), a width (1 to 255,
// 255 meaning no limit), the writing of bytes and the line end. The channel operations
// put_text, put_line and tab_to are defined here once, over any channel; they apply the fit
// rule, which put_using_line and the directory listing skip by writing bytes directly.
// A channel raises the failures of its destination (a full disk, a printer out of paper).
#ifndef VELDORAX_CONSOLE_LAYER_OUTPUT_CHANNEL_H_
#define VELDORAX_CONSOLE_LAYER_OUTPUT_CHANNEL_H_

#include <span>
#include <string>
#include <string_view>

#include "console_layer/text/text.h"

namespace vx {

class PlainLine;

// 128 blanks, which the column moves write in runs.
inline constexpr std::string_view kBlankRun =
    "                                                                "
    "                                                                ";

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
  // Writes the destination's line end; the column becomes 1.
  virtual void write_line_end() = 0;
  // Called once after every output statement (character devices flush here).
  virtual void end_statement() {}

  // The bytes as one item: apply_fit_rule, then write_bytes. A channel may do the same in one
  // step of its own.
  virtual void put_item(std::string_view bytes);
  // tab_to below; a channel may do the same in one step of its own.
  virtual void move_to_column(int n);
  // The plain line and the line end in one step, when the channel is at column 1 and the
  // step gives what the line's statements would; true then. Otherwise nothing is written and
  // the result is false: the caller writes the line by its statements. By default the step
  // is not taken.
  virtual bool put_plain_line(const PlainLine& line) {
    static_cast<void>(line);
    return false;
  }
};

// Before an item of `length` bytes: when the column is past 1 and the item is longer than 255
// bytes or than the rest of the line, the line end is written first. No test on a channel of
// width kNoLimit.
void apply_fit_rule(OutputChannel& channel, int length);

// The text as one item: the fit rule, then its bytes. Inline, as every output statement of
// a text comes here.
inline void put_text(OutputChannel& channel, const Text& text) {
  if (!text.empty()) channel.put_item(text.view());
}
// The text as one item, then the line end.
void put_line(OutputChannel& channel, const Text& text);
// To column n of this line, or of the next when the channel is past it; n below 1 acts as 1,
// and n counts modulo the width. The blanks are written without the fit rule.
inline void tab_to(OutputChannel& channel, int n) { channel.move_to_column(n); }

// Writes the format's literal bytes and, for each value in turn, the next digit field filled
// with it, then the literal bytes up to the next field or the format's end, then the line end.
// Literal bytes and field texts go to the channel as plain bytes, without the fit rule.
void put_using_line(OutputChannel& channel, const Text& format, std::span<const float> values);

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
  bool put_plain_line(const PlainLine& line) override;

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

#endif  // VELDORAX_CONSOLE_LAYER_OUTPUT_CHANNEL_H_
