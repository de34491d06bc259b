// SPDX-License-Identifier: MIT
#include "significance/runstest.h"

#include <algorithm>
#include <cmath>
#include <stdexcept>
#include <vector>

namespace vespra {

// Two runs tests on the sign of gxxc - gredth. The first counts sign changes over all rows and
// derives fixed bounds from the row count alone. The calibrated one skips excluded rows and turns
// its count into a p-value, summing runs_pmf for small samples and using the normal tail for
// larger ones.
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
  // For 100 frequencies s is 7.071, lo 6.338 and hi 7.797; the squares 40.17 and 60.79 round to
  // bounds 40 and 61.
  const float lo = 1.0088719f * s - 0.79557085f;
  const float hi = 0.9955133f * s + 0.7575146f;
  const float lo2 = lo * lo;
  const float hi2 = hi * hi;
  rt.rcritlo = static_cast<std::int32_t>(std::lround(lo2));
  rt.rcrithi = static_cast<std::int32_t>(std::lround(hi2));
  return rt;
}

namespace {

double logchoose(std::int32_t n, std::int32_t k) {
  // An impossible choice has log-count minus infinity, so exp turns its whole term in runs_pmf
  // into 0.
  if (k < 0 || k > n) return -INFINITY;
  return std::lgamma(n + 1.0) - std::lgamma(k + 1.0) - std::lgamma(n - k + 1.0);
}

}  // namespace

double runs_pmf(std::int32_t runs, std::int32_t n1, std::int32_t n2) {
  if (n1 < 0 || n2 < 0 || runs < 1) return 0.0;
  if (n1 == 0 || n2 == 0) return runs == 1 && n1 + n2 > 0 ? 1.0 : 0.0;
  const double all = logchoose(n1 + n2, n1);
  const std::int32_t k = runs / 2;
  if (runs % 2 == 0) return 2.0 * std::exp(logchoose(n1 - 1, k - 1) + logchoose(n2 - 1, k - 1) - all);
  return std::exp(logchoose(n1 - 1, k) + logchoose(n2 - 1, k - 1) - all) +
         std::exp(logchoose(n1 - 1, k - 1) + logchoose(n2 - 1, k) - all);
}

RunsCalibrated runs_test_calibrated(std::span<const float> gxxc, std::span<const float> gredth,
                                    std::span<const std::uint8_t> excluded) {
  if (gredth.size() != gxxc.size() || excluded.size() != gxxc.size())
    throw std::invalid_argument("runs_test_calibrated: the spectra and the flags differ in length");
  RunsCalibrated rt;
  // -1 matches neither sign, so the first kept row opens a run. Skipped rows leave last unchanged,
  // so equal signs on both sides of a gap form one run.
  int last = -1;
  for (std::size_t i = 0; i < gxxc.size(); ++i) {
    if (excluded[i] != 0) continue;
    const int above = gxxc[i] - gredth[i] >= 0.0f ? 1 : 0;
    (above != 0 ? rt.n1 : rt.n2) += 1;
    if (above != last) ++rt.runs;
    last = above;
  }
  const std::int32_t n = rt.n1 + rt.n2;
  // Leaving here also keeps n = 1 from dividing by zero in the variance.
  if (rt.n1 == 0 || rt.n2 == 0) return rt;
  const double a = 2.0 * rt.n1 * rt.n2;
  const double mean = a / n + 1.0;
  const double var = a * (a - n) / (static_cast<double>(n) * n * (n - 1.0));
  rt.z = var > 0.0 ? (rt.runs - mean) / std::sqrt(var) : 0.0;
  rt.exact = n <= kRunsExactUpTo;
  if (rt.exact) {
    double lower = 0.0, upper = 0.0;
    // The longest alternation: 3 above and 5 below allow at most 7 runs, 3 and 3 only 6.
    const std::int32_t most = 2 * std::min(rt.n1, rt.n2) + (rt.n1 != rt.n2 ? 1 : 0);
    for (std::int32_t r = 2; r <= most; ++r) {
      const double pr = runs_pmf(r, rt.n1, rt.n2);
      // The observed count enters both tails, so doubling can exceed 1: with n1 = n2 = 2 and 3
      // runs each tail is 2/3, and p is capped at 1.
      if (r <= rt.runs) lower += pr;
      if (r >= rt.runs) upper += pr;
    }
    rt.p = std::min(1.0, 2.0 * std::min(lower, upper));
  } else {
    // erfc already covers both tails, hence no doubling.
    rt.p = std::min(1.0, std::erfc(std::fabs(rt.z) / std::sqrt(2.0)));
  }
  rt.rejected = rt.p < 0.05;
  return rt;
}

}  // namespace vespra
