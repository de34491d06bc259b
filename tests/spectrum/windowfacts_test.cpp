// SPDX-License-Identifier: MIT
// The facts of each window that reach a printed number -- its weights, the
// correlation of half-overlapping segments (through the degrees of freedom)
// and the 6-dB bandwidth -- worked out from the window's definition, not
// from the constants of the code.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <numbers>
#include <vector>

#include "significance/chisquare.h"
#include "spectrum/windows.h"

namespace vespra {
namespace {

// The window iwin on m evenly spaced times: for many points, the window as
// a function of the position x = j / (m - 1) across the segment's span.
std::vector<float> fineweights(std::int32_t iwin, std::size_t m) {
  std::vector<float> t(m), ww(m);
  for (std::size_t j = 0; j < m; ++j) t[j] = static_cast<float>(j);
  winweights(t, iwin, ww);
  return ww;
}

TEST(WindowFacts, WeightsAtExactPointsOfTheClosedForms) {
  // Five uneven times 1000, 1001, 1004, 1007, 1010: span 10, so the
  // positions u = (t - 1000) * 5 / 10 are 0, 0.5, 2, 3.5, 5, with n = 5,
  // c = 2, h = 1/3 and a = 2 pi / 4 = pi / 2.
  const std::vector<float> t{1000.0f, 1001.0f, 1004.0f, 1007.0f, 1010.0f};
  const double r = std::sqrt(0.5);  // cos(pi/4) = cos(7 pi/4)
  struct Case {
    std::int32_t iwin;
    const char* name;
    std::vector<double> raw;
  };
  const Case cases[] = {
      {0, "rectangular", {1.0, 1.0, 1.0, 1.0, 1.0}},
      // 1 - ((u - 2)/3)^2: 1 - 4/9, 1 - 1/4, 1, 1 - 1/4, 1 - 1.
      {1, "Welch", {5.0 / 9.0, 0.75, 1.0, 0.75, 0.0}},
      // (1 - cos(pi u / 2)) / 2: cos 0 = 1, cos(pi/4) = r, cos pi = -1,
      // cos(7 pi/4) = r, cos(5 pi/2) = 0.
      {2, "Hanning", {0.0, (1.0 - r) / 2.0, 1.0, (1.0 - r) / 2.0, 0.5}},
      // 1 - |u - 2| / 3.
      {3, "triangular", {1.0 / 3.0, 0.5, 1.0, 0.5, 0.0}},
      // a0 - a1 cos(pi u / 2) + a2 cos(pi u), a0 = 0.4243801, a1 = 0.4973406,
      // a2 = 0.0782793:
      //   u = 0:        a0 - a1 + a2                   = 0.0053188
      //   u = 0.5, 3.5: a0 - a1 r + a2 * 0 = 0.4243801 - 0.3516755 = 0.0727046
      //   u = 2:        a0 + a1 + a2                   = 1 (the peak is 1)
      //   u = 5:        a0 - a1 * 0 - a2               = 0.3461008
      {4, "Blackman-Harris", {0.0053188, 0.4243801 - 0.4973406 * r, 1.0, 0.4243801 - 0.4973406 * r, 0.3461008}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<float> ww(t.size());
    winweights(t, c.iwin, ww);
    // The weights are scaled so that their squares sum to n.
    double sumsq = 0.0;
    for (double w : c.raw) sumsq += w * w;
    const double s = std::sqrt(static_cast<double>(t.size()) / sumsq);
    for (std::size_t j = 0; j < t.size(); ++j) EXPECT_NEAR(ww[j], s * c.raw[j], 1e-6) << "point " << j;
  }
}

TEST(WindowFacts, OverlapCorrelationFromTheWeights) {
  // The correlation c of a window with itself shifted by half its length,
  // sum w(x) w(x + 1/2) / sum w(x)^2, on a fine grid; the program's value is
  // read back from the degrees of freedom 2r / (1 + 2c^2 (1 - 1/r)) of
  // r = 8 segments.
  constexpr std::size_t m = 200001, half = (m - 1) / 2;
  struct Case {
    std::int32_t iwin;
    const char* name;
    double documented;  // 0 where the printed value is the weights' own
  };
  const Case cases[] = {
      {0, "rectangular", 0.0},  // 1/2
      {1, "Welch", 0.0},        // 11/32 = 0.34375, printed 0.344
      {2, "Hanning", 0.0},      // 1/6, printed 0.167
      {3, "triangular", 0.0},   // 1/4
      // The weights give 0.09694 (0.097 to three places). The program has
      // always used 0.096 and its printed degrees of freedom rest on it; it is
      // kept, and pinned here so that a change is a decision, not an accident.
      {4, "Blackman-Harris", 0.096},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const std::vector<float> w = fineweights(c.iwin, m);
    double lag = 0.0, zero = 0.0;
    for (std::size_t j = 0; j < m; ++j) {
      zero += static_cast<double>(w[j]) * w[j];
      if (j + half < m) lag += static_cast<double>(w[j]) * w[j + half];
    }
    const double fromweights = lag / zero;
    const double r = 8.0, dof = wosadof(c.iwin, 8);
    const double used = std::sqrt((2.0 * r / dof - 1.0) / (1.0 - 1.0 / r) / 2.0);
    if (c.documented == 0.0) {
      // Three decimals: within half a unit of the third, plus the grid's error.
      EXPECT_NEAR(used, fromweights, 0.0005 + 2e-5);
    } else {
      EXPECT_NEAR(used, c.documented, 1e-5);
      EXPECT_NEAR(fromweights, c.documented, 0.001);
    }
  }
}

TEST(WindowFacts, BandwidthFromTheTransform) {
  // Power of the window's transform, |sum w e^(-2 pi i f x)|^2 relative to
  // its peak at f = 0, with f in cycles per segment span; the 6-dB bandwidth
  // is the full width 2 f at which the power falls to a quarter, in units of
  // 1 / tseg = ofac * df. Every main lobe falls through 1/4 once between
  // f = 0.3 and 1.4 and no side lobe comes back up to it.
  constexpr std::size_t m = 20001;
  struct Case {
    std::int32_t iwin;
    const char* name;
    double documented;  // 0 where the printed factor is the transform's own
  };
  const Case cases[] = {
      {0, "rectangular", 0.0},  // 1.2067, printed 1.21
      {1, "Welch", 0.0},        // 1.5904, printed 1.59
      {2, "Hanning", 0.0},      // 2.0000
      // The transform gives 1.7718 (triangle: sinc^2, so sinc = 1/sqrt 2 at
      // pi f = 1.3916) and 2.2675, which round to 1.77 and 2.27. The program
      // has always printed with 1.78 and 2.26; they are kept, and pinned here.
      {3, "triangular", 1.78},
      {4, "Blackman-Harris", 2.26},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const std::vector<float> w = fineweights(c.iwin, m);
    double dc = 0.0;
    for (float v : w) dc += v;
    const auto power = [&](double f) {
      double re = 0.0, im = 0.0;
      for (std::size_t j = 0; j < m; ++j) {
        const double ph = 2.0 * std::numbers::pi * f * static_cast<double>(j) / static_cast<double>(m - 1);
        re += w[j] * std::cos(ph);
        im -= w[j] * std::sin(ph);
      }
      return (re * re + im * im) / (dc * dc);
    };
    double lo = 0.3, hi = 1.4;
    ASSERT_GT(power(lo), 0.25);
    ASSERT_LT(power(hi), 0.25);
    for (int i = 0; i < 40; ++i) {
      const double mid = 0.5 * (lo + hi);
      (power(mid) > 0.25 ? lo : hi) = mid;
    }
    const double fromtransform = lo + hi;  // 2 f
    const double factor = bandwidth6db(c.iwin, 1.0f, 1.0f);
    if (c.documented == 0.0) {
      EXPECT_NEAR(factor, fromtransform, 0.005 + 1e-4);
    } else {
      EXPECT_FLOAT_EQ(factor, c.documented);
      EXPECT_NEAR(fromtransform, c.documented, 0.01);
    }
    // The bandwidth is the factor over the segment length ofac * df.
    EXPECT_NEAR(bandwidth6db(c.iwin, 0.025f, 4.0f), factor * 0.1, 1e-6 * factor);
  }
}

TEST(WindowFacts, DegreesOfFreedomWorkedByHand) {
  // dof = 2r / (1 + 2c^2 - 2c^2 / r) with r = n50 and the documented
  // correlations c (above):
  //   rectangular c = 0.5,   2c^2 = 0.5:      r = 2: 4/1.25 = 3.2;  r = 3: 6/(4/3) = 4.5;
  //                                           r = 8: 16/1.4375 = 256/23 = 11.130435
  //   Welch       c = 0.344, 2c^2 = 0.236672: r = 2: 4/1.118336 = 3.5767426;
  //                                           r = 3: 6/1.1577813 = 5.1823257; r = 8: 16/1.207088 = 13.255040
  //   Hanning     c = 0.167, 2c^2 = 0.055778: r = 2: 4/1.027889 = 3.8914708;
  //                                           r = 3: 6/1.0371853 = 5.7848870; r = 8: 16/1.0488058 = 15.255447
  //   triangular  c = 0.25,  2c^2 = 0.125:    r = 2: 4/1.0625 = 64/17 = 3.7647059;
  //                                           r = 3: 6/(13/12) = 72/13 = 5.5384615; r = 8: 16/1.109375 = 1024/71 = 14.422535
  //   B.-Harris   c = 0.096, 2c^2 = 0.018432: r = 2: 4/1.009216 = 3.9634726;
  //                                           r = 3: 6/1.012288 = 5.9271670; r = 8: 16/1.016128 = 15.746048
  // and r = 1 gives 2 for every window: one segment, two degrees of freedom.
  struct Case {
    std::int32_t iwin;
    float dof2, dof3, dof8;
  };
  const Case cases[] = {
      {0, 3.2f, 4.5f, 11.130435f},          {1, 3.5767426f, 5.1823257f, 13.255040f},
      {2, 3.8914708f, 5.7848870f, 15.255447f}, {3, 3.7647059f, 5.5384615f, 14.422535f},
      {4, 3.9634726f, 5.9271670f, 15.746048f},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.iwin);
    EXPECT_FLOAT_EQ(wosadof(c.iwin, 1), 2.0f);
    EXPECT_FLOAT_EQ(wosadof(c.iwin, 2), c.dof2);
    EXPECT_FLOAT_EQ(wosadof(c.iwin, 3), c.dof3);
    EXPECT_FLOAT_EQ(wosadof(c.iwin, 8), c.dof8);
  }
}

}  // namespace
}  // namespace vespra
