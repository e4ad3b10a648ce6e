#include "console_layer/files/name_order.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <set>
#include <string>
#include <vector>

namespace vx {
namespace {

struct Item {
  std::string name;
  int id = 0;
};

const std::string& name_of(const Item& item) { return item.name; }

// Names that share long beginnings (up to past three rounds of 24 bytes), names that begin
// others, and bytes above 0x7F, against std::sort on the names: the same order, each item
// moved with its name.
TEST(NameOrder, SortsAsStdSortOnNamesWithLongSharedBeginnings) {
  std::mt19937 random(5);
  const char alphabet[] = {'a', 'b', 'Z', '.', '~', '\x01', '\x80', '\xFF'};
  for (const std::size_t shared : {0, 7, 8, 23, 24, 25, 47, 48, 49, 72, 73, 100}) {
    SCOPED_TRACE(shared);
    std::string beginning;
    for (std::size_t i = 0; i < shared; ++i) beginning.push_back(alphabet[random() % 3]);
    std::set<std::string> names;
    for (int i = 0; i < 400; ++i) {
      // The shared beginning, cut short now and then, and a few bytes more.
      std::string name = beginning.substr(0, random() % 8 == 0 ? random() % (shared + 1) : shared);
      for (std::size_t k = random() % 30; k > 0; --k) name.push_back(alphabet[random() % 8]);
      if (!name.empty()) names.insert(name);
    }
    std::vector<Item> items;
    for (const std::string& name : names) items.push_back(Item{name, 0});
    std::shuffle(items.begin(), items.end(), random);
    for (std::size_t i = 0; i < items.size(); ++i) items[i].id = static_cast<int>(i);
    std::vector<Item> expected = items;
    std::sort(expected.begin(), expected.end(),
              [](const Item& a, const Item& b) { return a.name < b.name; });
    sort_by_name(items, name_of);
    ASSERT_EQ(items.size(), expected.size());
    for (std::size_t i = 0; i < items.size(); ++i) {
      ASSERT_EQ(items[i].name, expected[i].name) << i;
      ASSERT_EQ(items[i].id, expected[i].id) << i;
    }
  }
}

}  // namespace
}  // namespace vx
