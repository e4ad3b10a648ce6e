/*
 * Runs copy_bytes and memmove on equal buffers and compares the buffers whole, so that stray
 * writes outside the target show too.
 */
#include "console_layer/text/small_copy.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

namespace vx {
namespace {

TEST(CopyBytes, EveryLengthAndOverlapGivesWhatMemmoveGives) {
  // Going to 80 passes the last fixed-size limit of 64, so the memmove branch runs too.
  for (std::size_t n = 0; n <= 80; ++n) {
    for (std::size_t to = 7; to <= 13; ++to) {  // the source starts at 10
      SCOPED_TRACE(testing::Message() << n << " bytes to " << to);
      std::string got(128, '.');
      for (std::size_t i = 0; i < got.size(); ++i) got[i] = static_cast<char>('A' + i % 26);
      std::string want = got;
      copy_bytes(got.data() + to, got.data() + 10, n);
      std::memmove(want.data() + to, want.data() + 10, n);
      EXPECT_EQ(got, want);
    }
  }
}

}  // namespace
}  // namespace vx
