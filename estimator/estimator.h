// The estimator: the whole run from the banner to the form feed, written against the
// operations of the console and file layer alone. Its variables are the program's globals:
// texts start empty and numbers at 0, they live for the whole run and nothing resets them,
// so one call is assembled from several log lines. The estimator handles no failure: every
// failure of a service ends the run through the layer.
#ifndef VELDORAX_ESTIMATOR_ESTIMATOR_H_
#define VELDORAX_ESTIMATOR_ESTIMATOR_H_

#include <array>

#include "console_layer/text/text.h"

namespace vx {

// File numbers of the two channels.
inline constexpr int kLogChannel = 1;
inline constexpr int kReportChannel = 2;

// The program flow.
extern Text banner_text;       // the banner line being centred
extern float banner_centre_1;  // the centre column of each banner line, kept after use
extern float banner_centre_2;
extern float banner_centre_3;
extern float banner_centre_4;
extern Text log_name;     // the answer to the first prompt
extern Text report_name;  // the answer to the second prompt
extern Text log_line;     // the line last read from the log, without its line end

// The call fields, overwritten piecemeal by the marker lines.
extern Text call_time;
extern Text call_date;
extern Text bbs_name;
extern Text phone_number;
extern Text elapsed_text;
extern Text minutes_text;  // the call's minutes, right-justified in three bytes

// Charges and totals (single precision).
extern float call_charge;
extern float ld_call_count;
extern float ld_minutes_total;
extern float extra_minutes_cost;
extern float approx_billing;
extern float hours_total;

// Runs the program; a failure or the normal end leaves it through the layer's exceptions.
void run_estimator();

// 40 - L / 2 for the L bytes of banner_text, in single precision.
float centre_column();
// c rounded to the nearest whole number, a tie going to the even neighbour.
int round_half_even(float c);

// The stages of the run.
// The line handling of log_line: the "Connected", "MANUAL", "Phone" and "Elapsed" tests in
// this order, each setting the call fields it carries; an elapsed line completes a call.
void line_handling();
// The table foot: compute_summary, then write_table_foot.
void table_foot();

// Prices the call just completed and, for a long-distance call (its number begins with "1"),
// counts it, adds its minutes, drops the number's first two bytes and writes its call line.
void complete_call();
// Derives extra_minutes_cost, approx_billing and hours_total from the running totals.
void compute_summary();
// The seven figures of the summary row, in the order of its columns.
std::array<float, 7> summary_values();

// The report pieces, each written on the screen and then on the report channel.
void write_table_head();
void write_call_line();
// The closing rule, the summary box and the rate notes, then the form feed on the report
// channel alone.
void write_table_foot();

}  // namespace vx

#endif  // VELDORAX_ESTIMATOR_ESTIMATOR_H_
