// Charges and totals in single precision. Each formula is evaluated in double precision from
// its single operands, its constants (single values widened to double) and the double results
// of text_value, and rounded to single once, when it is stored. A product of two single
// values is exact in double, so the sum that follows it rounds only once too.
#include "console_layer/text/text_value.h"
#include "estimator/estimator.h"

namespace vx {
namespace {

// The constants as the arithmetic uses them: single values widened to double.
constexpr double kRatePerMinute = static_cast<double>(0.11f);
constexpr double kOne = static_cast<double>(1.0f);
constexpr double kLessFirstHourCost = static_cast<double>(-6.6f);
constexpr double kBasicRates = static_cast<double>(16.2f);
constexpr double kMinutesPerHour = static_cast<double>(60.0f);
constexpr double kLessOneHour = static_cast<double>(-1.0f);
constexpr double kLessSixtyMinutes = static_cast<double>(-60.0f);
constexpr double kHourCost = static_cast<double>(6.6f);

float single(double value) { return static_cast<float>(value); }

// The first byte of a long-distance number.
constexpr char kLongDistance = '1';

}  // namespace

void complete_call() {
  const double minutes = text_value(minutes_text);
  const double charge = minutes * kRatePerMinute;
  call_charge = single(charge);
  // The number's first byte compared with "1"; an empty number is not long distance.
  if (phone_number.empty() || phone_number[0] != kLongDistance) return;
  ld_call_count = single(static_cast<double>(ld_call_count) + kOne);
  ld_minutes_total = single(static_cast<double>(ld_minutes_total) + minutes);
  mid_text_into(phone_number, phone_number, 3);
  write_call_line();
}

void compute_summary() {
  const double minutes_cost = static_cast<double>(ld_minutes_total) * kRatePerMinute;
  extra_minutes_cost = single(minutes_cost + kLessFirstHourCost);
  approx_billing = single(static_cast<double>(extra_minutes_cost) + kBasicRates);
  hours_total = single(static_cast<double>(ld_minutes_total) / kMinutesPerHour);
}

std::array<float, 7> summary_values() {
  const double hours = hours_total;
  const double hours_cost = hours * kHourCost;
  return {
      ld_call_count,
      hours_total,
      ld_minutes_total,
      single(hours + kLessOneHour),
      single(static_cast<double>(ld_minutes_total) + kLessSixtyMinutes),
      single(hours_cost + kLessFirstHourCost),
      approx_billing,
  };
}

}  // namespace vx
