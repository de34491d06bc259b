// SPDX-License-Identifier: MIT
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <sstream>
#include <vector>

#include "rednoise/brent.h"
#include "support/testsupport.h"

using namespace vespra;
using vespra::test::CapturedDiagnostics;
using vespra::test::splitlines;

namespace {

constexpr double a0 = 0.367879441;
using Span = std::span<const double>;

int evaluations = 0;

double parabola(double a, Span, Span) {
  ++evaluations;
  return (a - 0.3) * (a - 0.3) + 1.0;
}
double flat(double, Span, Span) { return 1.0; }
double rightwell(double a, Span, Span) { return (a - 0.6) * (a - 0.6); }
double leftwell(double a, Span, Span) { return (a + 0.5) * (a + 0.5); }
// Double wells near -1 and +1; the tilt decides which one is lower.
double lowleft(double a, Span, Span) { return (a * a - 1.0) * (a * a - 1.0) + 0.1 * a; }
double lowright(double a, Span, Span) { return (a * a - 1.0) * (a * a - 1.0) - 0.1 * a; }

// Abscissa of the lowest value on a fine grid over (-2, 2).
double gridargmin(MisfitFn f) {
  double best = 0.0, fbest = INFINITY;
  for (int k = -200000; k <= 200000; ++k) {
    const double a = k * 1.0e-5;
    const double v = f(a, {}, {});
    if (v < fbest) {
      fbest = v;
      best = a;
    }
  }
  return best;
}

}  // namespace

TEST(Ar1ssq, HandComputedValues) {
  // Steps of 1 and 2: predictions s|a| x(1) and s a^2 x(2).
  const std::vector<double> t = {0.0, 1.0, 3.0};
  const std::vector<double> x = {1.0, 2.0, -1.0};
  struct Case {
    double a, expected;
  } cases[] = {
      {0.0, 4.0 + 1.0},                  // plain sum of x(i)^2 over i >= 2
      {-0.0, 4.0 + 1.0},                 // negative zero counts as zero
      {0.5, 1.5 * 1.5 + 1.5 * 1.5},      // (2 - 0.5)^2 + (-1 - 0.5)^2
      {-0.5, 2.5 * 2.5 + 0.5 * 0.5},     // predictions -0.5 and -0.25 * 2
      {1.0, 1.0 + 9.0},
  };
  for (const auto& c : cases) EXPECT_DOUBLE_EQ(ar1ssq(c.a, t, x), c.expected) << "a = " << c.a;
  const std::vector<double> one = {3.0};
  EXPECT_EQ(ar1ssq(0.4, one, one), 0.0);
}

TEST(Brent, FindsMinimumWithEndsInEitherOrder) {
  CapturedDiagnostics cc;
  double x1 = 0.0, x2 = 0.0;
  const double f1 = brent(cc.diag, -2.0, 0.5, 2.0, parabola, 3.0e-8, x1, {}, {});
  const double f2 = brent(cc.diag, 2.0, 0.5, -2.0, parabola, 3.0e-8, x2, {}, {});
  EXPECT_NEAR(x1, 0.3, 1.0e-7);
  EXPECT_NEAR(f1, 1.0, 1.0e-14);
  EXPECT_EQ(x1, x2);
  EXPECT_EQ(f1, f2);
  EXPECT_EQ(cc.diag.errflag, 0);
  EXPECT_EQ(cc.log.str(), "");
}

TEST(Brent, TiesCountAsImprovement) {
  // On a flat function every trial point ties with x and replaces it, so the
  // search walks away from its start towards an end of the interval.
  CapturedDiagnostics cc;
  double xmin = 0.0;
  brent(cc.diag, -2.0, a0, 2.0, flat, 3.0e-8, xmin, {}, {});
  EXPECT_LT(xmin, -1.9);
}

