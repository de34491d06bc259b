// SPDX-License-Identifier: MIT
#include "spectrum/windows.h"

#include <cmath>
#include <numbers>
#include <cstddef>
#include <limits>

namespace vespra {

namespace {

// Computes window weights from the sample times of one segment, scaled to a mean square of 1, and
// the bandwidth that goes with a window. Both functions look the window code up in window_facts
// first and answer an unknown code with NaN.
constexpr float kTwoPi = 2.0f * std::numbers::pi_v<float>;

}  // namespace

void winweights(std::span<const float> tsamp, std::int32_t iwin, std::span<float> ww) {
  const std::size_t npts = tsamp.size();
  if (npts == 0) return;
  if (window_facts(iwin) == nullptr) {
    for (std::size_t j = 0; j < npts; ++j) ww[j] = std::numeric_limits<float>::quiet_NaN();
    return;
  }
  const float n = static_cast<float>(npts);
  const float c = n / 2.0f - 0.5f;
  const float h = 1.0f / (n / 2.0f + 0.5f);
  const float nm1 = n - 1.0f;
  const float a = kTwoPi / nm1;
  const float t1 = tsamp[0];
  const float span = tsamp[npts - 1] - t1;

  // The position runs from 0 at the first time to n (not n - 1) at the last,
  // so the weight follows the time of a point, not its index.
  float sumsq = 0.0f;
  for (std::size_t j = 0; j < npts; ++j) {
    // For times 0, 1, 2, 3, u is 0, 4/3, 8/3, 4; with c = 1.5 and h = 0.4, window 1 then weighs
    // the first point 0.64 and the last 0.
    const float u = ((tsamp[j] - t1) * n) / span;
    float w = 1.0f;
    switch (iwin) {
      case 1: {
        const float q = (u - c) * h;
        w = 1.0f - q * q;
        break;
      }
      case 2:
        w = (1.0f - std::cos(u * kTwoPi / nm1)) * 0.5f;
        break;
      case 3:
        w = 1.0f - std::fabs((u - c) * h);
        break;
      case 4:
        w = 0.4243801f - 0.4973406f * std::cos(a * u) + 0.0782793f * std::cos((2.0f * a) * u);
        break;
      // A code that window_facts accepts but no case names keeps w = 1, a uniform window.
      default:
        break;
    }
    ww[j] = w;
    sumsq += w * w;
  }
  // Makes the squared weights sum to n: raw weights 1, 1, 0, 0 give s = sqrt(4 / 2), about 1.414.
  const float s = std::sqrt(n / sumsq);
  for (std::size_t j = 0; j < npts; ++j) ww[j] = s * ww[j];
}

float bandwidth6db(std::int32_t iwin, float df, float ofac) {
  const WindowFacts* w = window_facts(iwin);
  if (w == nullptr) return std::numeric_limits<float>::quiet_NaN();
  return ofac * df * w->bandwidth;
}

}  // namespace vespra
