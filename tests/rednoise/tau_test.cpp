#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <string>
#include <vector>

#include "mutil/series.h"
#include "rednoise/random.h"
#include "rednoise/tau.h"
#include "spectrum/detrend.h"
#include "support/testsupport.h"

using namespace vespra;
using vespra::test::CapturedDiagnostics;
using vespra::test::splitlines;
using Lines = std::vector<std::string>;

namespace {

// Uneven times with mean spacing 1 and an AR(1) series of persistence time
// tau on them.
Series ar1data(std::size_t n, float tau, std::int32_t seed) {
  RandomState st;
  std::int32_t idum = seed;
  Series s;
  s.t.resize(n);
  s.x.resize(n);
  float t = 0.0f;
  for (std::size_t i = 0; i < n; ++i) {
    t += 0.5f + unidev(idum, st);
    s.t[i] = t;
  }
  ar1series(s.t, tau, idum, st, s.x);
  return s;
}

float mean_spacing(const std::vector<float>& t) {
  double sum = 0.0;
  for (std::size_t i = 0; i + 1 < t.size(); ++i) sum += t[i + 1] - t[i];
  return static_cast<float>(sum / static_cast<double>(t.size() - 1));
}

// The corrected rho of one segment, as a reference from the public pieces.
float segmentrho(std::vector<float> t, std::vector<float> x) {
  CapturedDiagnostics cc;
  detrend(t, x);
  float tau = 0.0f, rho = 0.0f;
  EXPECT_TRUE(tauest(cc.diag, t, x, tau, rho));
  const float np = static_cast<float>(t.size());
  return ((np - 1.0f) * rho + 1.0f) / (np - 4.0f);
}

std::vector<float> alternating(std::size_t n) {
  std::vector<float> x(n);
  for (std::size_t i = 0; i < n; ++i) x[i] = (i % 2) ? 1.0f : -1.0f;
  return x;
}

}  // namespace

TEST(Meanvar, MatchesDoubleReference) {
  struct Case {
    std::vector<float> data;
  } cases[] = {
      {{1.0f, 2.0f, 3.0f, 4.0f}},
      {{1.0e4f + 0.125f, 1.0e4f - 0.25f, 1.0e4f + 0.5f, 1.0e4f, 1.0e4f - 0.375f}},  // large offset
      {{-3.5f, 7.25f}},
  };
  for (const auto& c : cases) {
    long double m = 0.0L, v = 0.0L;
    for (float d : c.data) m += d;
    m /= c.data.size();
    for (float d : c.data) v += (d - m) * (d - m);
    v /= (c.data.size() - 1);
    float mean = 0.0f, var = 0.0f;
    meanvar(c.data, mean, var);
    EXPECT_EQ(mean, static_cast<float>(m));
    EXPECT_NEAR(var, static_cast<float>(v), 1.0e-6 * static_cast<double>(v));
  }
}

TEST(Lag1corr, HandComputedValues) {
  EXPECT_FLOAT_EQ(lag1corr(std::vector<float>{1.0f, 2.0f, 3.0f}), 8.0f / 13.0f);
  // The denominator runs over the later point of each pair only.
  EXPECT_FLOAT_EQ(lag1corr(std::vector<float>{8.0f, 4.0f, 2.0f, 1.0f}), 42.0f / 21.0f);
  EXPECT_FLOAT_EQ(lag1corr(alternating(5)), -1.0f);
}

