// The line handling: recognises the lines of a call by their markers and takes the call's
// fields from fixed byte positions or from behind fixed search texts. Positions beyond the end
// of a short line give short or empty fields; only two failures are reachable from the log
// (5 from a manual-dial number shorter than its two trailing bytes, 13 from an elapsed field).
#include <algorithm>
#include <bit>
#include <cstddef>
#include <cstring>
#include <string_view>

#include "console_layer/text/byte_scan.h"
#include "console_layer/text/conversions.h"
#include "estimator/estimator.h"

namespace vx {
namespace {

constexpr char kGraveAccent = '`';
const Text kManualDial = "MANUAL DIAL - UNKNOWN";

// Time and date stand at bytes 1-8 and 11-18 of a connect or manual-dial line.
void take_time_and_date() {
  left_text_into(call_time, log_line, 8);
  mid_text_into(call_date, log_line, 11, 8);
}

// A number that begins with a grave accent loses it and the byte after it.
void drop_grave_accent() {
  if (!phone_number.empty() && phone_number[0] == kGraveAccent) {
    mid_text_into(phone_number, phone_number, 3);
  }
}

// The four handlers are kept out of line, so that the marker search that runs on every line
// keeps its registers and its short frame.
[[gnu::noinline]] void connect_line() {
  take_time_and_date();
  mid_text_into(bbs_name, log_line, 39);
}

[[gnu::noinline]] void manual_dial_line() {
  take_time_and_date();
  bbs_name = kManualDial;
  // The dial text from the "A" of its first " A", and the number behind its first "DT".
  mid_text_into(phone_number, log_line, find_text(log_line, " A") + 1);
  mid_text_into(phone_number, phone_number, find_text(phone_number, "DT") + 2);
  drop_grave_accent();
  // The modem program's two trailing bytes; a shorter text gives a negative count, which
  // left_text refuses with failure 5.
  left_text_into(phone_number, phone_number, text_length(phone_number) - 2);
  // Seven bytes are grouped 3-4 and eleven 1-3-3-4, with "-" between the groups; any other
  // length gets a "?".
  const int n = text_length(phone_number);
  const char* const d = phone_number.data();
  if (n == 7) {
    const char grouped[] = {d[0], d[1], d[2], '-', d[3], d[4], d[5], d[6]};
    phone_number.set_bytes(std::string_view(grouped, sizeof grouped));
  } else if (n == 11) {
    const char grouped[] = {d[0], '-',  d[1], d[2], d[3], '-',  d[4],
                            d[5], d[6], '-',  d[7], d[8], d[9], d[10]};
    phone_number.set_bytes(std::string_view(grouped, sizeof grouped));
  } else {
    phone_number.append("?");
  }
}

[[gnu::noinline]] void number_line() {
  mid_text_into(phone_number, log_line, 39);
  drop_grave_accent();
}

[[gnu::noinline]] void elapsed_line() {
  mid_text_into(elapsed_text, log_line, find_text(log_line, "ne ") + 3);
  // Two minute fields of equal weight, bytes 1-2 and 4-5, valued where they stand; a call that
  // did not end on a whole minute (its last two bytes are not "00") counts one more.
  const std::string_view elapsed = elapsed_text.view();
  const std::size_t size = elapsed.size();
  const double a = bytes_value(elapsed.substr(0, 2));
  const double b = bytes_value(elapsed.substr(std::min<std::size_t>(3, size), 2));
  const bool whole_minute = size >= 2 && elapsed[size - 2] == '0' && elapsed[size - 1] == '0';
  const double count = whole_minute ? a + b : a + b + 1;
  // The last three bytes of a blank and the count's text (which opens with its sign byte).
  char joined[1 + kNumberTextRoom];
  joined[0] = ' ';
  const std::size_t length = 1 + number_text_bytes(count, joined + 1);
  const std::size_t kept = std::min<std::size_t>(length, 3);
  minutes_text.set_bytes(std::string_view(joined + (length - kept), kept));
  complete_call();
}

// Which of the four markers a line holds, as bits. The same answers as four find_text calls,
// from one pass over the line: sixteen bytes at a time are passed over while none of them is
// the first byte of a marker. No handler changes log_line, so the answers can be had before
// any runs.
enum MarkerBit : unsigned {
  kConnectedBit = 1,
  kManualBit = 2,
  kPhoneBit = 4,
  kElapsedBit = 8,
};

constexpr char kConnected[] = "Connected";
constexpr char kManual[] = "MANUAL";
constexpr char kPhone[] = "Phone";
constexpr char kElapsed[] = "Elapsed";
// The shortest marker; no marker starts within fewer bytes of the end.
constexpr std::size_t kShortest = sizeof kPhone - 1;

// The bit of the marker that starts at `at`, which has `left` bytes from it to the end of the
// line, or 0.
unsigned marker_at(const char* at, std::size_t left) {
  // A compare of a fixed length, which the compiler does without a library call.
  const auto is = [at, left](const auto& marker) {
    constexpr std::size_t n = sizeof marker - 1;
    return left >= n && std::memcmp(at, marker, n) == 0;
  };
  switch (*at) {
    case 'C':
      return is(kConnected) ? kConnectedBit : 0u;
    case 'M':
      return is(kManual) ? kManualBit : 0u;
    case 'P':
      return is(kPhone) ? kPhoneBit : 0u;
    case 'E':
      return is(kElapsed) ? kElapsedBit : 0u;
    default:
      return 0;
  }
}

unsigned markers_in(std::string_view line) {
  const char* const p = line.data();
  const std::size_t size = line.size();
  unsigned found = 0;
  if (size < 16) {
    for (std::size_t i = 0; i + kShortest <= size; ++i) found |= marker_at(p + i, size - i);
    return found;
  }
  // The sixteen starts from `at` less the first `done` of them: each first byte compared at
  // once, and the few starts that match looked at in full.
  const auto block = [p, size, &found](std::size_t at, std::size_t done) {
    const auto v = byte_scan::load16(p + at);
    // "E" (0x45) and "M" (0x4D) are the only bytes that become 0x4D with bit 3 set: one
    // compare for both.
    unsigned bits = byte_scan::bits16((v == 'C') | ((v | 0x08) == 'M') | (v == 'P'));
    bits &= ~0u << done;
    for (; bits != 0; bits &= bits - 1) {
      const std::size_t i = at + static_cast<std::size_t>(std::countr_zero(bits));
      found |= marker_at(p + i, size - i);
    }
  };
  // Starts from 0 to size - kShortest. The last block holds the sixteen up to the last start
  // (or from the first, in a line shorter than twenty bytes) and overlaps the ones before it,
  // whose starts it passes over.
  const std::size_t last = size - kShortest;
  const std::size_t final_block = last >= 15 ? last - 15 : 0;
  std::size_t i = 0;
  for (; i < final_block; i += 16) block(i, 0);
  block(final_block, i - final_block);
  return found;
}

}  // namespace

void line_handling() {
  // The "Connected", "MANUAL", "Phone" and "Elapsed" tests, in this order.
  const unsigned m = markers_in(log_line.view());
  if (m == 0) return;
  if ((m & kConnectedBit) != 0) connect_line();
  if ((m & kManualBit) != 0) manual_dial_line();
  if ((m & kPhoneBit) != 0) number_line();
  if ((m & kElapsedBit) != 0) elapsed_line();
}

}  // namespace vx
