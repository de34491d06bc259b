// SPDX-License-Identifier: MIT
// The figures of the significance stages, as the stages return them and the
// result file reports them.
#pragma once

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <optional>
#include <vector>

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

// The Wald-Wolfowitz runs test of the signs of Gxx_corr - Gred_th over the
// judged rows, conditional on the counts above (n1, a difference >= 0) and
// below (n2): the number of runs, its standardised value z = (runs - mean)
// / sd, the two-sided p-value (exact up to kRunsExactUpTo judged rows, the
// normal approximation above) and the verdict at 5 %.
struct RunsCalibrated {
  std::int32_t runs = 0, n1 = 0, n2 = 0;
  double z = 0.0, p = 1.0;
  bool exact = true, rejected = false;
};
inline constexpr std::int32_t kRunsExactUpTo = 200;

// The family-wise Monte-Carlo level: for each surrogate the largest ratio
// of its spectrum to <Gred> over the judged rows, in ascending order. A
// factor times Gred_th is a level that red noise alone passes anywhere in
// the judged spectrum with the share of surrogates above the factor.
struct FamilywiseLevels {
  std::vector<double> maxima;  // nsim values, ascending

  std::int32_t nsim() const { return static_cast<std::int32_t>(maxima.size()); }
  // Whether level q (such as 0.95) is resolved: at least one surrogate at
  // or below its rank and at least one above it.
  bool resolves(double q) const {
    const double n = static_cast<double>(maxima.size());
    return q > 0.0 && q < 1.0 && n * q >= 1.0 - 1e-9 && n * (1.0 - q) >= 1.0 - 1e-9;
  }
  // The factor at level q: the value at the 1-based rank floor(nsim q) (at
  // least 1) of the ascending maxima, the rank rule of the Monte-Carlo
  // percentiles taken in double precision; NaN when q is not resolved.
  double factor(double q) const {
    if (!resolves(q)) return std::nan("");
    const auto k = std::max<std::size_t>(static_cast<std::size_t>(std::floor(static_cast<double>(maxima.size()) * q + 1e-9)), 1);
    return maxima[std::min(k, maxima.size()) - 1];
  }
  // The family-wise p-value of a peak whose ratio Gxx_corr / Gred_th is
  // `ratio`: (1 + the surrogates whose largest ratio is >= it) / (nsim + 1),
  // the Monte-Carlo p-value that counts the data as one more draw (never 0,
  // and at most alpha for a rejection at level 1 - alpha).
  double p_value(double ratio) const {
    const auto above = maxima.end() - std::lower_bound(maxima.begin(), maxima.end(), ratio);
    return (static_cast<double>(above) + 1.0) / (static_cast<double>(maxima.size()) + 1.0);
  }
};

}  // namespace vespra
