// SPDX-License-Identifier: MIT
#include "spectrum/vecmath.h"

#include <cmath>

namespace vespra::vecmath {

// Overwrites only the out-of-range entries, leaving the values lanes() stored for the rest.
void library_sincos(const float* a, std::size_t n, float* c, float* s) {
  for (std::size_t j = 0; j < n; ++j) {
    // Negated so that NaN, for which < is false, enters too; >= would skip it.
    if (!(std::fabs(a[j]) < kReduceLimit)) {
      const double x = a[j];
      c[j] = static_cast<float>(std::cos(x));
      s[j] = static_cast<float>(std::sin(x));
    }
  }
}

}  // namespace vespra::vecmath
