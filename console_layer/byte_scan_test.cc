#include "console_layer/byte_scan.h"

#include <gtest/gtest.h>

#include <string>

namespace vx {
namespace {

// Every length up to a few blocks, every position of the one byte that may count, and the
// bytes on both sides of the limit (high bytes above 0x80 included, which a word test could
// take for small ones).
TEST(AnyByteBelow, FindsTheOneByteAtEveryLengthAndPosition) {
  for (const unsigned char limit : {0x0E, 0x20, 0x80}) {
    for (std::size_t n = 0; n <= 40; ++n) {
      const std::string high(n, '\xFF');
      EXPECT_FALSE(any_byte_below(high, limit)) << n;
      EXPECT_FALSE(any_byte_below(std::string(n, static_cast<char>(limit)), limit)) << n;
      for (std::size_t at = 0; at < n; ++at) {
        for (const unsigned char b : {0, static_cast<int>(limit) - 1}) {
          std::string bytes = high;
          bytes[at] = static_cast<char>(b);
          ASSERT_TRUE(any_byte_below(bytes, limit)) << n << " " << at << " " << int(b);
          // Only a part of a longer run is asked about: the byte beyond it must not count.
          ASSERT_FALSE(any_byte_below(std::string_view(bytes).substr(0, at), limit));
        }
      }
    }
  }
}

}  // namespace
}  // namespace vx