TEST(Brent, IterationLimitSetsErrflagAndKeepsBestPoint) {
  // With tol = 0 the convergence test cannot succeed in double precision.
  CapturedDiagnostics cc;
  cc.diag.errflag = 2;
  evaluations = 0;
  double xmin = 0.0;
  const double fmin = brent(cc.diag, -2.0, 0.5, 2.0, parabola, 0.0, xmin, {}, {});
  EXPECT_EQ(evaluations, 1 + 100);
  EXPECT_EQ(cc.diag.errflag, 1);
  EXPECT_EQ(splitlines(cc.log.str()), std::vector<std::string>{"  brent: exceed maximum iterations"});
  EXPECT_NEAR(xmin, 0.3, 1.0e-7);
  EXPECT_EQ(fmin, parabola(xmin, {}, {}));
}

TEST(Minls, FlagAndSelection) {
  struct Case {
    const char* name;
    MisfitFn f;
    std::int32_t flag;
  } cases[] = {
      // One minimum: the half-range search on the other side stops at a0.
      {"right of a0", rightwell, 0},
      {"left of a0", leftwell, 0},
      // Two minima: a half-range search finds the second; a_min is the lower.
      {"lower well on the left", lowleft, 1},
      {"lower well on the right", lowright, 1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    CapturedDiagnostics cc;
    double amin = 99.0;
    std::int32_t flag = -1;
    minls(cc.diag, c.f, {}, {}, amin, flag);
    EXPECT_EQ(flag, c.flag);
    EXPECT_NEAR(amin, gridargmin(c.f), 2.0e-5);
    EXPECT_EQ(cc.diag.errflag, 0);
    EXPECT_EQ(cc.log.str(), "");
  }
}

TEST(Minls, EqualMisfitsSelectTheSecondSearch) {
  CapturedDiagnostics cc;
  double a1 = 0.0, a2 = 0.0, a3 = 0.0;
  brent(cc.diag, -2.0, a0, 2.0, flat, 3.0e-8, a1, {}, {});
  brent(cc.diag, a0, (a0 + 1.0) / 2.0, 2.0, flat, 3.0e-8, a2, {}, {});
  brent(cc.diag, -2.0, (a0 - 1.0) / 2.0, a0, flat, 3.0e-8, a3, {}, {});
  ASSERT_NE(a2, a1);
  ASSERT_NE(a2, a3);
  double amin = 0.0;
  std::int32_t flag = 0;
  minls(cc.diag, flat, {}, {}, amin, flag);
  EXPECT_EQ(amin, a2);
}

TEST(Minls, FailedSearchLeavesResultUnwritten) {
  // errflag is never reset: once 1, minls reports and gives up.
  CapturedDiagnostics cc;
  cc.diag.errflag = 1;
  double amin = 42.0;
  std::int32_t flag = 7;
  minls(cc.diag, rightwell, {}, {}, amin, flag);
  EXPECT_EQ(amin, 42.0);
  EXPECT_EQ(flag, 0);
  EXPECT_EQ(cc.diag.errflag, 1);
  EXPECT_EQ(splitlines(cc.log.str()), std::vector<std::string>{"  Error in MINLS (call to brent)"});
}

TEST(Minls, RecoversCoefficientOfExactAr1Series) {
  // x(i) = 0.5^(t(i) - t(i-1)) x(i-1) on uneven times: S(0.5) = 0.
  const std::vector<double> t = {0.0, 0.7, 1.0, 2.5, 3.1, 4.0, 6.2};
  std::vector<double> x = {1.3};
  for (std::size_t i = 1; i < t.size(); ++i) x.push_back(std::pow(0.5, t[i] - t[i - 1]) * x.back());
  CapturedDiagnostics cc;
  double amin = 0.0;
  std::int32_t flag = -1;
  minls(cc.diag, t, x, amin, flag);
  EXPECT_NEAR(amin, 0.5, 1.0e-6);
  EXPECT_EQ(flag, 0);
}
