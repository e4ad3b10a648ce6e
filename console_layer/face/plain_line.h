// A recorded line: the output statements of one line (items, column moves and the line end)
// kept with their caller's lines, so that the line can be written on several channels and
// each gets what the statements themselves would write there. A line that stays plain goes
// to a channel in one step at the cost of its bytes: within 79 bytes, no byte below 0x20, no
// column move past column 80 or back (which would start a new line) and one line end that
// closes it. Then on any channel of 80 columns or more at column 1 no fit rule, wrap or
// control code can act on it, and its bytes are the statements' bytes. Any other line, or a
// channel elsewhere, gets the statements one by one (write_statement).
//
// Speed: one step of the line's bytes in place of its statements on each channel.
#ifndef VELDORAX_CONSOLE_LAYER_FACE_PLAIN_LINE_H_
#define VELDORAX_CONSOLE_LAYER_FACE_PLAIN_LINE_H_

#include <algorithm>
#include <cstddef>
#include <cstring>
#include <memory>
#include <span>
#include <string_view>

#include "console_layer/face/output_channel.h"
#include "console_layer/failure/failure.h"
#include "console_layer/text/text.h"

namespace vx {

// Trivially copyable values appended in order: N of them are held in the object itself, and
// more move to the heap (std::bad_alloc when none can be had).
template <typename T, std::size_t N>
class InlineArray {
 public:
  InlineArray() = default;
  InlineArray(const InlineArray&) = delete;
  InlineArray& operator=(const InlineArray&) = delete;

  const T* data() const { return data_; }
  std::size_t size() const { return size_; }
  const T& operator[](std::size_t i) const { return data_[i]; }
  // One more value, to be set through the reference: filled where it stands, it is not built
  // elsewhere and copied.
  T& append_one() {
    if (size_ == capacity_) grow(size_ + 1);
    return data_[size_++];
  }

 private:
  [[gnu::noinline]] void grow(std::size_t needed) {
    const std::size_t capacity = std::max(needed, 2 * capacity_);
    auto bigger = std::make_unique_for_overwrite<T[]>(capacity);
    std::memcpy(bigger.get(), data_, size_ * sizeof(T));
    heap_ = std::move(bigger);
    data_ = heap_.get();
    capacity_ = capacity;
  }

  T inline_[N];
  std::unique_ptr<T[]> heap_;
  T* data_ = inline_;
  std::size_t size_ = 0;
  std::size_t capacity_ = N;
};

// Copies n bytes, at most 32, in at most two overlapping moves of a size the compiler knows:
// the few instructions of a short item, where a call of memcpy costs more than the bytes.
inline void copy_short(char* to, const char* from, std::size_t n) {
  if (n >= 16) {
    std::memcpy(to, from, 16);
    std::memcpy(to + n - 16, from + n - 16, 16);
  } else if (n >= 8) {
    std::memcpy(to, from, 8);
    std::memcpy(to + n - 8, from + n - 8, 8);
  } else if (n >= 4) {
    std::memcpy(to, from, 4);
    std::memcpy(to + n - 4, from + n - 4, 4);
  } else if (n > 0) {
    to[0] = from[0];
    to[n / 2] = from[n / 2];
    to[n - 1] = from[n - 1];
  }
}

// The bytes of a line, appended in order: 160 of them in the object itself, more on the heap
// (std::bad_alloc when none can be had). Every byte past the size, up to the capacity, is a
// blank, so that blanks are appended by counting them and the bytes up to any length within
// the capacity read as the line followed by blanks.
class LineBytes {
 public:
  static constexpr std::size_t kInline = 160;
  static constexpr std::size_t kShort = 32;

  LineBytes() { std::memset(inline_, ' ', kInline); }
  LineBytes(const LineBytes&) = delete;
  LineBytes& operator=(const LineBytes&) = delete;

  const char* data() const { return data_; }
  std::size_t size() const { return size_; }
  // The first n bytes, the line's followed by blanks; n at most kInline.
  std::string_view padded(std::size_t n) const { return std::string_view(data_, n); }
  void append(std::string_view bytes) {
    const std::size_t n = bytes.size();
    if (n <= kShort && capacity_ - size_ >= kShort) {  // a short item, inline
      copy_short(data_ + size_, bytes.data(), n);
      size_ += n;
      return;
    }
    append_long(bytes);
  }
  void append_blanks(std::size_t n) { extend(n); }

