// The marker search: which of a few short texts occur in a text, answered in one pass. It
// gives for each text what find_text would (found or not), and never fails.
#ifndef VELDORAX_CONSOLE_LAYER_TEXT_MARKER_SEARCH_H_
#define VELDORAX_CONSOLE_LAYER_TEXT_MARKER_SEARCH_H_

#include <algorithm>
#include <bit>
#include <cstddef>
#include <cstring>
#include <string_view>

#include "console_layer/text/byte_blocks.h"
#include "console_layer/text/text.h"

namespace vx {

// Which of the N texts (at most 32, none empty) occur in t, as bits: bit k is set when
// find_text(t, texts[k]) is not 0.
template <std::size_t N>
unsigned texts_found(const Text& t, const std::string_view (&texts)[N]) {
  static_assert(N <= 32);
  using byte_blocks::Bytes16;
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
  // The starts past the last where the shortest text fits are not looked at.
  std::size_t shortest = texts[0].size();
  for (const std::string_view text : texts) shortest = std::min(shortest, text.size());
  // Speed: sixteen starts at a time are passed over unless one holds both the first byte of a
  // text and its byte at `inner`, which every text has (the last of the shortest): a log line
  // costs a few vector compares, and the names of a connect line seldom cost a look at a start
  // that holds no text, whose tests the processor would mispredict. The lanes of a block to
  // look at:
  const std::size_t inner = std::min<std::size_t>(shortest - 1, 48);
  const auto candidates = [&](const char* block) {
    const Bytes16 firsts = byte_blocks::load(block);
    const Bytes16 inners = byte_blocks::load(block + inner);
    Bytes16 hits = {};
    for (std::size_t k = 0; k < N; ++k) {
      const std::string_view text = texts[k];
      hits |= (firsts == static_cast<unsigned char>(text[0])) &
              (inners == static_cast<unsigned char>(text[inner]));
    }
    return byte_blocks::lane_bits(hits);
  };
  unsigned found = 0;
  const auto look_at = [&](std::size_t at, unsigned lanes) {
    for (; lanes != 0; lanes &= lanes - 1) {
      found |= starting_at(at + static_cast<std::size_t>(std::countr_zero(lanes)));
    }
  };
  if (n < shortest) return found;
  const std::size_t starts = n - shortest + 1;
  if (starts < 16) {
    // The text's first bytes in zeros, as many as a block and its inner bytes reach; the lanes
    // of no start are passed over.
    char bytes[16 + 48] = {};
    std::memcpy(bytes, p, std::min(n, sizeof bytes));
    look_at(0, candidates(bytes) & ((1u << starts) - 1));
    return found;
  }
  std::size_t at = 0;
  for (; at + 16 < starts; at += 16) look_at(at, candidates(p + at));
  // The last sixteen starts overlap the ones before, whose lanes are passed over.
  const std::size_t last = starts - 16;
  look_at(last, candidates(p + last) & ~0u << (at - last));
  return found;
}

}  // namespace vx

#endif  // VELDORAX_CONSOLE_LAYER_TEXT_MARKER_SEARCH_H_
