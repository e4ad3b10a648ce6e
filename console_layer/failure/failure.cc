/*
 * Expands VX_FAILURE_TABLE into the message rows at compile time, so a raised number and its
 * reported text come from the same entry. Raising copies SiteScope's current line into the
 * Failure, which keeps it while the scopes unwind.
 */
#include "console_layer/failure/failure.h"

#include <cstddef>
#include <cstdio>
#include <iterator>

namespace vx {
namespace {

struct Message {
  int number;
  std::string_view text;
};

#define VX_FAILURE_MESSAGE(name, number, message) Message{number, message},
constexpr Message kMessages[] = {VX_FAILURE_TABLE(VX_FAILURE_MESSAGE)};
#undef VX_FAILURE_MESSAGE

constexpr bool each_number_once() {
  for (std::size_t i = 1; i < std::size(kMessages); ++i) {
    // Strictly rising neighbours rule out duplicates in one pass: a second 53 after 53, or a 52
    // after it, stops the build.
    if (kMessages[i - 1].number >= kMessages[i].number) return false;
  }
  return true;
}
static_assert(each_number_once(), "the table lists each failure number once, in order");

// The program's code segment as the failure report names it; fixed for every build.
constexpr unsigned kCodeSegment = 0x1F4A;

}  // namespace

std::string_view failure_message(int number) {
  for (const Message& m : kMessages) {
    if (m.number == number) return m.text;
  }
  return "Unprintable error";
}

unsigned current_call_line() { return SiteScope::line(); }

void raise_failure(int number) { throw Failure(number, SiteScope::line()); }

std::string failure_location(unsigned line) {
  char buffer[16];
  std::snprintf(buffer, sizeof buffer, "%04X:%04X", kCodeSegment, line & 0xFFFFu);
  return buffer;
}

}  // namespace vx
