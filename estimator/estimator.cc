#include "estimator/estimator.h"

namespace vx {

void run_estimator() {}

}  // namespace vx
