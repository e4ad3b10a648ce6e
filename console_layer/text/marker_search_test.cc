#include "console_layer/text/marker_search.h"

#include <gtest/gtest.h>

#include <iterator>
#include <random>
#include <string>
#include <string_view>

namespace vx {
namespace {

// texts_found gives the answers of find_text for each text, on lines of every length up to
// past three blocks of sixteen, with the texts' bytes scattered and the texts put anywhere,
// the very end included.
TEST(MarkerSearch, AnswersAsFindTextForEachText) {
  static constexpr std::string_view kTexts[] = {"Connected", "MANUAL", "Phone", "Elapsed", "ab"};
  std::mt19937 random(11);
  const std::string alphabet = "CMPEabconedhlANUL x";
  for (int round = 0; round < 20000; ++round) {
    const std::size_t length = static_cast<std::size_t>(random() % 70);
    std::string line;
    for (std::size_t i = 0; i < length; ++i) line.push_back(alphabet[random() % alphabet.size()]);
    if (random() % 2 == 0) {
      const std::string_view text = kTexts[random() % std::size(kTexts)];
      line.insert(random() % (line.size() + 1), text);
    }
    const Text t(line);
    unsigned expected = 0;
    for (std::size_t k = 0; k < std::size(kTexts); ++k) {
      if (find_text(t, Text(kTexts[k])) != 0) expected |= 1u << k;
    }
    ASSERT_EQ(texts_found(t, kTexts), expected) << line;
  }
}

}  // namespace
}  // namespace vx
