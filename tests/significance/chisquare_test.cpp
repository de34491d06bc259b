// SPDX-License-Identifier: MIT
#include <gtest/gtest.h>

#include <cmath>
#include <numbers>

#include "significance/chisquare.h"
#include "significance/quantiletable.h"
#include "significance/reference.h"
#include "spectrum/windows.h"
#include "support/testsupport.h"

using namespace vespra;
using vespra::test::CapturedDiagnostics;

TEST(Wosadof, WindowTable) {
  struct Case {
    std::int32_t iwin, n50;
    float dof;
  };
  const Case cases[] = {{0, 1, 2.0f}, {0, 8, 11.130435f}, {2, 3, 5.784887f}, {0, 23, 31.117647f}};
  for (const auto& c : cases) EXPECT_FLOAT_EQ(wosadof(c.iwin, c.n50), c.dof) << c.iwin << " " << c.n50;
  EXPECT_EQ(wosadof(0, 1), 2.0f);
  // One segment: the overlap does not matter.
  for (const WindowFacts& w : kWindows) EXPECT_FLOAT_EQ(wosadof(w.iwin, 1), 2.0f) << w.name;
  // No table entry beyond the windows' table.
  EXPECT_TRUE(std::isnan(wosadof(static_cast<std::int32_t>(std::size(kWindows)), 3)));
  EXPECT_TRUE(std::isnan(wosadof(-1, 3)));
}

TEST(Getz, NormalQuantiles) {
  CapturedDiagnostics cc;
  EXPECT_NEAR(getz(cc.diag, 0.05f), -1.6448536f, 2e-4f);
  EXPECT_NEAR(getz(cc.diag, 0.95f), 1.6448536f, 2e-4f);
  for (float p : {0.001f, 0.01f, 0.2f, 0.45f, 0.5f, 0.55f, 0.8f, 0.99f, 0.999f}) {
    const double z = getz(cc.diag, p);
    // The search stops at 1e-5 on the erfc value, i.e. 5e-6 on Phi.
    const double phi = 0.5 * std::erfc(-z / std::sqrt(2.0));
    EXPECT_NEAR(phi, p, 6e-6) << "p=" << p;
  }
  EXPECT_TRUE(std::isnan(getz(cc.diag, std::nanf(""))));
  EXPECT_EQ(cc.diag.errflag, 0);
  EXPECT_EQ(cc.log.str(), "");
  EXPECT_EQ(cc.console.str(), "");
}

TEST(Getchi2, BisectionMeetsItsTolerance) {
  CapturedDiagnostics cc;
  for (float dof : {2.0f, 1.0f, 5.784887f, 11.130435f, 30.0f})
    for (float p : {0.9f, 0.5f, 0.2f, 0.1f, 0.05f, 0.01f, 0.001f}) {
      const float x = getchi2(cc.diag, dof, p);
      const double tol = 0.001 * (p <= 0.5f ? p : 1.0f - p);
      // The single-precision complement 1 - P adds up to one unit of 2^-24.
      EXPECT_NEAR(test::refchi2tail(dof, x), p, tol + 1.2e-7) << "dof=" << dof << " p=" << p;
      if (dof == 2.0f) {
        EXPECT_NEAR(x, -2.0 * std::log(static_cast<double>(p)), 0.01) << p;
      }
    }
  EXPECT_EQ(cc.diag.errflag, 0);
  EXPECT_EQ(cc.log.str(), "");
}

TEST(Getchi2, WilsonHilfertyAboveThirtyDegrees) {
  CapturedDiagnostics cc;
  for (float dof : {31.117647f, 45.0f, 100.0f, 1000.0f})
    for (float p : {0.2f, 0.1f, 0.05f, 0.01f, 0.001f}) {
      const double exact = test::refchi2quantile(dof, p);
      EXPECT_NEAR(getchi2(cc.diag, dof, p), exact, 0.01 * exact) << "dof=" << dof << " p=" << p;
    }
  EXPECT_EQ(cc.diag.errflag, 0);
}

TEST(Getchi2, WilsonHilfertyAgainstHighPrecisionQuantiles) {
  // Above 30 degrees of freedom the level is the Wilson-Hilferty
  // approximation dof (1 - 2/(9 dof) + z sqrt(2/(9 dof)))^3 with z the upper
  // normal quantile. The table (scripts/quantile_table.py, mpmath) gives the
  // exact z and the exact chi-square quantile.
  const auto wilsonhilferty = [](double dof, double z) {
    const double h = 2.0 / (9.0 * dof);
    return dof * std::pow(1.0 - h + z * std::sqrt(h), 3.0);
  };
  for (const auto& row : test::kQuantiles) {
    SCOPED_TRACE(::testing::Message() << "dof " << row.dof << ", p " << row.p);
    CapturedDiagnostics cc;
    const double x = getchi2(cc.diag, row.dof, row.p);
    ASSERT_EQ(cc.diag.errflag, 0);
    // getz stops once erfc is within 1e-5 of 2p, i.e. the normal tail within
    // 5e-6 (plus erfcomp's own 1.5e-7): z is off by at most that over the
    // density. The band carries this through the approximation, with a few
    // single-precision roundings on top.
    const double dz = 5.2e-6 / (std::exp(-0.5 * row.z * row.z) / std::sqrt(2.0 * std::numbers::pi));
    const double wh = wilsonhilferty(row.dof, row.z);
    const double band = 0.5 * (wilsonhilferty(row.dof, row.z + dz) - wilsonhilferty(row.dof, row.z - dz)) + 1e-6 * wh;
    EXPECT_NEAR(x, wh, band);
    // The approximation itself is good to 0.05 % above 30 degrees of freedom
    // (0.043 % at worst here, at 30.5 and p = 0.01).
    EXPECT_NEAR(wh, row.chi2, 5e-4 * row.chi2);
    EXPECT_NEAR(x, row.chi2, 5e-4 * row.chi2 + band);
  }
}

