// Whether a run of bytes holds a byte below a limit, as the output channels ask of every item
// before they copy it whole: sixteen bytes at a time through the compiler's vector types, and
// a short run as two overlapping words, so that an item of a few bytes takes no loop.
#ifndef VELDORAX_CONSOLE_LAYER_BYTE_SCAN_H_
#define VELDORAX_CONSOLE_LAYER_BYTE_SCAN_H_

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string_view>

namespace vx {

namespace byte_scan {
// Nonzero when some byte of the word is below `limit` (at most 0x80); the high bit of a byte
// above a true one may be set as well.
template <typename Word>
constexpr Word below(Word word, unsigned char limit) {
  constexpr Word kOnes = static_cast<Word>(~Word{0}) / 0xFF;
  return (word - kOnes * limit) & ~word & (kOnes * 0x80);
}

template <typename Word>
inline Word load(const char* from) {
  Word word;
  std::memcpy(&word, from, sizeof word);
  return word;
}
}  // namespace byte_scan

// True when some byte of `bytes` is below `limit`, which is at most 0x80.
inline bool any_byte_below(std::string_view bytes, unsigned char limit) {
  const char* const p = bytes.data();
  const std::size_t n = bytes.size();
  if (n >= 16) {
    typedef unsigned char Bytes16 __attribute__((vector_size(16)));
    const auto block_below = [p, limit](std::size_t i) {
      Bytes16 v;
      std::memcpy(&v, p + i, sizeof v);
      const auto hits = v < limit;
      std::uint64_t halves[2];
      static_assert(sizeof hits == sizeof halves);
      std::memcpy(halves, &hits, sizeof halves);
      return (halves[0] | halves[1]) != 0;
    };
    std::size_t i = 0;
    for (; i + 16 <= n; i += 16) {
      if (block_below(i)) return true;
    }
    return i < n && block_below(n - 16);  // the last sixteen, overlapping the ones before
  }
  using byte_scan::below;
  using byte_scan::load;
  if (n >= 8) {
    return (below(load<std::uint64_t>(p), limit) | below(load<std::uint64_t>(p + n - 8), limit)) !=
           0;
  }
  if (n >= 4) {
    return (below(load<std::uint32_t>(p), limit) | below(load<std::uint32_t>(p + n - 4), limit)) !=
           0;
  }
  for (std::size_t i = 0; i < n; ++i) {
    if (static_cast<unsigned char>(p[i]) < limit) return true;
  }
  return false;
}

}  // namespace vx

#endif  // VELDORAX_CONSOLE_LAYER_BYTE_SCAN_H_
