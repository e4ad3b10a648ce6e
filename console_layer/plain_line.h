// A plain line: the output statements of one line (items, column moves and the line end)
// recorded as the bytes they write from column 1 on a channel of 80 columns or more, so that
// the line can go to a channel in one step with the same result. The line stays plain while
// it is fewer than 80 bytes, holds no byte below 0x20, no column move goes back (which would
// start a new line) and one line end closes it; then no fit rule, wrap or control code can act
// on it. Each statement's caller line is kept, so that a failure met in the one step names the
// statement whose bytes met it.
#ifndef VELDORAX_CONSOLE_LAYER_PLAIN_LINE_H_
#define VELDORAX_CONSOLE_LAYER_PLAIN_LINE_H_

#include <cstddef>
#include <span>
#include <string_view>

#include "console_layer/failure.h"
#include "console_layer/output_channel.h"
#include "console_layer/text/small_copy.h"
#include "console_layer/text/text.h"

namespace vx {

class PlainLine {
 public:
  static constexpr std::size_t kMaxSize = 79;
  static_assert(kBlankRun.size() >= kMaxSize);
  static constexpr int kMaxStatements = 16;

  // The statements, with the parameters of the output services of the same names.
  void put_text(const Text& text, CallSite site = CallSite()) {
    if (!statement(site)) return;
    append(text.view());
    end_statement();
  }
  void put_line(const Text& text, CallSite site = CallSite()) {
    if (!statement(site)) return;
    append(text.view());
    end_line();
    end_statement();
  }
  void tab_to(int column, CallSite site = CallSite()) {
    if (!statement(site)) return;
    // Short of kMaxSize the column counts modulo no width of 80 or more.
    const std::size_t to = column < 1 ? 0 : static_cast<std::size_t>(column - 1);
    if (to < size_ || to >= kMaxSize) {
      plain_ = false;
      return;
    }
    copy_bytes(bytes_ + size_, kBlankRun.data(), to - size_);
    size_ = to;
    end_statement();
  }
  void put_using_line(const Text& format, std::span<const float> values,
                      CallSite site = CallSite());

  // True when the statements made one plain line, ended.
  bool plain() const { return plain_ && ended_; }
  // The bytes before the line end.
  std::string_view bytes() const { return std::string_view(bytes_, size_); }
  // The caller's line of the statement that wrote the byte at `offset`, counted over the bytes
  // and then the line end, which is the last statement's.
  unsigned line_of(std::size_t offset) const;

 private:
  bool statement(CallSite site) {
    if (!plain_ || ended_ || count_ == kMaxStatements) {
      plain_ = false;
      return false;
    }
    lines_[count_] = site.line();
    return true;
  }
  void end_statement() { ends_[count_++] = size_; }
  void append(std::string_view bytes) {
    if (bytes.size() > kMaxSize - size_) {
      plain_ = false;
      return;
    }
    copy_bytes(bytes_ + size_, bytes.data(), bytes.size());
    size_ += bytes.size();
  }
  void end_line();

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
