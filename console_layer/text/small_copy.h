// Copying a few bytes without a call into the C library: most texts are a few dozen bytes
// long, and for those the call costs more than the copy. The ranges may overlap, as for
// memmove.
#ifndef VELDORAX_CONSOLE_LAYER_TEXT_SMALL_COPY_H_
#define VELDORAX_CONSOLE_LAYER_TEXT_SMALL_COPY_H_

#include <cstddef>
#include <cstring>

namespace vx {

namespace small_copy {
// Copies the first and the last `Piece` bytes of n (Piece <= n <= 2 * Piece), both read before
// either is written.
template <std::size_t Piece>
inline void head_and_tail(char* to, const char* from, std::size_t n) {
  struct Bytes {
    char b[Piece];
  };
  Bytes head, tail;
  std::memcpy(&head, from, Piece);
  std::memcpy(&tail, from + n - Piece, Piece);
  std::memcpy(to, &head, Piece);
  std::memcpy(to + n - Piece, &tail, Piece);
}
}  // namespace small_copy

// Copies n bytes from `from` to `to`. Up to 64 bytes are copied as two fixed-size pieces that
// may overlap each other; longer runs go to memmove.
// The short runs, the most common, are told apart first.
inline void copy_bytes(char* to, const char* from, std::size_t n) {
  if (n <= 16) {
    if (n >= 8) {
      small_copy::head_and_tail<8>(to, from, n);
    } else if (n >= 4) {
      small_copy::head_and_tail<4>(to, from, n);
    } else if (n > 0) {
      const char first = from[0], middle = from[n / 2], last = from[n - 1];
      to[0] = first;
      to[n / 2] = middle;
      to[n - 1] = last;
    }
  } else if (n <= 32) {
    small_copy::head_and_tail<16>(to, from, n);
  } else if (n <= 64) {
    small_copy::head_and_tail<32>(to, from, n);
  } else {
    std::memmove(to, from, n);
  }
}

}  // namespace vx

#endif  // VELDORAX_CONSOLE_LAYER_TEXT_SMALL_COPY_H_