TEST(Chilevels, TwoDegreesOfFreedom) {
  CapturedDiagnostics cc;
  const ChiLevels lv = chi_levels(cc.diag, 0, 1);
  EXPECT_EQ(lv.dof, 2.0f);
  // dof = 2: the factor is -ln p, reached to the search tolerance on p.
  const std::pair<float, float> levels[] = {{lv.fac80, 0.2f}, {lv.fac90, 0.1f}, {lv.fac95, 0.05f}, {lv.fac99, 0.01f}};
  for (auto [fac, p] : levels) EXPECT_NEAR(std::exp(-static_cast<double>(fac)), p, 0.001 * p + 1.2e-7) << p;
  EXPECT_NEAR(lv.fac95, 2.9957, 0.002);
  EXPECT_NEAR(lv.fac99, 4.6052, 0.002);
  EXPECT_EQ(cc.diag.errflag, 0);
}

// Q(a, y), the upper tail of the gamma distribution, by Simpson's rule on
// e^-y * integral over u >= 0 of (y + u)^(a - 1) e^-u, in long double.
long double uppertail(long double a, long double y) {
  const int steps = 40000;
  const long double h = 80.0L / steps;
  long double sum = 0.0L;
  for (int i = 0; i <= steps; ++i) {
    const long double u = i * h;
    const long double f = std::pow(y + u, a - 1.0L) * std::exp(-u);
    sum += f * (i == 0 || i == steps ? 1.0L : (i % 2 ? 4.0L : 2.0L));
  }
  return std::exp(-y) * sum * h / 3.0L / std::tgamma(a);
}

TEST(Critlevel, FoundForLongSegmentsInOneAndTwoSegments) {
  // The degrees of freedom of n50 = 1 (every window) and of n50 = 2 with the
  // rectangular and the Hanning window.
  const float dofs[] = {wosadof(0, 1), wosadof(0, 2), wosadof(2, 2)};
  ASSERT_EQ(dofs[0], 2.0f);
  for (float dof : dofs) {
    for (std::int32_t npseg : {500, 30000, 40000, 100000, 10000000}) {
      SCOPED_TRACE(::testing::Message() << "dof " << dof << ", npseg " << npseg);
      CapturedDiagnostics cc;
      const CritLevel cl = critlevel(cc.diag, dof, npseg);
      EXPECT_EQ(cl.alphacrit, 1.0f / static_cast<float>(npseg));
      ASSERT_EQ(cc.diag.errflag, 0);
      EXPECT_EQ(cc.log.str(), "");
      // The search stops within 0.001 alphacrit of the tail; the factor's
      // rounding to single precision adds a little.
      const long double x = static_cast<long double>(cl.faccrit) * dof;
      const long double q = uppertail(0.5L * dof, 0.5L * x);
      EXPECT_NEAR(static_cast<double>(q), cl.alphacrit, 0.0011 * cl.alphacrit);
      if (dof == 2.0f) {
        EXPECT_NEAR(std::exp(-0.5 * static_cast<double>(x)), cl.alphacrit, 0.0011 * cl.alphacrit);
      }
    }
  }
}

TEST(Critlevel, SinglePrecisionSearchCannotResolveTheTail) {
  // Why the critical level has a search of its own: below about 3e-5 the
  // single-precision tail changes in steps coarser than the tolerance.
  CapturedDiagnostics ok, bad;
  EXPECT_NEAR(std::exp(-0.5 * static_cast<double>(getchi2(ok.diag, 2.0f, 1.0f / 30000.0f))), 1.0 / 30000.0,
              0.0011 / 30000.0);
  EXPECT_EQ(ok.diag.errflag, 0);
  EXPECT_TRUE(std::isnan(getchi2(bad.diag, 2.0f, 1.0f / 40000.0f)));
  EXPECT_EQ(bad.diag.errflag, 1);
  EXPECT_EQ(bad.log.str(), "Error in GETCHI2: Iter > ItMax\n");
}

TEST(SearchFailures, MessageChannelAndErrflag) {
  // Targets outside the range of erfc can never be met.
  struct Case {
    const char* name;
    float dof, p;
    bool viagetz;
    const char* log;
    const char* console;
  };
  const Case cases[] = {
      {"getz lower half", 0.0f, -1.0f, true, "Error in GETZ: Iter > ItMax\n", ""},
      {"getz upper half", 0.0f, 2.0f, true, "", " Error in GETZ: Iter > ItMax\n"},
      {"getchi2 through getz", 50.0f, -1.0f, false, "Error in GETZ: Iter > ItMax\n", ""},
      {"getchi2 bisection", 4.0f, -0.5f, false, "Error in GETCHI2: Iter > ItMax\n", ""},
  };
  for (const auto& c : cases) {
    CapturedDiagnostics cc;
    const float v = c.viagetz ? getz(cc.diag, c.p) : getchi2(cc.diag, c.dof, c.p);
    EXPECT_TRUE(std::isnan(v)) << c.name;
    EXPECT_EQ(cc.diag.errflag, 1) << c.name;
    EXPECT_EQ(cc.log.str(), c.log) << c.name;
    EXPECT_EQ(cc.console.str(), c.console) << c.name;
  }

  // An earlier failure makes the approximation give up without a value.
  CapturedDiagnostics cc;
  cc.diag.errflag = 1;
  EXPECT_TRUE(std::isnan(getchi2(cc.diag, 50.0f, 0.05f)));
  EXPECT_EQ(cc.log.str(), "");
}
