// SPDX-License-Identifier: MIT
// Runs test of the corrected data spectrum against the theoretical AR(1)
// spectrum, with the 5 % acceptance region [rcritlo, rcrithi].
#pragma once

#include <cstdint>
#include <span>

#include "mutil/results.h"

namespace vespra {

// Number of runs of equal signs of gxxc - gredth (a zero difference counts as
// positive, an unordered one as negative) and the acceptance bounds for
// Nout = gxxc.size() frequencies.
RunsTest runstest(std::span<const float> gxxc, std::span<const float> gredth);

// The probability that n1 ones and n2 zeros, arranged at random (every
// arrangement equally likely), form exactly `runs` runs:
//   runs = 2k:     2 C(n1-1, k-1) C(n2-1, k-1) / C(n1+n2, n1)
//   runs = 2k + 1: (C(n1-1, k) C(n2-1, k-1) + C(n1-1, k-1) C(n2-1, k)) / C(n1+n2, n1)
// in double precision through log-gamma; 1 for runs = 1 when n1 or n2 is 0.
double runs_pmf(std::int32_t runs, std::int32_t n1, std::int32_t n2);

// The Wald-Wolfowitz runs test over the rows whose `excluded` flag is 0,
// in frequency order: a row is above when gxxc - gredth >= 0 (as the
// prescribed test counts it; an unordered difference is below). The
// two-sided p-value is 2 min(P(R <= runs), P(R >= runs)), at most 1, from
// runs_pmf for n1 + n2 <= kRunsExactUpTo, else from the normal distribution
// of mean 2 n1 n2 / n + 1 and variance 2 n1 n2 (2 n1 n2 - n) / (n^2 (n - 1))
// without continuity correction. With n1 or n2 zero only one arrangement
// is possible: one run, z 0, p 1. Rejected when p < 0.05.
RunsCalibrated runs_test_calibrated(std::span<const float> gxxc, std::span<const float> gredth,
                                    std::span<const std::uint8_t> excluded);

}  // namespace vespra
