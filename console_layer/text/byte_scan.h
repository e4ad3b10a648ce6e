// Scans of byte runs, sixteen bytes at a time through the compiler's vector types: whether a run
// holds a byte below a limit, as the output channels ask of every item before they copy it
// whole (a short run as two overlapping words, so that an item of a few bytes takes no loop),
// and where a run of bytes first occurs in another, as the text search asks.
#ifndef VELDORAX_CONSOLE_LAYER_TEXT_BYTE_SCAN_H_
#define VELDORAX_CONSOLE_LAYER_TEXT_BYTE_SCAN_H_

#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string_view>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace vx {

namespace byte_scan {
typedef unsigned char Bytes16 __attribute__((vector_size(16)));

inline Bytes16 load16(const char* from) {
  Bytes16 v;
  std::memcpy(&v, from, sizeof v);
  return v;
}
// One bit for each byte of a compare result of sixteen bytes, the first byte lowest: set where
// the byte is 0xFF (a match).
template <typename Hits>
inline unsigned bits16(Hits hits) {
  static_assert(sizeof hits == 16);
#if defined(__SSE2__)
  __m128i v;
  std::memcpy(&v, &hits, sizeof v);
  return static_cast<unsigned>(_mm_movemask_epi8(v));
#else
  unsigned bits = 0;
  for (int k = 0; k < 16; ++k) bits |= static_cast<unsigned>(hits[k] != 0) << k;
  return bits;
#endif
}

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
  const auto hits = load16(from) < limit;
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

// The index of the first occurrence of `pattern` (not empty) in `bytes`, or npos. Each block
// of sixteen starts is passed over unless the first and the last byte of the pattern both
// match at one of them; only those starts are compared in full.
inline std::size_t find_bytes(std::string_view bytes, std::string_view pattern) {
  const char* const p = bytes.data();
  const char* const q = pattern.data();
  const std::size_t m = pattern.size();
  if (m > bytes.size()) return std::string_view::npos;
  const std::size_t last = bytes.size() - m;  // the last start at which it fits
  // The bytes between the first and the last, at start `at`.
  const auto inner_equal = [p, q, m](std::size_t at) {
    for (std::size_t k = 1; k + 1 < m; ++k) {
      if (p[at + k] != q[k]) return false;
    }
    return true;
  };
  std::size_t i = 0;
  if (last >= 15) {
    // The first match among the sixteen starts from `at`, or npos.
    const auto first16 = [p, q, m, &inner_equal](std::size_t at) {
      const auto heads = byte_scan::load16(p + at) == static_cast<unsigned char>(q[0]);
      const auto tails = byte_scan::load16(p + at + m - 1) == static_cast<unsigned char>(q[m - 1]);
      for (unsigned bits = byte_scan::bits16(heads & tails); bits != 0; bits &= bits - 1) {
        const std::size_t start = at + static_cast<std::size_t>(std::countr_zero(bits));
        if (inner_equal(start)) return start;
      }
      return std::string_view::npos;
    };
    for (; i + 15 <= last; i += 16) {
      const std::size_t hit = first16(i);
      if (hit != std::string_view::npos) return hit;
    }
    // The last sixteen starts, overlapping the ones before, which hold no match.
    return i <= last ? first16(last - 15) : std::string_view::npos;
  }
  for (; i <= last; ++i) {
    if (p[i] == q[0] && p[i + m - 1] == q[m - 1] && inner_equal(i)) return i;
  }
  return std::string_view::npos;
}

}  // namespace vx

#endif  // VELDORAX_CONSOLE_LAYER_TEXT_BYTE_SCAN_H_
