// Runs of bytes under a rule of one byte: how many leading bytes keep it, and whether all do.
// The channels, the plain line and the line splitting ask these, each with its one rule.
#ifndef VELDORAX_CONSOLE_LAYER_TEXT_BYTE_RUNS_H_
#define VELDORAX_CONSOLE_LAYER_TEXT_BYTE_RUNS_H_

#include <cstddef>
#include <string_view>

namespace vx {

// True when `rule` holds for every byte: run_of(bytes, rule) == bytes.size(). Speed: one pass
// without an early exit, which the compiler makes vector compares over a whole line.
template <typename Rule>
bool every_byte(std::string_view bytes, Rule rule) {
  unsigned char broken = 0;
  for (const char b : bytes) broken |= !rule(static_cast<unsigned char>(b));
  return broken == 0;
}

// The number of leading bytes for which `rule` holds.
template <typename Rule>
std::size_t run_of(std::string_view bytes, Rule rule) {
  std::size_t n = 0;
  while (n < bytes.size() && rule(static_cast<unsigned char>(bytes[n]))) ++n;
  return n;
}

}  // namespace vx

#endif  // VELDORAX_CONSOLE_LAYER_TEXT_BYTE_RUNS_H_
