// Sixteen bytes compared at once: the blocks in which the marker search and find_bytes pass
// over sixteen starts of a line at a time.
#ifndef VELDORAX_CONSOLE_LAYER_TEXT_BYTE_BLOCKS_H_
#define VELDORAX_CONSOLE_LAYER_TEXT_BYTE_BLOCKS_H_

#include <cstdint>
#include <cstring>
#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace vx::byte_blocks {

typedef unsigned char Bytes16 __attribute__((vector_size(16)));

// The sixteen bytes from p on.
inline Bytes16 load(const char* p) {
  Bytes16 v;
  std::memcpy(&v, p, sizeof v);
  return v;
}

// One bit for each lane of a compare's result that holds all ones: bit i for lane i.
inline unsigned lane_bits(Bytes16 hits) {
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
}

}  // namespace vx::byte_blocks

#endif  // VELDORAX_CONSOLE_LAYER_TEXT_BYTE_BLOCKS_H_
