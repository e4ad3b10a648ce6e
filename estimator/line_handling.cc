// The line handling: recognises the lines of a call by their markers and takes the call's
// fields from fixed byte positions or from behind fixed search texts. Positions beyond the end
// of a short line give short or empty fields; only two failures are reachable from the log
// (5 from a manual-dial number shorter than its two trailing bytes, 13 from an elapsed field).
#include "console_layer/conversions.h"
#include "estimator/estimator.h"

namespace vx {
namespace {

const Text kGraveAccent = "`";

// Time and date stand at bytes 1-8 and 11-18 of a connect or manual-dial line.
void take_time_and_date() {
  call_time = left_text(log_line, 8);
  call_date = mid_text(log_line, 11, 8);
}

// A number that begins with a grave accent loses it and the byte after it.
void drop_grave_accent() {
  if (left_text(phone_number, 1) == kGraveAccent) phone_number = mid_text(phone_number, 3);
}

void connect_line() {
  take_time_and_date();
  bbs_name = mid_text(log_line, 39);
}

void manual_dial_line() {
  take_time_and_date();
  bbs_name = "MANUAL DIAL - UNKNOWN";
  // The dial text from the "A" of its first " A", and the number behind its first "DT".
  phone_number = mid_text(log_line, find_text(log_line, " A") + 1);
  phone_number = mid_text(phone_number, find_text(phone_number, "DT") + 2);
  drop_grave_accent();
  // The modem program's two trailing bytes; a shorter text gives a negative count, which
  // left_text refuses with failure 5.
  phone_number = left_text(phone_number, text_length(phone_number) - 2);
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
  phone_number = mid_text(log_line, 39);
  drop_grave_accent();
}

void elapsed_line() {
  elapsed_text = mid_text(log_line, find_text(log_line, "ne ") + 3);
  // Two minute fields of equal weight; a call that did not end on a whole minute counts one
  // more.
  const double a = text_value(left_text(elapsed_text, 2));
  const double b = text_value(mid_text(elapsed_text, 4, 2));
  const double count = right_text(elapsed_text, 2) == Text("00") ? a + b : a + b + 1;
  minutes_text = right_text(mid_text(Text("  ") + number_text(count), 2), 3);
  complete_call();
}

}  // namespace

void line_handling() {
  if (find_text(log_line, "Connected") != 0) connect_line();
  if (find_text(log_line, "MANUAL") != 0) manual_dial_line();
  if (find_text(log_line, "Phone") != 0) number_line();
  if (find_text(log_line, "Elapsed") != 0) elapsed_line();
}

}  // namespace vx
