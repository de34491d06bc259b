// SPDX-License-Identifier: MIT
#include "spectrum/detrend.h"

#include <cstddef>

namespace vespra {

// Fits the line in two passes, taking times relative to their mean in the second so that the slope
// is simply b / stt, then subtracts it in place.
void detrend(std::span<const float> tt, std::span<float> yy) {
  const std::size_t n = yy.size();
  float sx = 0.0f, sy = 0.0f;
  for (std::size_t j = 0; j < n; ++j) {
    sx += tt[j];
    sy += yy[j];
  }
  const float z = static_cast<float>(n);
  const float m = sx / z;
  float stt = 0.0f, b = 0.0f;
  for (std::size_t j = 0; j < n; ++j) {
    const float d = tt[j] - m;
    stt += d * d;
    b += d * yy[j];
  }
  // Needs at least two distinct times, since otherwise stt is zero.
  const float slope = b / stt;
  const float icpt = (sy - sx * slope) / z;
  for (std::size_t j = 0; j < n; ++j) yy[j] = yy[j] - (slope * tt[j] + icpt);
}

}  // namespace vespra