 private:
  char* extend(std::size_t n) {
    if (n > capacity_ - size_) grow(size_ + n);
    char* const at = data_ + size_;
    size_ += n;
    return at;
  }
  // append for an item of more than kShort bytes or a line near its capacity; out of line,
  // as the grow.
  [[gnu::noinline]] void append_long(std::string_view bytes);
  [[gnu::noinline]] void grow(std::size_t needed);

  char inline_[kInline];
  std::unique_ptr<char[]> heap_;
  char* data_ = inline_;
  std::size_t size_ = 0;
  std::size_t capacity_ = kInline;
};

class PlainLine {
 public:
  static constexpr std::size_t kMaxSize = 79;

  PlainLine() = default;
  PlainLine(const PlainLine&) = delete;
  PlainLine& operator=(const PlainLine&) = delete;

  // The statements, with the parameters of the output services of the same names. Recording
  // them never fails but for want of memory.
  void put_text(const Text& text, CallSite site = CallSite()) {
    record(Kind::kText, text.view(), site);
  }
  void put_line(const Text& text, CallSite site = CallSite()) {
    record(Kind::kLine, text.view(), site);
    end_line();
  }
  void tab_to(int column, CallSite site = CallSite()) {
    // A move back starts a new line. Otherwise the blanks up to the column are the move's bytes
    // on every channel of 80 columns or more; a move past column 80 makes the line too long.
    const std::size_t to = column < 1 ? 0 : static_cast<std::size_t>(column - 1);
    if (to < bytes_.size()) plain_ = false;
    if (to > kMaxSize) plain_ = false;
    const std::size_t blanks = plain_ && to > bytes_.size() ? to - bytes_.size() : 0;
    bytes_.append_blanks(blanks);
    record(Kind::kTab, column, site);
  }
  void put_using_line(const Text& format, std::span<const float> values,
                      CallSite site = CallSite());

  // True when the statements made one plain line, ended by the last of them.
  bool plain() const { return plain_ && line_end_ == statements_.size(); }
  // The bytes before the line end, when the line is plain.
  std::string_view bytes() const { return std::string_view(bytes_.data(), bytes_.size()); }

  // The bytes before the line end followed by blanks, kPadded of them: a channel may copy them
  // whole, in moves of a size the compiler knows, where the line's own bytes are fewer.
  static constexpr std::size_t kPadded = kMaxSize + 1;
  std::string_view padded() const { return bytes_.padded(kPadded); }

  // Writes the line on the channel in one step, as its statements would (the channel's
  // write_plain_line), and true, when the line is plain and the channel at column 1 with 80
  // columns or more; else writes nothing and gives false.
  bool write_on(OutputChannel& channel) const { return plain() && channel.write_plain_line(*this); }
  // The statements: their number, and for statement k its caller's line and what it writes on
  // a channel (without the channel's end of statement).
  int statements() const { return static_cast<int>(statements_.size()); }
  unsigned statement_line(int k) const { return statement(k).line; }
  void write_statement(OutputChannel& channel, int k) const;
  // For a plain line: statement k's bytes, and the caller's line of the statement that wrote
  // the byte at `offset`, counted over the bytes and then the line end, which is the last
  // statement's.
  std::string_view statement_bytes(int k) const;
  unsigned line_of(std::size_t offset) const;

 private:
  enum class Kind : unsigned char { kText, kLine, kTab, kUsingLine };
  // The caller's line, the column and the kind side by side, which the compiler stores in
  // one or two moves of the constants a call site gives.
  struct Statement {
    std::size_t end;  // the size of bytes_ after the statement
    unsigned line;
    int column;  // of a column move
    Kind kind;
  };
  const Statement& statement(int k) const { return statements_[static_cast<std::size_t>(k)]; }
  std::size_t start_of(int k) const { return k == 0 ? 0 : statement(k - 1).end; }
  // Records a statement whose bytes are appended.
  void record(Kind kind, std::string_view bytes, CallSite site) {
    bytes_.append(bytes);
    record(kind, 0, site);
  }
  // Records a statement after its bytes.
  void record(Kind kind, int column, CallSite site) {
    Statement& s = statements_.append_one();
    s.end = bytes_.size();
    s.line = site.line();
    s.column = column;
    s.kind = kind;
  }
  // A statement that ends the line: the line is plain if its bytes are.
  void end_line();

  // The statements' bytes (an item's, a column move's blanks while the line is plain, a
  // digit-field line's) and the statements, in the object for a line of the usual size.
  LineBytes bytes_;
  InlineArray<Statement, 16> statements_;
  bool plain_ = true;
  std::size_t line_end_ = 0;  // the number of statements up to the line end, or 0
};

}  // namespace vx

#endif  // VELDORAX_CONSOLE_LAYER_FACE_PLAIN_LINE_H_
