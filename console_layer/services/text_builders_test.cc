#include <gtest/gtest.h>

#include <string>

#include "console_layer/services/services.h"
#include "testing/test_util.h"

namespace vx {
namespace {

// char_text gives the byte of every code from 0 to 255, and repeat_text the first byte of its
// text any number of times; codes and counts outside their range, and an empty text to
// repeat, are failure 5.
TEST(TextBuilders, EveryByteAndEveryCountInRange) {
  EXPECT_EQ(char_text(0).view(), std::string(1, '\0'));
  EXPECT_EQ(char_text(12).view(), "\x0C");
  EXPECT_EQ(char_text(255).view(), "\xFF");
  EXPECT_EQ(repeat_text(0, Text("ab")).view(), "");
  EXPECT_EQ(repeat_text(3, Text("ab")).view(), "aaa");
  for (const int code : {-1, 256}) EXPECT_FAILURE(char_text(code), failure::kIllegalFunctionCall);
  EXPECT_FAILURE(repeat_text(-1, Text("a")), failure::kIllegalFunctionCall);
  EXPECT_FAILURE(repeat_text(1, Text("")), failure::kIllegalFunctionCall);
}

}  // namespace
}  // namespace vx