TEST(Tauest, ExactExponentialRecoversTauDespiteForcedStart) {
  // Seen backwards in time the values decay as exp(-dt/2.5); lag1corr of a
  // decaying sequence exceeds 1, so the start is forced to 0.95, but the fit
  // is exact and the time scale cancels.
  std::vector<float> t, x;
  for (int i = 0; i < 12; ++i) t.push_back(static_cast<float>(i) + 0.3f * static_cast<float>(i % 3));
  for (float ti : t) x.push_back(std::exp((ti - t.back()) / 2.5f));
  CapturedDiagnostics cc;
  float tau = 0.0f, rho = 0.0f;
  ASSERT_TRUE(tauest(cc.diag, t, x, tau, rho));
  EXPECT_NEAR(tau, 2.5f, 1.0e-4f);
  const float dt = (t.back() - t.front()) / 11.0f;
  EXPECT_NEAR(rho, std::exp(-dt / 2.5f), 1.0e-5f);
  EXPECT_EQ(splitlines(cc.log.str()), Lines{" Warning: rho estimation: > 1"});
  EXPECT_EQ(cc.diag.errflag, 2);
}

TEST(Tauest, RefusalsLeaveOutputsUntouched) {
  std::vector<float> even;
  for (int i = 0; i < 12; ++i) even.push_back(static_cast<float>(i) + 0.3f * static_cast<float>(i % 3));
  std::vector<float> growing;  // backwards in time: exp(+dt/2.5), coefficient e
  for (float ti : even) growing.push_back(std::exp((even.back() - ti) / 2.5f));
  struct Case {
    const char* name;
    std::vector<float> t, x;
    Lines log;
    std::int32_t errflag;
  } cases[] = {
      {"coefficient beyond 1", even, growing, {"  Estimation problem: a_min >= 1"}, 0},
      // Anti-correlated: negative start, forced to 0.05; the fit lands on a = -1.
      {"alternating", even, alternating(12),
       {" Warning: rho estimation: < 0", "  Estimation problem: a_min =< 0"}, 2},
      // The misfit of this segment has a cusp minimum at a = 0 (the lowest,
      // also a_min =< 0) and a second one near 0.98: only the first test
      // that applies reports.
      {"two minima",
       {0.1f, 0.2f, 0.3f, 1.3f, 1.4f, 2.4f},
       {-2.0f, 3.0f, 7.0f, 6.0f, -3.0f, 0.0f},
       {"  Estimation problem: LS function has > 1 minima"},
       0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    CapturedDiagnostics cc;
    float tau = -7.0f, rho = -8.0f;
    EXPECT_FALSE(tauest(cc.diag, c.t, c.x, tau, rho));
    EXPECT_EQ(tau, -7.0f);
    EXPECT_EQ(rho, -8.0f);
    EXPECT_EQ(splitlines(cc.log.str()), c.log);
    EXPECT_EQ(cc.diag.errflag, c.errflag);
  }
}

TEST(Gettau, RejectsSegmentsTooShortForTheBiasCorrection) {
  struct Case {
    std::size_t n;
    std::int32_t n50;
  } cases[] = {{8, 3}, {4, 1}, {20, 0}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.n);
    CapturedDiagnostics cc;
    Series series = ar1data(c.n, 2.0f, -5);
    const std::int32_t n50 = c.n50;
    try {
      gettau(cc.diag, series.t, series.x, n50);
      ADD_FAILURE() << "no stop";
    } catch (const RunStop& e) {
      ASSERT_EQ(e.loglines().size(), 1u);
      EXPECT_NE(e.loglines()[0].find("at least 5 points"), std::string::npos) << e.loglines()[0];
    }
    EXPECT_EQ(cc.log.str(), "");
  }
}

TEST(Gettau, RejectsSegmentWithZeroVariance) {
  CapturedDiagnostics cc;
  Series series = ar1data(30, 2.0f, -5);
  for (std::size_t i = 0; i < 20; ++i) series.x[i] = 0.0f;  // the whole first segment
  const std::int32_t n50 = 2;
  try {
    gettau(cc.diag, series.t, series.x, n50);
    ADD_FAILURE() << "no stop";
  } catch (const RunStop& e) {
    ASSERT_EQ(e.loglines().size(), 1u);
    EXPECT_NE(e.loglines()[0].find("zero variance"), std::string::npos) << e.loglines()[0];
  }
}

