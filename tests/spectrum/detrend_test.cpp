// SPDX-License-Identifier: MIT
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <vector>

#include "spectrum/detrend.h"
#include "spectrum/specfixture.h"

namespace vespra {
namespace {

// The second case is symmetric about t = 2, so its slope is 0 and only the mean 2/3 comes off: 1,
// 0, 1 becomes 1/3, -2/3, 1/3.
TEST(Detrend, WorkedCases) {
  struct Case {
    std::vector<float> tt, yy, expected;
  };
  const std::vector<Case> cases{
      {{1.0f, 2.0f, 3.0f}, {2.0f, 4.0f, 6.0f}, {0.0f, 0.0f, 0.0f}},
      {{1.0f, 2.0f, 3.0f}, {1.0f, 0.0f, 1.0f}, {1.0f / 3.0f, -2.0f / 3.0f, 1.0f / 3.0f}},
  };
  for (const auto& c : cases) {
    // detrend writes the residuals over its second argument, so each case works on a copy of its
    // const input.
    std::vector<float> yy = c.yy;
    const std::vector<float> tt = c.tt;
    detrend(tt, yy);
    EXPECT_EQ(tt, c.tt);
    for (std::size_t j = 0; j < yy.size(); ++j) EXPECT_NEAR(yy[j], c.expected[j], 1e-6) << "point " << j;
  }
}

TEST(Detrend, MatchesDoubleLeastSquaresOnUnevenTimes) {
  const std::size_t n = 301;
  const std::vector<float> tt = test::uneventimes(n, 3, 10.0f, 0.7f);
  std::vector<float> yy = test::gaussnoise(n, 4);
  for (std::size_t j = 0; j < n; ++j) yy[j] += 5.0f - 0.02f * tt[j];
  // Taken before the call, because the reference fit below needs the values that detrend
  // overwrites.
  const std::vector<float> orig = yy;
  detrend(tt, yy);

  double st = 0, sy = 0;
  for (std::size_t j = 0; j < n; ++j) {
    st += tt[j];
    sy += orig[j];
  }
  const double mt = st / n, my = sy / n;
  double stt = 0, sty = 0;
  for (std::size_t j = 0; j < n; ++j) {
    // Centring on the means reduces the slope to sty / stt and puts the line through (mt, my), so
    // no intercept has to be solved for.
    stt += (tt[j] - mt) * (tt[j] - mt);
    sty += (tt[j] - mt) * (orig[j] - my);
  }
  const double b = sty / stt;
  double maxerr = 0.0;
  for (std::size_t j = 0; j < n; ++j) {
    const double ref = orig[j] - (my + b * (tt[j] - mt));
    maxerr = std::max(maxerr, std::fabs(yy[j] - ref));
  }
  // Float sums of a few hundred times of order 100: errors of order 1e-6.
  EXPECT_LT(maxerr, 2e-5);
}

}  // namespace
}  // namespace vespra
