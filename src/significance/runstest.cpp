// SPDX-License-Identifier: MIT
#include "significance/runstest.h"

#include <cmath>

namespace vespra {

RunsTest runstest(std::span<const float> gxxc, std::span<const float> gredth) {
  const std::size_t nout = gxxc.size();
  auto positive = [&](std::size_t i) { return gxxc[i] - gredth[i] >= 0.0f; };
  RunsTest rt{1, 0, 0};
  for (std::size_t i = 1; i < nout; ++i)
    if (positive(i) != positive(i - 1)) ++rt.rtest;
  // Closed-form approximation of the 5 % bounds in sqrt(Nout div 2); each
  // square is rounded to single precision, then to the nearest integer with
  // halves away from zero.
  const float s = std::sqrt(static_cast<float>(static_cast<std::int32_t>(nout) / 2));
  const float lo = 1.0088719f * s - 0.79557085f;
  const float hi = 0.9955133f * s + 0.7575146f;
  const float lo2 = lo * lo;
  const float hi2 = hi * hi;
  rt.rcritlo = static_cast<std::int32_t>(std::lround(lo2));
  rt.rcrithi = static_cast<std::int32_t>(std::lround(hi2));
  return rt;
}

}  // namespace vespra
