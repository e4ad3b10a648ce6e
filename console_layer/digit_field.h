// Digit-field number formatting: one line made of a format's literal bytes with numbers
// written through its digit fields ("###.##" and the like), then the channel's line end.
// Literal bytes and field texts go to the channel as plain bytes, without the fit rule.
#ifndef VELDORAX_CONSOLE_LAYER_DIGIT_FIELD_H_
#define VELDORAX_CONSOLE_LAYER_DIGIT_FIELD_H_

#include <span>

#include "console_layer/output_channel.h"
#include "console_layer/text.h"

namespace vx {

void put_using_line(OutputChannel& channel, const Text& format, std::span<const float> values);

}  // namespace vx

#endif  // VELDORAX_CONSOLE_LAYER_DIGIT_FIELD_H_
