// Centring of the banner lines.
#include <cmath>

#include "estimator/estimator.h"

namespace vx {

float centre_column() {
  return static_cast<float>(40.0 - static_cast<double>(text_length(banner_text)) / 2.0);
}

int round_half_even(float c) {
  const double value = c;
  const double below = std::floor(value);
  const double rest = value - below;
  const int whole = static_cast<int>(below);
  // 22.5 stays at 22 and 23.5 goes to 24. floor keeps rest at 0 or above for negative values too,
  // so -1.5 gives -2.
  return rest > 0.5 || (rest == 0.5 && whole % 2 != 0) ? whole + 1 : whole;
}

}  // namespace vx
