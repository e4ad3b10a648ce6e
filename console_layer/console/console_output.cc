#include "console_layer/console/console_output.h"

#include <algorithm>
#include <cstdint>
#include <cstring>

#include "console_layer/text/byte_scan.h"

namespace vx {

void OutputBuffer::append_in_blocks(std::string_view bytes) {
  while (!bytes.empty()) {
    if (used_ == kBlock) flush();
    const std::size_t n = std::min(bytes.size(), kBlock - used_);
    std::memcpy(block_ + used_, bytes.data(), n);
    used_ += n;
    bytes.remove_prefix(n);
  }
}

void OutputBuffer::flush() {
  if (used_ == 0) return;
  terminal_.write(descriptor_, std::string_view(block_, used_));
  used_ = 0;
}

void StreamChannel::write_byte(unsigned char byte) {
  switch (byte) {
    case 0x00:
      ++column_;
      return;
    case 0x0A:
    case 0x0D:
      out_.append("\r\n");
      column_ = 1;
      return;
    case 0x09:
      out_.append('\t');
      column_ = (column_ + 8) / 8 * 8 + 1;
      return;
    case 0x0B:
    case 0x0C:
      out_.append(static_cast<char>(byte));
      column_ = 1;
      return;
    default:
      out_.append(static_cast<char>(byte));
      ++column_;
      return;
  }
}

namespace {

// True when some byte is below 0x0E, where the bytes lie that the channel translates.
bool may_need_translation(std::string_view bytes) { return any_byte_below(bytes, 0x0E); }
}  // namespace

void StreamChannel::write_bytes(std::string_view bytes) {
  if (!may_need_translation(bytes)) {  // the common item: every byte unchanged, a column each
    out_.append(bytes);
    column_ += static_cast<int>(bytes.size());
    return;
  }
  write_translated(bytes);
}

void StreamChannel::write_translated(std::string_view bytes) {
  // Runs of bytes that need no translation go to the buffer whole.
  std::size_t start = 0;
  for (std::size_t i = 0; i < bytes.size(); ++i) {
    // Eight bytes at a time while none of them is below 0x0E, where the translated ones lie.
    while (i + 8 <= bytes.size()) {
      std::uint64_t word;
      std::memcpy(&word, bytes.data() + i, sizeof word);
      if (((word - 0x0E0E0E0E0E0E0E0Eu) & ~word & 0x8080808080808080u) != 0) break;
      i += 8;
    }
    if (i == bytes.size()) break;
    const auto b = static_cast<unsigned char>(bytes[i]);
    if (b > 0x0D) continue;
    if (b != 0x00 && b != 0x09 && b != 0x0A && b != 0x0B && b != 0x0C && b != 0x0D) continue;
    out_.append(bytes.substr(start, i - start));
    column_ += static_cast<int>(i - start);
    write_byte(b);
    start = i + 1;
  }
  out_.append(bytes.substr(start));
  column_ += static_cast<int>(bytes.size() - start);
}

// The fit rule and tab_to of the generic channel, over this channel's own column and width.
void StreamChannel::put_item(std::string_view bytes) {
  const int p = column_ - 1;
  const int length = static_cast<int>(bytes.size());
  if (p > 0 && (length > 255 || length > kWidth - p)) write_line_end();
  write_bytes(bytes);
}

void StreamChannel::move_to_column(int n) {
  const int t = (n < 1 ? 0 : n - 1) % kWidth;
  int p = column_ - 1;
  if (t < p) {
    write_line_end();
    p = 0;
  }
  if (p < t) {  // fewer than kWidth blanks, which need no translation
    out_.append(kBlankRun.substr(0, static_cast<std::size_t>(t - p)));
    column_ += t - p;
  }
}

void StreamChannel::write_line_end() {
  out_.append("\r\n");
  column_ = 1;
}

}  // namespace vx
