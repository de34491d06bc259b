// SPDX-License-Identifier: MIT
// The per-frequency steps shared by every Lomb-Scargle evaluation: the
// time-axis sums, the time offset from the double-angle sums, and the rotated
// component from the sums of products.
#pragma once

#include <cmath>

namespace vespra {

inline constexpr float kInvSqrt2 = 0.70710677f;

// Time-axis sums of one segment and frequency: CC = sum of cos^2, SS = sum of
// sin^2, TCS = sum of cos*t*sin over the shifted tables, and the rotation
// back by wtau.
struct AxisSums {
  float cc = 0.0f;
  float ss = 0.0f;
  float tcs = 0.0f;
  float cosp = 1.0f;  // cos(wtau)
  float sinp = 0.0f;  // sin(wtau)
};

// Half the angle of the double-angle sums C = sum cos(2wt), S = sum sin(2wt);
// where both nearly vanish their angle is undefined and the time-weighted sums
// TC, TS give it instead.
inline float offset_phase(float c2, float s2, float tc, float ts) {
  const float theta =
      (std::fabs(s2) > 1.0e-4f || std::fabs(c2) > 1.0e-4f) ? std::atan2(s2, c2) : std::atan2(-tc, ts);
  return 0.5f * theta;
}

// The component at one frequency from CX, SX, the value sum xsum and the
// time-axis sums CC, SS, TCS, rotated by (cp, sp). The square roots of CC and
// SS come with them: they depend on the time axis alone, so a batch of series
// takes them once per frequency.
inline void component(float rootcc, float ss, float rootss, float tcs, float cx, float sx, float xsum, float rootn,
                      float sgn, float cp, float sp, float& ftr, float& fti) {
  const float re = kInvSqrt2 * cx / rootcc;
  float im;
  if (ss > 1.0e-4f) {
    im = sgn * kInvSqrt2 * sx / rootss;
  } else {
    // All shifted sines nearly vanish: the sine term carries the mean,
    // unless the sines still correlate with time.
    im = sgn * kInvSqrt2 * xsum / rootn;
    if (std::fabs(tcs) > 1.0e-8f) im = 0.0f;
  }
  ftr = re * cp - im * sp;
  fti = re * sp + im * cp;
}

}  // namespace vespra
