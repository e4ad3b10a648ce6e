// The line handling: recognises the lines of a call by their markers and takes the call's
// fields from fixed byte positions or from behind fixed search texts. Positions beyond the end
// of a short line give short or empty fields; only two failures are reachable from the log
// (5 from a manual-dial number shorter than its two trailing bytes, 13 from an elapsed field).
#include <string_view>

#include "console_layer/text/marker_search.h"
#include "console_layer/text/number_text.h"
#include "console_layer/text/text_value.h"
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

void number_line() {
  mid_text_into(phone_number, log_line, 39);
  drop_grave_accent();
}

void elapsed_line() {
  mid_text_into(elapsed_text, log_line, find_text(log_line, "ne ") + 3);
  // Two minute fields of equal weight, bytes 1-2 and 4-5, valued where they stand; a call that
  // did not end on a whole minute (its last two bytes are not "00") counts one more.
  const double minutes =
      text_value(left_text(elapsed_text, 2)) + text_value(mid_text(elapsed_text, 4, 2));
  const double count = right_text(elapsed_text, 2) == "00" ? minutes : minutes + 1;
  // The last three bytes of a blank and the count's text, which opens with its sign byte.
  minutes_text = right_text(" " + number_text(count), 3);
  complete_call();
}

// The markers of the four kinds of line, in the order of their tests.
enum Marker : unsigned { kConnected, kManual, kPhone, kElapsed };
constexpr std::string_view kMarkers[] = {"Connected", "MANUAL", "Phone", "Elapsed"};

bool holds(unsigned found, Marker marker) { return (found >> marker & 1u) != 0; }

}  // namespace

// No handler changes log_line, so the four tests can be answered by one search first.
void line_handling() {
  const unsigned found = texts_found(log_line, kMarkers);
  if (holds(found, kConnected)) connect_line();
  if (holds(found, kManual)) manual_dial_line();
  if (holds(found, kPhone)) number_line();
  if (holds(found, kElapsed)) elapsed_line();
}

}  // namespace vx
