/*
 * Records statements in a fixed buffer, then replays them on a real channel. Each recorded
 * statement stores its caller's line and the size reached at its end, which later splits the bytes
 * by statement. Whatever breaks the rules clears plain_, which is never set again, so write_on
 * refuses the line.
 */
#include "console_layer/plain_line.h"

#include <cstring>

#include "console_layer/text/byte_runs.h"

namespace vx {

bool PlainLine::statement(CallSite site) {
  if (!plain_ || ended_ || count_ == kMaxStatements) {
    plain_ = false;
    return false;
  }
  lines_[count_] = site.line();
  return true;
}

void PlainLine::write_bytes(std::string_view bytes) {
  if (!plain_) return;
  // size_ never exceeds kMaxSize, so the unsigned subtraction cannot wrap: at size 75, 4 bytes fit
  // and 5 do not.
  if (bytes.size() > kMaxSize - size_) {
    plain_ = false;
    return;
  }
  std::memcpy(bytes_ + size_, bytes.data(), bytes.size());
  size_ += bytes.size();
}

void PlainLine::write_line_end() {
  // The bytes are looked at once, over the whole line.
  if (ended_ || !every_byte(bytes(), plain_byte)) plain_ = false;
  ended_ = true;
}

void PlainLine::put_text(const Text& text, CallSite site) {
  if (!statement(site)) return;
  vx::put_text(*this, text);
  if (ended_) plain_ = false;  // only the last statement ends the line
  end_statement();
}

void PlainLine::put_line(const Text& text, CallSite site) {
  if (!statement(site)) return;
  vx::put_line(*this, text);
  end_statement();
}

void PlainLine::tab_to(int column, CallSite site) {
  if (!statement(site)) return;
  // Past column 80 the widths of the channels count the column apart.
  if (column > 80) {
    plain_ = false;
    return;
  }
  vx::tab_to(*this, column);
  if (ended_) plain_ = false;  // a move back starts a new line
  end_statement();
}

void PlainLine::put_using_line(const Text& format, std::span<const float> values, CallSite site) {
  if (!statement(site)) return;
  vx::put_using_line(*this, format, values);
  end_statement();
}

bool PlainLine::write_on(OutputChannel& channel) const {
  if (!plain() || channel.column() != 1 || channel.width() < 80) return false;
  channel.write_plain_line(*this);
  return true;
}

unsigned PlainLine::line_of(std::size_t offset) const {
  // An empty statement repeats the end before it and is passed over: with ends 2, 2, 4, 6, offset
  // 2 is the third statement's. Offsets 6 and 7, the line end, fall to the last.
  for (int k = 0; k + 1 < count_; ++k) {
    if (offset < ends_[k]) return lines_[k];
  }
  return count_ > 0 ? lines_[count_ - 1] : 0;
}

void OutputChannel::write_plain_line(const PlainLine& line) {
  for (int k = 0; k < line.statements(); ++k) {
    // Set for each statement, so that a failed write names the statement it belongs to.
    const SiteScope::Replace site(line.statement_line(k));
    write_bytes(line.statement_bytes(k));
    if (k + 1 == line.statements()) write_line_end();
    end_statement();
  }
}

}  // namespace vx
