/*
 * Sorts print destinations with the default ones first, then by name without regard to ASCII case,
 * and returns the names alone.
 */
#include "console_layer/host/print_queues.h"

#include <algorithm>

namespace vx {
namespace {

// Unsigned, so that bytes above 127 sort after ASCII whatever the sign of char.
unsigned char folded(char c) {
  const auto b = static_cast<unsigned char>(c);
  return b >= 'A' && b <= 'Z' ? static_cast<unsigned char>(b - 'A' + 'a') : b;
}

bool name_before(const std::string& a, const std::string& b) {
  const bool folded_less = std::lexicographical_compare(
      a.begin(), a.end(), b.begin(), b.end(), [](char x, char y) { return folded(x) < folded(y); });
  const bool folded_more = std::lexicographical_compare(
      b.begin(), b.end(), a.begin(), a.end(), [](char x, char y) { return folded(x) < folded(y); });
  // Neither is less when the names differ at most in case; the bytes then decide, so "LP" precedes
  // "lp" (76 < 108).
  if (folded_less || folded_more) return folded_less;
  return a < b;
}

}  // namespace

std::vector<std::string> printer_order(std::vector<Destination> destinations) {
  std::sort(destinations.begin(), destinations.end(),
            [](const Destination& a, const Destination& b) {
              if (a.is_default != b.is_default) return a.is_default;
              return name_before(a.name, b.name);
            });
  std::vector<std::string> names;
  names.reserve(destinations.size());
  // The vector is this function's own, so its names can be moved out.
  for (Destination& d : destinations) names.push_back(std::move(d.name));
  return names;
}

}  // namespace vx
