/*
 * Places items and column moves on any channel through its column, width and writes alone, ending
 * the line first where needed.
 */
#include "console_layer/output_channel.h"

#include <algorithm>

namespace vx {

void OutputChannel::write_bytes(std::string_view bytes) {
  for (const char b : bytes) write_byte(static_cast<unsigned char>(b));
}

void apply_fit_rule(OutputChannel& channel, int length) {
  const int width = channel.width();
  if (width == OutputChannel::kNoLimit) return;
  const int p = channel.column() - 1;
  // p is the columns already used: at width 80 and column 73, 8 bytes fit and 9 start a new line.
  // At column 1 no line end comes first, so an overlong item leaves no empty line.
  if (p > 0 && (length > 255 || length > width - p)) channel.write_line_end();
}

void put_text(OutputChannel& channel, const Text& text) {
  if (text.empty()) return;
  apply_fit_rule(channel, text.length());
  channel.write_bytes(text.view());
}

void put_line(OutputChannel& channel, const Text& text) {
  put_text(channel, text);
  channel.write_line_end();
}

void tab_to(OutputChannel& channel, int n) {
  const int width = channel.width();
  int t = n < 1 ? 0 : n - 1;
  // At width 80, n = 85 gives t = 4; from column 11 that lies behind, so the line ends first.
  t %= width;
  int p = channel.column() - 1;
  if (t < p) {
    channel.write_line_end();
    p = 0;
  }
  // The blanks as runs, which a channel writes much faster than byte by byte.
  static constexpr char kBlanks[] =
      "                                                                "
      "                                                                ";
  constexpr int kRun = sizeof kBlanks - 1;
  while (p < t) {
    const int n = std::min(t - p, kRun);
    channel.write_bytes(std::string_view(kBlanks, static_cast<std::size_t>(n)));
    p += n;
  }
}

}  // namespace vx
