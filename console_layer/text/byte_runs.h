// Runs of bytes under a rule of one byte: how many leading bytes keep it. The channels and the
// line splitting ask this of every item and every line, each with its one rule.
#ifndef VELDORAX_CONSOLE_LAYER_TEXT_BYTE_RUNS_H_
#define VELDORAX_CONSOLE_LAYER_TEXT_BYTE_RUNS_H_

#include <cstddef>
#include <string_view>

namespace vx {

// The number of leading bytes for which `rule` holds.
template <typename Rule>
std::size_t run_of(std::string_view bytes, Rule rule) {
  std::size_t n = 0;
  while (n < bytes.size() && rule(static_cast<unsigned char>(bytes[n]))) ++n;
  return n;
}

}  // namespace vx

#endif  // VELDORAX_CONSOLE_LAYER_TEXT_BYTE_RUNS_H_
