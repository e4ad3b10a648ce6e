// The line handling: recognises the lines of a call by their markers and takes the call's
// fields from fixed byte positions or from behind fixed search texts. Positions beyond the end
// of a short line give short or empty fields; only two failures are reachable from the log
// (5 from a manual-dial number shorter than its two trailing bytes, 13 from an elapsed field).
#include <algorithm>
#include <bit>
#include <cstddef>
#include <cstring>
#include <string_view>

#include "console_layer/byte_scan.h"
#include "console_layer/conversions.h"
#include "estimator/estimator.h"

namespace vx {
namespace {

constexpr char kGraveAccent = '`';
// The search texts, made once rather than on every line.
const Text kDialText = " A";
const Text kDialNumber = "DT";
const Text kBeforeElapsed = "ne ";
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

void connect_line() {
  take_time_and_date();
  mid_text_into(bbs_name, log_line, 39);
}

void manual_dial_line() {
  take_time_and_date();
  bbs_name = kManualDial;
  // The dial text from the "A" of its first " A", and the number behind its first "DT".
  mid_text_into(phone_number, log_line, find_text(log_line, kDialText) + 1);
  mid_text_into(phone_number, phone_number, find_text(phone_number, kDialNumber) + 2);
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
    const char grouped[] = {d[0], '-', d[1], d[2], d[3], '-', d[4],
                            d[5], d[6], '-', d[7], d[8], d[9], d[10]};
    phone_number.set_bytes(std::string_view(grouped, sizeof grouped));
  } else {
    phone_number.append("?");
  }
}

void number_line() {
  mid_text_into(phone_number, log_line, 39);
  drop_grave_accent();
}

void elapsed_line() {
  mid_text_into(elapsed_text, log_line, find_text(log_line, kBeforeElapsed) + 3);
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

// Which of the four markers a line holds. The same answers as four find_text calls, from one
// pass over the line: sixteen bytes at a time are passed over while none of them is the first
// byte of a marker. No handler changes log_line, so the answers can be had before any runs.
struct Markers {
  bool connected = false;
  bool manual = false;
  bool phone = false;
  bool elapsed = false;
};

constexpr char kConnected[] = "Connected";
constexpr char kManual[] = "MANUAL";
constexpr char kPhone[] = "Phone";
constexpr char kElapsed[] = "Elapsed";
// The shortest marker; no marker starts within fewer bytes of the end.
constexpr std::size_t kShortest = sizeof kPhone - 1;

// Whether the marker stands at one of the starts in `bits` (bit k for start at + k).
template <std::size_t N>
bool marker_at(std::string_view line, std::size_t at, unsigned bits, const char (&marker)[N]) {
  constexpr std::size_t n = N - 1;
  for (; bits != 0; bits &= bits - 1) {
    const std::size_t i = at + static_cast<std::size_t>(std::countr_zero(bits));
    // A compare of a fixed length, which the compiler does without a library call.
    if (line.size() - i >= n && std::memcmp(line.data() + i, marker, n) == 0) return true;
  }
  return false;
}

Markers markers_in(std::string_view line) {
  Markers m;
  const std::size_t size = line.size();
  if (size < 16) {
    for (std::size_t i = 0; i + kShortest <= size; ++i) {
      const unsigned bit = 1;
      switch (line[i]) {
        case 'C':
          m.connected = m.connected || marker_at(line, i, bit, kConnected);
          break;
        case 'M':
          m.manual = m.manual || marker_at(line, i, bit, kManual);
          break;
        case 'P':
          m.phone = m.phone || marker_at(line, i, bit, kPhone);
          break;
        case 'E':
          m.elapsed = m.elapsed || marker_at(line, i, bit, kElapsed);
          break;
        default:
          break;
      }
    }
    return m;
  }
  // The sixteen starts from `at`: each first byte compared at once, and the few starts that
  // match looked at in full.
  const auto check_block = [&m, line](std::size_t at) {
    const auto v = byte_scan::load16(line.data() + at);
    const auto c = v == 'C';
    const auto mm = v == 'M';
    const auto p = v == 'P';
    const auto e = v == 'E';
    if (byte_scan::bits16(c | mm | p | e) == 0) return;
    m.connected = m.connected || marker_at(line, at, byte_scan::bits16(c), kConnected);
    m.manual = m.manual || marker_at(line, at, byte_scan::bits16(mm), kManual);
    m.phone = m.phone || marker_at(line, at, byte_scan::bits16(p), kPhone);
    m.elapsed = m.elapsed || marker_at(line, at, byte_scan::bits16(e), kElapsed);
  };
  // Starts from 0 to size - kShortest; the last block overlaps the ones before it, and a start
  // looked at twice gives the same answer twice.
  const std::size_t last = size - kShortest;
  std::size_t i = 0;
  for (; i + 15 <= last; i += 16) check_block(i);
  if (i <= last) check_block(size - 16);
  return m;
}

}  // namespace

void line_handling() {
  // The "Connected", "MANUAL", "Phone" and "Elapsed" tests, in this order.
  const Markers m = markers_in(log_line.view());
  if (m.connected) connect_line();
  if (m.manual) manual_dial_line();
  if (m.phone) number_line();
  if (m.elapsed) elapsed_line();
}

}  // namespace vx
