// The estimator's global variables: texts empty and numbers 0 at start, never reset.
#include "estimator/estimator.h"

namespace vx {

Text banner_text;
float banner_centre_1 = 0;
float banner_centre_2 = 0;
float banner_centre_3 = 0;
float banner_centre_4 = 0;
Text log_name;
Text report_name;
Text log_line;

Text call_time;
Text call_date;
Text bbs_name;
Text phone_number;
Text elapsed_text;
Text minutes_text;

float call_charge = 0;
float ld_call_count = 0;
float ld_minutes_total = 0;
float extra_minutes_cost = 0;
float approx_billing = 0;
float hours_total = 0;

}  // namespace vx
