// SPDX-License-Identifier: MIT
#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <string>

#include "driver/runcontext.h"
#include "significance/reference.h"
#include "significance/specialfunctions.h"
#include "support/expectstop.h"

using namespace vespra;

namespace {

std::string stopline(const std::function<void()>& f) {
  const RunStop s = test::expectstop(f);
  return s.consolelines().empty() ? std::string("(none)") : s.consolelines().front();
}

}  // namespace

TEST(Gammp, ExponentialCaseOnBothSidesOfTheBranchPoint) {
  // a = 1: the series is used below x = 2, the continued fraction from 2 on.
  for (float x : {1e-3f, 0.1f, 0.5f, 1.0f, 1.9f, 1.999f, 2.0f, 2.001f, 2.5f, 5.0f, 10.0f, 20.0f}) {
    const double ref = 1.0 - std::exp(-static_cast<double>(x));
    EXPECT_NEAR(gammp(1.0f, x), ref, 2.5e-7 + 4e-7 * ref) << "x=" << x;
  }
}

TEST(Gammp, ReferenceQuadratureMatchesTheClosedForms) {
  // The quadrature stands in where no closed form exists (a = 5.9 below and
  // the window-table degrees of freedom); where both exist they must agree.
  for (double a : {1.0, 3.0, 5.5, 15.5, 25.0})
    for (double x : {0.05, 2.0, 6.9, 30.0, 60.0})
      EXPECT_NEAR(test::refgammq_quadrature(a, x), test::refgammq_closed(a, x), 1e-12) << "a=" << a << " x=" << x;
}

TEST(Gammp, AgainstDoubleReference) {
  const float as[] = {0.5f, 1.0f, 2.5f, 5.9f, 15.0f, 25.0f};
  const float xs[] = {0.05f, 0.7f, 2.0f, 4.5f, 6.9f, 12.0f, 30.0f, 60.0f};
  for (float a : as)
    for (float x : xs) {
      const double ref = test::refgammp(a, x);
      // Both tails to single precision: the complement matters for the
      // chi-square searches.
      EXPECT_NEAR(gammp(a, x), ref, 1e-6 * std::fmax(ref, 0.1)) << "a=" << a << " x=" << x;
      EXPECT_NEAR(1.0f - gammp(a, x), 1.0 - ref, 3e-7) << "a=" << a << " x=" << x;
    }
  for (float a : {0.5f, 3.0f, 40.0f}) {
    EXPECT_EQ(gammp(a, 0.0f), 0.0f);
    EXPECT_EQ(gcf(a, 0.0f), 1.0f);
  }
}

TEST(Gammp, SeriesStopsAtTheLastPlace) {
  // The series stops at the first term below 2^-23 of its sum. What it
  // leaves out is a positive tail, so P comes out a little low; just below
  // the branch point, where the terms fall slowest, the shortfall averages
  // about half a unit of 2^-23, while the rounding of the sum averages out.
  // Stopping at a coarser tolerance shows as a mean shortfall of several
  // units.
  double sum = 0.0;
  int count = 0;
  for (int twice = 10; twice <= 120; ++twice) {
    const float a = 0.5f * static_cast<float>(twice);
    for (int k = 0; k < 10; ++k) {
      const float x = (0.8f + 0.02f * static_cast<float>(k)) * (a + 1.0f);
      const double ref = test::refgammp(a, x);
      sum += (gammp(a, x) - ref) / ref;
      ++count;
    }
  }
  const double mean = sum / count;
  EXPECT_GT(mean, -1.5e-7);
  EXPECT_LT(mean, 1.5e-7);
}

