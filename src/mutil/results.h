// SPDX-License-Identifier: MIT
// The figures of the significance stages, as the stages return them and the
// result file reports them.
#pragma once

#include <cstdint>

namespace vespra {

// Degrees of freedom and the 80/90/95/99 % chi-square scaling factors
// (chi-square value / dof).
struct ChiLevels {
  float dof, fac80, fac90, fac95, fac99;
};

// The critical false-alarm level and its scaling factor.
struct CritLevel {
  float alphacrit, faccrit;
};

// Number of runs and the bounds of the 5 % acceptance region.
struct RunsTest {
  std::int32_t rtest, rcritlo, rcrithi;
};

}  // namespace vespra
