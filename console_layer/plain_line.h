// A plain line: the output statements of one line (items, column moves and the line end),
// made once on a channel of its own that records the bytes each statement writes, so that the
// line can then go to several channels at the cost of its bytes alone. The statements run by
// the one set of channel operations (put_text, tab_to, put_using_line), so the fit rule and
// the column moves are the channels' own. The line is plain while it stays within 79 bytes,
// holds no byte below 0x20, no column move goes past column 80 or back (which would start a
// new line) and one line end closes it: then on any channel of 80 columns or more at column 1
// no fit rule, wrap or control code can act on it, and its bytes are the statements' bytes.
//
// Speed (45% of a whole run's instructions, side by side): one plain line in place of the
// statements of a call line on two channels.
#ifndef VELDORAX_CONSOLE_LAYER_PLAIN_LINE_H_
#define VELDORAX_CONSOLE_LAYER_PLAIN_LINE_H_

#include <cstddef>
#include <span>
#include <string_view>

#include "console_layer/failure.h"
#include "console_layer/output_channel.h"
#include "console_layer/text/text.h"

namespace vx {

class PlainLine final : private OutputChannel {
 public:
  static constexpr std::size_t kMaxSize = 79;
  static constexpr int kMaxStatements = 16;

  // The statements, with the parameters of the output services of the same names.
  void put_text(const Text& text, CallSite site = CallSite());
  void put_line(const Text& text, CallSite site = CallSite());
  void tab_to(int column, CallSite site = CallSite());
  void put_using_line(const Text& format, std::span<const float> values,
                      CallSite site = CallSite());

  // True when the statements made one plain line, ended.
  bool plain() const { return plain_ && ended_; }
  // The bytes before the line end.
  std::string_view bytes() const { return std::string_view(bytes_, size_); }
  // The caller's line of the first statement, for the check of a file number.
  unsigned first_line() const { return count_ > 0 ? lines_[0] : 0; }

  // Writes the line on the channel as its statements would (write_plain_line), and true, when
  // the line is plain and the channel at column 1 with 80 columns or more; else writes nothing
  // and gives false.
  bool write_on(OutputChannel& channel) const;
  // The statements: their number, and for statement k its bytes and its caller's line.
  int statements() const { return count_; }
  std::string_view statement_bytes(int k) const {
    const std::size_t from = k == 0 ? 0 : ends_[k - 1];
    return std::string_view(bytes_ + from, ends_[k] - from);
  }
  unsigned statement_line(int k) const { return lines_[k]; }
  // The caller's line of the statement that wrote the byte at `offset`, counted over the bytes
  // and then the line end, which is the last statement's.
  unsigned line_of(std::size_t offset) const;

 private:
  // OutputChannel: the recording. Width kNoLimit, so that the fit rule never acts here; on
  // the channels of the line it cannot act on a line of fewer than 80 bytes either.
  int column() const override { return static_cast<int>(size_) + 1; }
  int width() const override { return kNoLimit; }
  void write_byte(unsigned char byte) override {
    const char c = static_cast<char>(byte);
    write_bytes(std::string_view(&c, 1));
  }
  void write_bytes(std::string_view bytes) override;
  void write_line_end() override;

  // Opens a statement; false when the line is no longer plain, and nothing is recorded.
  bool statement(CallSite site);
  void end_statement() override { ends_[count_++] = size_; }

  char bytes_[kMaxSize];
  std::size_t size_ = 0;
  bool plain_ = true;
  bool ended_ = false;
  int count_ = 0;
  std::size_t ends_[kMaxStatements];  // the size of the bytes after each statement
  unsigned lines_[kMaxStatements];
};

}  // namespace vx

#endif  // VELDORAX_CONSOLE_LAYER_PLAIN_LINE_H_