TEST(Gammp, ArgumentAndConvergenceFailuresEndTheRun) {
  const float nan = std::nanf("");
  const std::string gammptag = " nrerror: an assertion failed with this tag:gammp_s args";
  const std::string gammlntag = " nrerror: an assertion failed with this tag:gammln_s arg";
  struct Case {
    std::function<void()> f;
    std::string line;
  };
  const Case cases[] = {
      {[] { gammp(1.0f, -1.0f); }, gammptag},
      {[] { gammp(0.0f, 1.0f); }, gammptag},
      {[] { gammp(-2.0f, 1.0f); }, gammptag},
      {[nan] { gammp(nan, 1.0f); }, gammptag},
      {[nan] { gammp(1.0f, nan); }, gammptag},
      {[] { gammln(0.0f); }, gammlntag},
      {[] { gammln(-1.5f); }, gammlntag},
      {[nan] { gammln(nan); }, gammlntag},
      // Terms decaying like (1 - n/a): far more than 100 are needed.
      {[] { gser(1.0e4f, 1.0e4f); }, " nrerror: a too large, ITMAX too small in gser_s"},
      {[] { gcf(1.0e5f, 1.0e5f + 1.0f); }, " nrerror: a too large, ITMAX too small in gcf_s"},
  };
  for (std::size_t i = 0; i < std::size(cases); ++i) EXPECT_EQ(stopline(cases[i].f), cases[i].line) << "case " << i;
}

TEST(Gammln, KnownValuesAndLgamma) {
  EXPECT_NEAR(gammln(1.0f), 0.0f, 1e-7f);
  EXPECT_NEAR(gammln(2.0f), 0.0f, 1e-7f);
  EXPECT_NEAR(gammln(0.5f), 0.5723649f, 2e-7f);
  for (float x : {0.01f, 0.3f, 1.5f, 3.7f, 10.0f, 55.5f, 500.0f}) {
    const double ref = std::lgamma(static_cast<double>(x));
    EXPECT_NEAR(gammln(x), ref, 1e-7 * std::fmax(1.0, std::fabs(ref)) * 4) << "x=" << x;
  }
}

TEST(Gammln, RoundedFromASeriesFarMoreAccurateThanSinglePrecision) {
  // The series is good to about 2e-10 and is summed in double, so the
  // single-precision result is ln Gamma rounded to nearest: within half a
  // unit of the last place, except where ln Gamma lies within 2e-10 of a
  // rounding midpoint. A changed coefficient shows as results one unit off.
  for (int i = 1; i <= 400000; ++i) {
    const float x = static_cast<float>(i) * 0.0005f;
    const double ref = std::lgamma(static_cast<double>(x));
    const float rounded = std::fabs(static_cast<float>(ref));
    const double halfulp = 0.5 * (std::nextafter(rounded, INFINITY) - rounded);
    const double tol = halfulp + 2e-10 * std::fmax(1.0, std::fabs(ref));
    const double err = std::fabs(gammln(x) - ref);
    if (err > tol) {
      ADD_FAILURE() << "x=" << x << ": off by " << err / (2.0 * halfulp) << " units of the last place";
      break;
    }
  }
}

TEST(Erfcomp, AccuracySymmetryAndUnderflow) {
  // The fit itself is good to about 1.2e-7; single-precision evaluation adds
  // a few units of rounding near 1, and the reflection one more.
  double maxerr = 0.0;
  for (int i = -6000; i <= 6000; ++i) {
    const float x = static_cast<float>(i) * 1e-3f;
    maxerr = std::fmax(maxerr, std::fabs(erfcomp(x) - std::erfc(static_cast<double>(x))));
    if (x > 0.0f) {
      EXPECT_EQ(erfcomp(-x), 2.0f - erfcomp(x)) << "x=" << x;
    }
  }
  EXPECT_LT(maxerr, 3e-7);
  EXPECT_NEAR(erfcomp(0.0f), 1.0f, 2e-7f);

  // Far tail: non-negative, non-increasing, and exactly 0 (or 2) at the end.
  float prev = erfcomp(8.0f);
  for (float x = 8.0f; x <= 12.0f; x += 0.01f) {
    const float v = erfcomp(x);
    EXPECT_GE(v, 0.0f);
    EXPECT_LE(v, prev) << "x=" << x;
    prev = v;
  }
  for (float x : {20.0f, 1e30f, INFINITY}) {
    EXPECT_EQ(erfcomp(x), 0.0f) << x;
    EXPECT_EQ(erfcomp(-x), 2.0f) << x;
  }
}
