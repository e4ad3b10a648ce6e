// The line handling: recognises the lines of a call by their markers and takes the call's
// fields from fixed byte positions or from behind fixed search texts. Positions beyond the end
// of a short line give short or empty fields; only two failures are reachable from the log
// (5 from a manual-dial number shorter than its two trailing bytes, 13 from an elapsed field).
#include <bit>
#include <cstdint>
#include <cstring>
#include <string_view>

#include "console_layer/conversions.h"
#include "estimator/estimator.h"

namespace vx {
namespace {

const Text kGraveAccent = "`";
// The texts of the elapsed line, made once rather than on every call.
const Text kBeforeElapsed = "ne ";
const Text kWholeMinute = "00";
const Text kOneBlank = " ";
const Text kManualDial = "MANUAL DIAL - UNKNOWN";

// The short cuts that are only tested or valued are stored here in place, so that none needs
// a text of its own.
Text cut;

// Time and date stand at bytes 1-8 and 11-18 of a connect or manual-dial line.
void take_time_and_date() {
  left_text_into(call_time, log_line, 8);
  mid_text_into(call_date, log_line, 11, 8);
}

// A number that begins with a grave accent loses it and the byte after it.
void drop_grave_accent() {
  left_text_into(cut, phone_number, 1);
  if (cut == kGraveAccent) mid_text_into(phone_number, phone_number, 3);
}

void connect_line() {
  take_time_and_date();
  mid_text_into(bbs_name, log_line, 39);
}

void manual_dial_line() {
  take_time_and_date();
  bbs_name = kManualDial;
  // The dial text from the "A" of its first " A", and the number behind its first "DT".
  mid_text_into(phone_number, log_line, find_text(log_line, " A") + 1);
  mid_text_into(phone_number, phone_number, find_text(phone_number, "DT") + 2);
  drop_grave_accent();
  // The modem program's two trailing bytes; a shorter text gives a negative count, which
  // left_text refuses with failure 5.
  left_text_into(phone_number, phone_number, text_length(phone_number) - 2);
  const int n = text_length(phone_number);
  if (n == 7) {
    phone_number = left_text(phone_number, 3) + "-" + mid_text(phone_number, 4);
  } else if (n == 11) {
    phone_number = left_text(phone_number, 1) + "-" + mid_text(phone_number, 2, 3) + "-" +
                   mid_text(phone_number, 5, 3) + "-" + mid_text(phone_number, 8);
  } else {
    phone_number = phone_number + "?";
  }
}

void number_line() {
  mid_text_into(phone_number, log_line, 39);
  drop_grave_accent();
}

void elapsed_line() {
  mid_text_into(elapsed_text, log_line, find_text(log_line, kBeforeElapsed) + 3);
  // Two minute fields of equal weight; a call that did not end on a whole minute counts one
  // more.
  left_text_into(cut, elapsed_text, 2);
  const double a = text_value(cut);
  mid_text_into(cut, elapsed_text, 4, 2);
  const double b = text_value(cut);
  right_text_into(cut, elapsed_text, 2);
  const double count = cut == kWholeMinute ? a + b : a + b + 1;
  // The last three bytes of a blank and the count's text (which opens with its sign byte).
  minutes_text = kOneBlank;
  minutes_text.append(number_text(count).view());
  right_text_into(minutes_text, minutes_text, 3);
  complete_call();
}

// Which of the four markers a line holds. The same answers as four find_text calls, from one
// pass over the line: sixteen or eight bytes at a time are passed over while none of them is
// the first byte of a marker. No handler changes log_line, so the answers can be had before any
// runs.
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

constexpr std::uint64_t kOnes = 0x0101010101010101u;
constexpr std::uint64_t kHighs = 0x8080808080808080u;

typedef unsigned char Bytes16 __attribute__((vector_size(16)));

// Nonzero when some byte of the word equals `byte`.
constexpr std::uint64_t has_byte(std::uint64_t word, char byte) {
  const std::uint64_t x = word ^ (kOnes * static_cast<unsigned char>(byte));
  return (x - kOnes) & ~x & kHighs;
}

Markers markers_in(std::string_view line) {
  Markers m;
  const auto check = [&m, line](std::size_t i) {
    // A compare of a fixed length, which the compiler does without a library call.
    const auto at = [line, i](const auto& marker) {
      constexpr std::size_t n = sizeof marker - 1;
      return line.size() - i >= n && std::memcmp(line.data() + i, marker, n) == 0;
    };
    switch (line[i]) {
      case 'C':
        m.connected = m.connected || at(kConnected);
        break;
      case 'M':
        m.manual = m.manual || at(kManual);
        break;
      case 'P':
        m.phone = m.phone || at(kPhone);
        break;
      case 'E':
        m.elapsed = m.elapsed || at(kElapsed);
        break;
      default:
        break;
    }
  };
  // Looks at the bytes of the eight from byte i whose high bit is set in marks.
  const auto check_marked = [&check](std::size_t i, std::uint64_t marks) {
    if constexpr (std::endian::native == std::endian::little) {
      for (; marks != 0; marks &= marks - 1) {
        check(i + static_cast<std::size_t>(std::countr_zero(marks) / 8));
      }
    } else if (marks != 0) {
      for (std::size_t k = i; k < i + 8; ++k) check(k);
    }
  };
  std::size_t i = 0;
  // Sixteen bytes at a time, compared with the four first bytes at once (the compiler's
  // vector types; a byte that matches becomes 0xFF).
  const auto check_block = [&line, &check_marked](std::size_t at) {
    Bytes16 v;
    std::memcpy(&v, line.data() + at, sizeof v);
    const auto hits = (v == 'C') | (v == 'M') | (v == 'P') | (v == 'E');
    std::uint64_t halves[2];
    static_assert(sizeof hits == sizeof halves);
    std::memcpy(halves, &hits, sizeof halves);
    if ((halves[0] | halves[1]) == 0) return;
    check_marked(at, halves[0] & kHighs);
    check_marked(at + 8, halves[1] & kHighs);
  };
  for (; i + 16 <= line.size(); i += 16) check_block(i);
  if (i > 0 && i < line.size()) {
    // The last sixteen bytes, overlapping the ones before: a byte looked at twice gives the
    // same answer twice.
    check_block(line.size() - 16);
    return m;
  }
  for (; i + 8 <= line.size(); i += 8) {
    std::uint64_t word;
    std::memcpy(&word, line.data() + i, sizeof word);
    // The high bit of each byte that may be a first byte (a few more may be marked after a
    // true one); each marked byte is then looked at.
    check_marked(
        i, has_byte(word, 'C') | has_byte(word, 'M') | has_byte(word, 'P') | has_byte(word, 'E'));
  }
  for (; i < line.size(); ++i) check(i);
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
