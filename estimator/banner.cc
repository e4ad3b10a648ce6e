// Centring of the banner lines.
#include <cmath>

#include "estimator/estimator.h"

namespace vx {

float centre_column() {
  // An odd length leaves a half: 25 bytes give 27.5.
  return static_cast<float>(40.0 - static_cast<double>(text_length(banner_text)) / 2.0);
}

int round_half_even(float c) {
  const double value = c;
  const double below = std::floor(value);
  const double rest = value - below;
  double whole = below;
  // 27.5 becomes 28 since 27 is odd, and 26.5 stays 26; -2.5 becomes -2.
  if (rest > 0.5 || (rest == 0.5 && std::fmod(below, 2.0) != 0.0)) whole = below + 1.0;
  return static_cast<int>(whole);
}

}  // namespace vx
