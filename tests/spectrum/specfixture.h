// SPDX-License-Identifier: MIT
// Deterministic inputs for the spectrum tests: uneven time axes and noise.
#pragma once

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "support/synthetic.h"

namespace vespra::test {

// n strictly increasing times from t0 with steps spread uniformly over
// (1 - spread, 1 + spread) * dt.
inline std::vector<float> uneventimes(std::size_t n, std::uint64_t seed, float t0 = 0.0f, float dt = 1.0f,
                                      double spread = 0.7) {
  return to_float(uneven_ar1(n, 0.0, seed, t0, dt * (1.0 - spread), 2.0 * spread * dt).t);
}

inline std::vector<float> gaussnoise(std::size_t n, std::uint64_t seed, double sigma = 1.0) {
  std::vector<double> x = uneven_ar1(n, 0.0, seed).x;
  for (double& v : x) v *= sigma;
  return to_float(x);
}

// Distance in units in the last place between two finite floats.
inline std::int64_t ulps(float a, float b) {
  auto key = [](float v) {
    std::uint32_t u;
    std::memcpy(&u, &v, sizeof u);
    const std::int64_t m = u & 0x7fffffffu;
    return (u & 0x80000000u) ? -m : m;
  };
  return std::llabs(key(a) - key(b));
}

}  // namespace vespra::test
