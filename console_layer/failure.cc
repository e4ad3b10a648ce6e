/*
 * Turns a failure number into its message text, and a caller's line into the address shown in the
 * report. Raising copies the line held by SiteScope into the thrown Failure, so handlers can still
 * format it after the service has unwound.
 */
#include "console_layer/failure.h"

#include <array>
#include <cstdio>

namespace vx {
namespace {

struct Message {
  int number;
  std::string_view text;
};

constexpr std::array kMessages{
    Message{5, "Illegal function call"},
    Message{6, "Overflow"},
    Message{7, "Out of memory"},
    Message{13, "Type mismatch"},
    Message{14, "Out of string space"},
    Message{16, "String formula too complex"},
    Message{24, "Device timeout"},
    Message{25, "Device fault"},
    Message{27, "Out of paper"},
    Message{52, "Bad file name or number"},
    Message{53, "File not found"},
    Message{54, "Bad file mode"},
    Message{55, "File already open"},
    Message{57, "Device I/O error"},
    Message{61, "Disk full"},
    Message{62, "Input past end of file"},
    Message{64, "Bad file name"},
    Message{67, "Too many files"},
    Message{68, "Device unavailable"},
    Message{70, "Permission denied"},
    Message{71, "Disk not ready"},
    Message{72, "Disk-media error"},
    Message{75, "Path/File access error"},
    Message{76, "Path not found"},
};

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

// The line is read before the throw: unwinding closes the open scopes, and the outermost one sets
// the recorded line back to 0.
void raise_failure(int number) { throw Failure(number, SiteScope::line()); }

std::string failure_location(unsigned line) {
  char buffer[16];
  std::snprintf(buffer, sizeof buffer, "%04X:%04X", kCodeSegment, line & 0xFFFFu);
  return buffer;
}

}  // namespace vx
