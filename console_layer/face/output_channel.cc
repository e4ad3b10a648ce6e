/*
 * Text, tab and format-line operations built on a channel's own virtual calls, so the column is
 * read back from the channel and not tracked here between calls.
 */
#include "console_layer/face/output_channel.h"

#include <algorithm>

#include "console_layer/text/digit_field.h"

namespace vx {

void OutputChannel::write_bytes(std::string_view bytes) {
  for (const char b : bytes) write_byte(static_cast<unsigned char>(b));
}

void put_line(OutputChannel& channel, const Text& text) {
  put_text(channel, text);
  channel.write_line_end();
}

void tab_to(OutputChannel& channel, int n) {
  const int width = channel.width();
  int t = n < 1 ? 0 : n - 1;
  // The 0-based target wraps at the width: for n = 85 on 80 columns, 84 % 80 leaves 4 blanks from
  // column 1.
  t %= width;
  int p = channel.column() - 1;
  // Being at the target already writes nothing.
  if (t < p) {
    channel.write_line_end();
    p = 0;
  }
  // The blanks as runs, which a channel writes much faster than byte by byte.
  constexpr int kRun = static_cast<int>(kBlankRun.size());
  while (p < t) {
    const int run = std::min(t - p, kRun);
    channel.write_bytes(kBlankRun.substr(0, static_cast<std::size_t>(run)));
    p += run;
  }
}

void put_using_line(OutputChannel& channel, const Text& format, std::span<const float> values) {
  write_using_line(channel, using_line_text(format, values));
}

void write_using_line(OutputChannel& channel, std::string_view line) {
  channel.write_bytes(line);
  channel.write_line_end();
}

}  // namespace vx