TEST(Gettau, OneSegmentIsBiasCorrectedAndConverted) {
  struct Case {
    std::size_t n;
    std::int32_t seed;
  } cases[] = {{5, -4}, {12, -1}, {60, -2}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.n);
    CapturedDiagnostics cc;
    Series series = ar1data(c.n, 2.0f, c.seed);
    const std::int32_t n50 = 1;
    const float rho = segmentrho(series.t, series.x);
    const float expected = -mean_spacing(series.t) / std::log(rho);
    EXPECT_FLOAT_EQ(gettau(cc.diag, series.t, series.x, n50), expected);
    if (c.n == 5) {
      EXPECT_LT(expected, 0.0f);  // (4 rho + 1) / 1 > 1: tau comes out negative
    }
  }
}

TEST(Gettau, RefusedSegmentDoesNotCount) {
  // Segment 1 (points 1-20) is dominated by a large alternating stretch and is
  // refused; segment 2 (points 11-30) is smooth and alone makes the estimate.
  CapturedDiagnostics cc;
  Series series = ar1data(30, 3.0f, -3);
  for (std::size_t i = 0; i < 10; ++i) series.x[i] = (i % 2) ? 50.0f : -50.0f;
  const std::int32_t n50 = 2;
  const auto& t = series.t;
  const auto& x = series.x;
  const float rho2 = segmentrho({t.begin() + 10, t.end()}, {x.begin() + 10, x.end()});
  const float tau = gettau(cc.diag, series.t, series.x, n50);
  EXPECT_FLOAT_EQ(tau, -mean_spacing(t) / std::log(rho2));
  EXPECT_EQ(splitlines(cc.log.str()),
            (Lines{" Warning: rho estimation: < 0", "  Estimation problem: a_min =< 0"}));
}

TEST(Gettau, NoSegmentSucceedsAssumesWhiteNoise) {
  CapturedDiagnostics cc;
  Series series;
  for (int i = 0; i < 30; ++i) series.t.push_back(static_cast<float>(i));
  series.x = alternating(30);
  const std::int32_t n50 = 2;
  EXPECT_EQ(gettau(cc.diag, series.t, series.x, n50), 0.0f);
  EXPECT_EQ(cc.diag.errflag, 2);
  const Lines refused = {" Warning: rho estimation: < 0", "  Estimation problem: a_min =< 0"};
  Lines expected = refused;
  expected.insert(expected.end(), refused.begin(), refused.end());
  expected.push_back(" Warning: no segment gave a persistence-time estimate");
  expected.push_back("          White noise assumed: tau = 0.");
  EXPECT_EQ(splitlines(cc.log.str()), expected);
}

TEST(Gettau, FitFailureStopsAtFirstSegment) {
  // A failure already recorded (errflag 1) makes the first fit give up; the
  // error travels up with one line per level and no later segment runs.
  CapturedDiagnostics cc;
  Series series = ar1data(100, 3.0f, -1);
  const std::int32_t n50 = 3;
  cc.diag.errflag = 1;
  gettau(cc.diag, series.t, series.x, n50);
  EXPECT_EQ(cc.diag.errflag, 1);
  EXPECT_EQ(splitlines(cc.log.str()),
            (Lines{"  Error in MINLS (call to brent)", "  Error in MNILS", "  Error in TAUEST"}));
}

TEST(Gettau, RecoversPersistenceTimeOfSyntheticSeries) {
  const float truetau = 5.0f;  // in mean spacings (the spacing averages 1)
  for (std::int32_t n50 : {1, 4}) {
    SCOPED_TRACE(n50);
    double sum = 0.0;
    const std::int32_t seeds[] = {-11, -22, -33, -44, -55};
    for (std::int32_t seed : seeds) {
      CapturedDiagnostics cc;
      Series series = ar1data(2000, truetau, seed);
      const float tau = gettau(cc.diag, series.t, series.x, n50);
      EXPECT_EQ(cc.diag.errflag, 0);
      sum += tau;
    }
    EXPECT_NEAR(sum / std::size(seeds), truetau, 0.1 * truetau);
  }
}
