#include "console_layer/digit_field.h"

namespace vx {

// Placeholder until the digit fields are written: the format's bytes and the line end.
void put_using_line(OutputChannel& channel, const Text& format, std::span<const float>) {
  channel.write_bytes(format.view());
  channel.write_line_end();
}

}  // namespace vx
