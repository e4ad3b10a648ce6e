#include "console_layer/text/marker_search.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <iterator>
#include <numeric>
#include <random>
#include <string>
#include <string_view>
#include <vector>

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

// Each text written over a line of look-alikes at every start, on lines of every length to
// past three blocks and on long ones: at the first and last byte, on either side of a block's
// edge, cut short by the line's end, overlapping another text, in lines shorter than a block.
// The look-alikes are cycled through from each of `shifts` starts.
template <std::size_t N>
void expect_as_find_text_at_every_start(const std::string_view (&texts)[N],
                                        const std::string& look_alikes, std::size_t shifts) {
  // Past three blocks, and lines long enough to keep their bytes on the heap, in storage of
  // their length, where the address sanitizer catches a read past the end.
  std::vector<std::size_t> lengths(51);
  std::iota(lengths.begin(), lengths.end(), 0);
  lengths.insert(lengths.end(), {127, 128, 129, 200});
  for (const std::size_t length : lengths) {
    for (std::size_t shift = 0; shift < shifts; ++shift) {
      std::string filler;
      for (std::size_t i = 0; i < length; ++i) {
        filler.push_back(look_alikes[(i + shift) % look_alikes.size()]);
      }
      for (const std::string_view text : texts) {
        for (std::size_t at = 0; at <= length; ++at) {
          std::string line = filler;
          line.replace(at, std::min(text.size(), length - at), text.substr(0, length - at));
          const Text t(line);
          unsigned expected = 0;
          for (std::size_t k = 0; k < N; ++k) {
            if (find_text(t, Text(texts[k])) != 0) expected |= 1u << k;
          }
          ASSERT_EQ(texts_found(t, texts), expected) << '"' << line << '"';
        }
      }
    }
  }
}

// The look-alikes are the texts' first two bytes without the rest. A text of one byte is found
// by its byte alone.
TEST(MarkerSearch, AnswersAsFindTextAtEveryStart) {
  static constexpr std::string_view kTexts[] = {"Connected", "MANUAL", "Phone",
                                                "Elapsed",   "NUA",    "x"};
  expect_as_find_text_at_every_start(kTexts, "CoMAPhElNUCMPE", 3);
}

// The log's four markers, whose shortest has five bytes, over look-alikes that hold a text's
// first byte and its fifth but not the bytes between or after (a connect line's names hold
// such starts), and over pieces of the markers cut short: a start is taken only where the
// whole text stands.
TEST(MarkerSearch, AnswersAsFindTextOverLookAlikesOfFirstAndFifthBytes) {
  static constexpr std::string_view kMarkers[] = {"Connected", "MANUAL", "Phone", "Elapsed"};
  expect_as_find_text_at_every_start(kMarkers, "CxnneMAxUAPhxneElxps", 5);
  expect_as_find_text_at_every_start(kMarkers, "ConneMANUAPhonElapsConnecteMANUAPhon", 4);
}

}  // namespace
}  // namespace vx
