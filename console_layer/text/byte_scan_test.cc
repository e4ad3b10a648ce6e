#include "console_layer/text/byte_scan.h"

#include <gtest/gtest.h>

#include <string>

namespace vx {
namespace {

// Every length up to a few blocks, every position of the one byte that may count, and the
// bytes on both sides of the limit (high bytes above 0x80 included, which a word test could
// take for small ones).
TEST(ByteScan, FindsTheFirstByteBelowAtEveryLengthAndPosition) {
  for (const unsigned char limit : {0x0E, 0x20, 0x80}) {
    for (std::size_t n = 0; n <= 40; ++n) {
      const std::string high(n, '\xFF');
      EXPECT_FALSE(any_byte_below(high, limit)) << n;
      EXPECT_EQ(first_byte_below(high, limit), n);
      EXPECT_FALSE(any_byte_below(std::string(n, static_cast<char>(limit)), limit)) << n;
      for (std::size_t at = 0; at < n; ++at) {
        for (const unsigned char b : {0, static_cast<int>(limit) - 1}) {
          std::string bytes = high;
          bytes[at] = static_cast<char>(b);
          ASSERT_TRUE(any_byte_below(bytes, limit)) << n << " " << at << " " << int(b);
          ASSERT_EQ(first_byte_below(bytes, limit), at) << n << " " << int(b);
          bytes[n - 1] = static_cast<char>(b);  // a second one behind it changes nothing
          ASSERT_EQ(first_byte_below(bytes, limit), at) << n << " " << int(b);
          // Only a part of a longer run is asked about: the byte beyond it must not count.
          ASSERT_FALSE(any_byte_below(std::string_view(bytes).substr(0, at), limit));
        }
      }
    }
  }
}

// Patterns of one to five bytes at every start of runs up to a few blocks long, among bytes
// that match the pattern's first and last byte but not the ones between (the starts that the
// block test lets through), against the library's search.
TEST(ByteScan, FindsAPatternAtEveryStart) {
  for (const std::string pattern : {"n", "ne", "ne ", "Phne", "abcda"}) {
    for (std::size_t n = 0; n <= 40; ++n) {
      // Near misses everywhere: the first byte of the pattern at even and the last at odd
      // indices, so that most starts pass the block test for a pattern of even length.
      std::string bytes(n, 'x');
      for (std::size_t i = 0; i < n; ++i) bytes[i] = i % 2 == 0 ? pattern.front() : pattern.back();
      ASSERT_EQ(find_bytes(bytes, pattern), std::string_view(bytes).find(pattern)) << n;
      for (std::size_t at = 0; at + pattern.size() <= n; ++at) {
        std::string with = bytes;
        with.replace(at, pattern.size(), pattern);
        const std::size_t want = std::string_view(with).find(pattern);
        ASSERT_EQ(find_bytes(with, pattern), want) << pattern << " " << n << " " << at;
        // A run that ends one byte early does not hold the pattern that ends it.
        const std::string_view cut = std::string_view(with).substr(0, at + pattern.size() - 1);
        ASSERT_EQ(find_bytes(cut, pattern), cut.find(pattern)) << pattern << " " << n << " " << at;
      }
    }
  }
  EXPECT_EQ(find_bytes("ab", "abc"), std::string_view::npos);
  EXPECT_EQ(find_bytes(std::string_view("a\0b", 3), std::string_view("\0b", 2)), 1u);
}

}  // namespace
}  // namespace vx
