// Whether a run of bytes holds a byte below a limit, as the output channels ask of every item
// before they copy it whole: sixteen bytes at a time through the compiler's vector types, and
// a short run as two overlapping words, so that an item of a few bytes takes no loop.
#ifndef VELDORAX_CONSOLE_LAYER_BYTE_SCAN_H_
#define VELDORAX_CONSOLE_LAYER_BYTE_SCAN_H_

#include <bit>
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
// The bytes of the sixteen at `from` that are below `limit`, as 0xFF bytes in two halves.
inline void below16(const char* from, unsigned char limit, std::uint64_t (&halves)[2]) {
  typedef unsigned char Bytes16 __attribute__((vector_size(16)));
  Bytes16 v;
  std::memcpy(&v, from, sizeof v);
  const auto hits = v < limit;
  static_assert(sizeof hits == sizeof halves);
  std::memcpy(halves, &hits, sizeof halves);
}
}  // namespace byte_scan

// True when some byte of `bytes` is below `limit`, which is at most 0x80.
inline bool any_byte_below(std::string_view bytes, unsigned char limit) {
  const char* const p = bytes.data();
  const std::size_t n = bytes.size();
  if (n >= 16) {
    const auto block_below = [p, limit](std::size_t i) {
      std::uint64_t halves[2];
      byte_scan::below16(p + i, limit, halves);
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

// The index of the first byte of `bytes` below `limit` (at most 0x80), or its size when there
// is none.
inline std::size_t first_byte_below(std::string_view bytes, unsigned char limit) {
  const char* const p = bytes.data();
  const std::size_t n = bytes.size();
  std::size_t i = 0;
  if constexpr (std::endian::native == std::endian::little) {
    // The first hit in the sixteen bytes from `at`, or n. A last group may overlap the one
    // before it: its bytes before i hold no hit, so its first hit is the first from i on.
    const auto first16 = [p, n, limit](std::size_t at) {
      std::uint64_t halves[2];
      byte_scan::below16(p + at, limit, halves);
      if (halves[0] != 0) return at + static_cast<std::size_t>(std::countr_zero(halves[0]) / 8);
      if (halves[1] != 0) {
        return at + 8 + static_cast<std::size_t>(std::countr_zero(halves[1]) / 8);
      }
      return n;
    };
    // The same for eight bytes; the lowest marked byte is a true one, as a false mark lies
    // only above a true one.
    const auto first8 = [p, n, limit](std::size_t at) {
      const std::uint64_t marks = byte_scan::below(byte_scan::load<std::uint64_t>(p + at), limit);
      return marks != 0 ? at + static_cast<std::size_t>(std::countr_zero(marks) / 8) : n;
    };
    if (n >= 16) {
      for (; i + 16 <= n; i += 16) {
        const std::size_t hit = first16(i);
        if (hit != n) return hit;
      }
      return i < n ? first16(n - 16) : n;
    }
    if (n >= 8) {
      const std::size_t hit = first8(0);
      return hit != n ? hit : first8(n - 8);
    }
  }
  for (; i < n; ++i) {
    if (static_cast<unsigned char>(p[i]) < limit) return i;
  }
  return n;
}

}  // namespace vx

#endif  // VELDORAX_CONSOLE_LAYER_BYTE_SCAN_H_
