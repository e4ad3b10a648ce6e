// Items sorted in the byte order of their names. The names of a large directory often begin
// alike ("IMG_0001.JPG", ...), so a name is compared 24 bytes at a time, as three numbers read
// in one pass over the items in the order they lie in memory: first the bytes from `depth` on,
// then, among items alike in those, the 24 bytes after them, and so on. No name holds a zero
// byte, so a name that ends is padded with zeros and sorts before the names it begins.
#ifndef VELDORAX_CONSOLE_LAYER_FILES_NAME_ORDER_H_
#define VELDORAX_CONSOLE_LAYER_FILES_NAME_ORDER_H_

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

namespace vx {
namespace name_order {

template <typename T>
struct Keyed {
  std::uint64_t head[3];
  T* item;
};

template <typename T, typename NameOf>
void sort_from(Keyed<T>* begin, Keyed<T>* end, std::size_t depth, NameOf name_of) {
  constexpr std::size_t kBytes = sizeof(Keyed<T>::head);
  for (Keyed<T>* k = begin; k != end; ++k) {
    const std::string& name = name_of(*k->item);
    for (std::size_t h = 0; h < 3; ++h) {
      std::uint64_t head = 0;
      for (std::size_t i = depth + 8 * h; i < depth + 8 * h + 8; ++i) {
        head = head << 8 | (i < name.size() ? static_cast<unsigned char>(name[i]) : 0);
      }
      k->head[h] = head;
    }
  }
  const auto alike = [](const Keyed<T>& a, const Keyed<T>& b) {
    return std::equal(a.head, a.head + 3, b.head);
  };
  std::sort(begin, end, [](const Keyed<T>& a, const Keyed<T>& b) {
    return std::lexicographical_compare(a.head, a.head + 3, b.head, b.head + 3);
  });
  for (Keyed<T>* run = begin; run != end;) {
    Keyed<T>* next = run + 1;
    while (next != end && alike(*next, *run)) ++next;
    // Names alike in these bytes that go on past them (a name that ended here is alike only
    // to itself).
    if (next - run > 1 && name_of(*run->item).size() > depth + kBytes) {
      sort_from(run, next, depth + kBytes, name_of);
    }
    run = next;
  }
}

}  // namespace name_order

// Speed: sorts `items` by `name_of(item)` (a const std::string&) in byte order, as std::sort
// with operator< on the names would.
template <typename T, typename NameOf>
void sort_by_name(std::vector<T>& items, NameOf name_of) {
  std::vector<name_order::Keyed<T>> keyed;
  keyed.reserve(items.size());
  for (T& item : items) keyed.push_back(name_order::Keyed<T>{{}, &item});
  name_order::sort_from(keyed.data(), keyed.data() + keyed.size(), 0, name_of);
  std::vector<T> sorted;
  sorted.reserve(items.size());
  for (const name_order::Keyed<T>& k : keyed) sorted.push_back(std::move(*k.item));
  items = std::move(sorted);
}

}  // namespace vx

#endif  // VELDORAX_CONSOLE_LAYER_FILES_NAME_ORDER_H_
