// The report: the table head, one call line per long-distance call and the table foot. Every
// piece is written by the same steps first on the screen and then on the report channel; the
// closing form feed goes to the report channel alone. The texts are code page 437 bytes.
#include <array>
#include <span>
#include <string>
#include <string_view>

#include "console_layer/services/services.h"
#include "estimator/estimator.h"

namespace vx {
namespace {

const Text kColumnHeader =
    "  Date      Time    Min         BBS Called                  Number        Chg";
const Text kChargeFormat = "###.##";

const Text kRuleByte = "\xC4";  // the horizontal stroke
const Text kOneBlank = " ";
const Text kTwoBlanks = "  ";

// A rule of the summary box: the left corner, six cells of nine strokes each closed by the
// cross, a cell of sixteen strokes and the right corner.
// Built in place: it runs before main, where an allocation that fails cannot be reported.
Text box_rule(char left, char cross, char right) {
  std::array<char, 78> bytes;
  bytes.fill('\xC4');
  bytes.front() = left;
  for (int cell = 1; cell <= 6; ++cell) bytes[static_cast<std::size_t>(cell * 10)] = cross;
  bytes.back() = right;
  return Text(std::string_view(bytes.data(), bytes.size()));
}

const Text kBoxTop = box_rule('\xDA', '\xC2', '\xBF');
const Text kBoxHeading1 =
    "\xB3  Total  \xB3  Total  \xB3  Total  \xB3  Addtl  \xB3  Addtl  \xB3  Addtl  "
    "\xB3  Approx Total  \xB3";
const Text kBoxHeading2 =
    "\xB3  Calls  \xB3  Hours  \xB3  Mins.  \xB3  Hours  \xB3  Mins.  \xB3  Cost   "
    "\xB3   LD Billing   \xB3";
const Text kBoxMiddle = box_rule('\xC3', '\xC5', '\xB4');
const Text kSummaryFormat =
    "\xB3 ####### \xB3 ####.## \xB3 ####### \xB3 ####.## \xB3 ####### \xB3 ####.## "
    "\xB3 ###########.## \xB3";
const Text kBoxBottom = box_rule('\xC0', '\xC1', '\xD9');

const Text kRateNotes[] = {
    "Currently, the basic rates for ROA and ROC are $8.70 and $7.50 (04/91)  ",
    "Each additional hour: $6.60 (.11/min) ROA and $6.30 (.105/min) ROC",
    "ROA provides a 25% discount for evening and 10% discount for daytime calls.",
    "ROA also provides a 5% discount for in-state calls made during plan hours.",
    "ROA hours for flat rate are 10pm to 8am Sun-Thu and Friday 10pm to Sun 5pm.",
    "ROC provides a 10% discount for daytime in-state calls. Flat rate is 5pm-8am.",
};

// The report's channel; the screen is Channel::screen(). Each statement below writes to the
// channel it is given under its own line, so a failure names the line of the writer.
constexpr Channel kReport = Channel::file(kReportChannel);

Text table_rule() { return repeat_text(79, kRuleByte); }

void head_on(Channel to) {
  put_line(to, kColumnHeader);
  put_line(to, table_rule());
}

void call_line_on(PlainLine& to) {
  to.put_text(call_date);
  to.put_text(kTwoBlanks);
  to.put_text(call_time);
  to.put_text(kOneBlank);
  to.put_text(minutes_text);
  to.tab_to(25);
  to.put_text(bbs_name);
  to.tab_to(57);
  to.put_text(phone_number);
  to.tab_to(72);
  const float charge[] = {call_charge};
  to.put_using_line(kChargeFormat, charge);
}

// The summary figures are worked out afresh for each destination.
void summary_box_on(Channel to) {
  put_line(to, kBoxTop);
  put_line(to, kBoxHeading1);
  put_line(to, kBoxHeading2);
  put_line(to, kBoxMiddle);
  const std::array<float, 7> values = summary_values();
  put_using_line(to, kSummaryFormat, values);
  put_line(to, kBoxBottom);
}

void rate_notes_on(Channel to) {
  for (int i = 0; i < 5; ++i) put_line(to, kRateNotes[i]);
  put_line(to, " ");
  put_line(to, kRateNotes[5]);
}

}  // namespace

void write_table_head() {
  head_on(Channel::screen());
  head_on(kReport);
}

// The call line's statements are recorded once and written on each destination.
void write_call_line() {
  PlainLine line;
  call_line_on(line);
  put_recorded_line(Channel::screen(), line);
  put_recorded_line(kReport, line);
}

void write_table_foot() {
  put_line(Channel::screen(), table_rule());
  put_line(kReport, table_rule());
  summary_box_on(Channel::screen());
  summary_box_on(kReport);
  rate_notes_on(Channel::screen());
  rate_notes_on(kReport);
  put_line(kReport, char_text(12));
}

}  // namespace vx
