#include "console_layer/face/plain_line.h"

#include "console_layer/face/output_channel.h"
#include "console_layer/text/byte_runs.h"
#include "console_layer/text/digit_field.h"

namespace vx {

void LineBytes::append_long(std::string_view bytes) {
  if (bytes.empty()) return;  // its data may then be null
  std::memcpy(extend(bytes.size()), bytes.data(), bytes.size());
}

void LineBytes::grow(std::size_t needed) {
  const std::size_t capacity = std::max(needed, 2 * capacity_);
  auto bigger = std::make_unique_for_overwrite<char[]>(capacity);
  std::memcpy(bigger.get(), data_, size_);
  std::memset(bigger.get() + size_, ' ', capacity - size_);
  heap_ = std::move(bigger);
  data_ = heap_.get();
  capacity_ = capacity;
}

void PlainLine::end_line() {
  // One line end alone, which no statement may follow (plain() sees to that). The bytes are
  // looked at once, over the whole line and the blanks after it up to 80 bytes: a length the
  // compiler knows, which it makes a few vector compares.
  if (line_end_ != 0) plain_ = false;
  if (bytes_.size() > kMaxSize || !every_byte(bytes_.padded(kMaxSize + 1), plain_byte)) {
    plain_ = false;
  }
  line_end_ = statements_.size();
}

void PlainLine::put_using_line(const Text& format, std::span<const float> values, CallSite site) {
  record(Kind::kUsingLine, using_line_text(format, values), site);
  end_line();
}

std::string_view PlainLine::statement_bytes(int k) const {
  return bytes().substr(start_of(k), statement(k).end - start_of(k));
}

void PlainLine::write_statement(OutputChannel& channel, int k) const {
  const Statement& s = statement(k);
  switch (s.kind) {
    case Kind::kText:
      put_item(channel, statement_bytes(k));
      return;
    case Kind::kLine:
      put_item(channel, statement_bytes(k));
      channel.write_line_end();
      return;
    case Kind::kTab:
      vx::tab_to(channel, s.column);
      return;
    case Kind::kUsingLine:
      write_using_line(channel, statement_bytes(k));
      return;
  }
}

unsigned PlainLine::line_of(std::size_t offset) const {
  const int count = statements();
  for (int k = 0; k + 1 < count; ++k) {
    if (offset < statement(k).end) return statement(k).line;
  }
  return count > 0 ? statement(count - 1).line : 0;
}

bool OutputChannel::write_plain_line(const PlainLine& line) {
  if (column() != 1 || width() < 80) return false;
  for (int k = 0; k < line.statements(); ++k) {
    const SiteScope::Replace site(line.statement_line(k));
    write_bytes(line.statement_bytes(k));
    if (k + 1 == line.statements()) write_line_end();
    end_statement();
  }
  return true;
}

}  // namespace vx
