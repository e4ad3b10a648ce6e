// The marker search: which of a few short texts occur in a text, answered in one pass. It
// gives for each text what find_text would (found or not), and never fails.
#ifndef VELDORAX_CONSOLE_LAYER_TEXT_MARKER_SEARCH_H_
#define VELDORAX_CONSOLE_LAYER_TEXT_MARKER_SEARCH_H_

#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string_view>
#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "console_layer/text/text.h"

namespace vx {

// Which of the N texts (at most 32, none empty) occur in t, as bits: bit k is set when
// find_text(t, texts[k]) is not 0.
template <std::size_t N>
unsigned texts_found(const Text& t, const std::string_view (&texts)[N]) {
  static_assert(N <= 32);
  const std::size_t n = static_cast<std::size_t>(t.length());
  const char* const p = t.data();
  // The texts that start at `at`, as bits.
  const auto starting_at = [&](std::size_t at) {
    unsigned bits = 0;
    for (std::size_t k = 0; k < N; ++k) {
      const std::string_view text = texts[k];
      if (p[at] == text[0] && text.size() <= n - at &&
          std::memcmp(p + at, text.data(), text.size()) == 0) {
        bits |= 1u << k;
      }
    }
    return bits;
  };
  unsigned found = 0;
  if (n < 16) {
    for (std::size_t at = 0; at < n; ++at) found |= starting_at(at);
    return found;
  }
  // Speed: sixteen starts at a time are passed over unless one holds the first byte of a text,
  // so a log line costs a few vector compares. The last sixteen overlap the ones before, whose
  // starts they pass over.
  typedef unsigned char Bytes16 __attribute__((vector_size(16)));
  const auto load = [p](std::size_t at) {
    Bytes16 v;
    std::memcpy(&v, p + at, sizeof v);
    return v;
  };
  // One bit for each lane that hit.
  const auto lane_bits = [](Bytes16 hits) {
#if defined(__SSE2__)
    return static_cast<unsigned>(_mm_movemask_epi8(reinterpret_cast<__m128i>(hits)));
#else
    // The lanes' bit values summed over each half.
    constexpr Bytes16 kLaneBits = {1, 2, 4, 8, 16, 32, 64, 128, 1, 2, 4, 8, 16, 32, 64, 128};
    const Bytes16 bits = hits & kLaneBits;
    std::uint64_t halves[2];
    std::memcpy(halves, &bits, sizeof halves);
    constexpr std::uint64_t kSumBytes = 0x0101010101010101u;
    return static_cast<unsigned>((halves[0] * kSumBytes) >> 56 | ((halves[1] * kSumBytes) >> 56)
                                                                     << 8);
#endif
  };
  const auto block = [&](std::size_t at, std::size_t done) {
    const Bytes16 v = load(at);
    Bytes16 hits = {};
    for (std::size_t k = 0; k < N; ++k) hits |= v == static_cast<unsigned char>(texts[k][0]);
    unsigned bits = lane_bits(hits);
    bits &= ~0u << done;
    for (; bits != 0; bits &= bits - 1) {
      found |= starting_at(at + static_cast<std::size_t>(std::countr_zero(bits)));
    }
  };
  std::size_t at = 0;
  for (; at + 16 <= n; at += 16) block(at, 0);
  if (at < n) block(n - 16, at - (n - 16));
  return found;
}

}  // namespace vx

#endif  // VELDORAX_CONSOLE_LAYER_TEXT_MARKER_SEARCH_H_
