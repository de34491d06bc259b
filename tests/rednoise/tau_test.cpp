// SPDX-License-Identifier: MIT
#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "mutil/series.h"
#include "rednoise/tau.h"
#include "spectrum/threadpool.h"
#include "support/synthetic.h"
#include "support/testsupport.h"
#include "support/expectstop.h"

using namespace vespra;
using vespra::test::CapturedDiagnostics;
using vespra::test::expectstop;
using vespra::test::splitlines;
using Lines = std::vector<std::string>;

namespace {

// Uneven times with mean spacing 1 and an AR(1) series of persistence time
// tau on them.
Series ar1data(std::size_t n, float tau, std::uint64_t seed) { return test::to_series(test::uneven_ar1(n, tau, seed)); }

// Times 10, 12, 14, ...: an even axis with mean spacing 2.
std::vector<float> even_axis(std::size_t n) {
  std::vector<float> t(n);
  for (std::size_t i = 0; i < n; ++i) t[i] = 10.0f + 2.0f * static_cast<float>(i);
  return t;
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
    Series series = ar1data(c.n, 2.0f, 5);
    const std::int32_t n50 = c.n50;
    const RunStop e = expectstop([&] { gettau(cc.diag, series.t, series.x, n50); });
    ASSERT_EQ(e.loglines().size(), 1u);
    EXPECT_NE(e.loglines()[0].find("at least 5 points"), std::string::npos) << e.loglines()[0];
    EXPECT_EQ(cc.log.str(), "");
  }
}

TEST(Gettau, RejectsSegmentWithZeroVariance) {
  CapturedDiagnostics cc;
  Series series = ar1data(30, 2.0f, 5);
  for (std::size_t i = 0; i < 20; ++i) series.x[i] = 0.0f;  // the whole first segment
  const std::int32_t n50 = 2;
  const RunStop e = expectstop([&] { gettau(cc.diag, series.t, series.x, n50); });
  ASSERT_EQ(e.loglines().size(), 1u);
  EXPECT_NE(e.loglines()[0].find("zero variance"), std::string::npos) << e.loglines()[0];
}

// Hand-worked segments. On even times the misfit is a quadratic in b = a^dt
// whose minimum, the segment's rho, is sum x(i) x(i+1) / sum_{i>1} x(i)^2
// (what the fit sees backwards in time comes to the same). Every segment
// below is symmetric about its centre with zero sum, so detrending leaves it
// as it is. A segment of N points is corrected to ((N - 1) rho + 1) / (N - 4),
// the segments' corrected values are averaged, and tau = -2 / ln(mean).
TEST(Gettau, SegmentsAreBiasCorrectedAveragedAndConverted) {
  struct Case {
    const char* name;
    std::vector<float> x;
    std::int32_t n50;
    double tau;
    Lines log;
  } cases[] = {
      // rho = (1 - 2 + 4 - 2 + 1) / (1 + 4 + 4 + 1 + 1) = 2/11;
      // (5 * 2/11 + 1) / 2 = 21/22.
      {"one segment", {1, 1, -2, -2, 1, 1}, 1, -2.0 / std::log(21.0 / 22.0), {}},
      // rho = (-3 + 4 + 4 - 3) / (1 + 16 + 1 + 9) = 2/27; (4 * 2/27 + 1) / 1
      // = 35/27 > 1: tau comes out negative.
      {"five points", {-3, 1, 4, 1, -3}, 1, -2.0 / std::log(35.0 / 27.0), {}},
      // Points 1-6 and 4-9: rho = 17/67 and 1/51, corrected 76/67 and 28/51,
      // mean 2876/3417.
      {"two segments", {3, 2, -5, -5, 2, 3, 3, 2, -5}, 2, -2.0 / std::log(2876.0 / 3417.0), {}},
      // Points 1-6 as in the first case; points 4-9, (-2, 1, 1, 1, 1, -2),
      // have a negative rho (-1/8) and are refused.
      {"refused segment does not count",
       {1, 1, -2, -2, 1, 1, 1, 1, -2},
       2,
       -2.0 / std::log(21.0 / 22.0),
       {" Warning: rho estimation: < 0", "  Estimation problem: a_min =< 0"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    CapturedDiagnostics cc;
    const std::vector<float> t = even_axis(c.x.size());
    // The fit gives the corrected rho to about 5e-7; 1/|ln mean| (up to 22
    // here) magnifies that in tau.
    EXPECT_NEAR(gettau(cc.diag, t, c.x, c.n50), c.tau, 1e-5 * std::fabs(c.tau));
    EXPECT_EQ(splitlines(cc.log.str()), c.log);
  }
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
  Series series = ar1data(100, 3.0f, 1);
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
    const std::uint64_t seeds[] = {11, 22, 33, 44, 55};
    for (std::uint64_t seed : seeds) {
      CapturedDiagnostics cc;
      Series series = ar1data(2000, truetau, seed);
      const float tau = gettau(cc.diag, series.t, series.x, n50);
      EXPECT_EQ(cc.diag.errflag, 0);
      sum += tau;
    }
    // Over 40 groups of five such seeds the mean scatters by 0.16 (3 %) and
    // sits 0.05-0.08 low: 10 % is about three standard deviations.
    EXPECT_NEAR(sum / std::size(seeds), truetau, 0.1 * truetau);
  }
}

TEST(Gettau, SegmentsRunAsTasksGiveTheSameEstimateLogFlagAndStop) {
  // Segments that warn, fail the fit, are refused or stop the run, in
  // different places: what the tasks give, in whatever order they run, is
  // what one segment after the other gives.
  const auto zeroed = [](Series s, std::size_t from, std::size_t to) {
    for (std::size_t i = from; i < to; ++i) s.x[i] = 0.0f;
    return s;
  };
  Series whitenoise;
  for (int i = 0; i < 30; ++i) whitenoise.t.push_back(static_cast<float>(i));
  whitenoise.x = alternating(30);
  // Segments of 20 points from 0, 10 and 20: the first two alternate (and
  // are refused with a warning), the last is flat.
  Series warnedthenflat = whitenoise;
  warnedthenflat.t.resize(40);
  for (int i = 30; i < 40; ++i) warnedthenflat.t[static_cast<std::size_t>(i)] = static_cast<float>(i);
  warnedthenflat.x = alternating(40);
  for (std::size_t i = 20; i < 40; ++i) warnedthenflat.x[i] = 0.0f;
  Series refused;
  refused.x = {1, 1, -2, -2, 1, 1, 1, 1, -2};
  refused.t = even_axis(refused.x.size());
  const struct {
    const char* name;
    Series series;
    std::int32_t n50, errflag;
    std::size_t lines;  // of the log
    bool stops;
  } cases[] = {
      {"red noise", ar1data(600, 4.0f, 9), 5, 0, 0, false},
      {"a refused segment", refused, 2, 0, 2, false},
      {"no segment succeeds", whitenoise, 2, 0, 6, false},
      {"a failure already recorded", ar1data(100, 3.0f, 1), 3, 1, 3, false},
      {"a warning already recorded", ar1data(100, 3.0f, 1), 3, 2, 0, false},
      {"the second of two has no variance", zeroed(ar1data(90, 2.0f, 4), 30, 90), 2, 0, 0, true},
      {"the last of four has no variance", zeroed(ar1data(100, 2.0f, 6), 55, 100), 4, 0, 0, true},
      {"refused segments, then one without variance", warnedthenflat, 3, 0, 4, true},
  };
  ThreadPool pool(3);
  const TaskRunner backwards = [](std::size_t n, const std::function<void(std::size_t)>& f) {
    for (std::size_t i = n; i-- > 0;) f(i);
  };
  const TaskRunner threads = [&pool](std::size_t n, const std::function<void(std::size_t)>& f) { pool.run(n, f); };
  struct Outcome {
    float tau = -1.0f;
    std::int32_t errflag = 0;
    std::string log, stop;
  };
  const auto estimate = [](const Series& s, std::int32_t n50, std::int32_t errflag, const TaskRunner& tasks) {
    CapturedDiagnostics cc;
    cc.diag.errflag = errflag;
    Outcome o;
    try {
      o.tau = gettau(cc.diag, s.t, s.x, n50, tasks);
    } catch (const RunStop& e) {
      o.stop = e.what();
    }
    o.errflag = cc.diag.errflag;
    o.log = cc.log.str();
    return o;
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const Outcome one = estimate(c.series, c.n50, c.errflag, {});
    // One after the other: the earlier segments' lines, then the stop.
    EXPECT_EQ(splitlines(one.log).size(), c.lines);
    EXPECT_EQ(!one.stop.empty(), c.stops) << one.stop;
    for (const TaskRunner* tasks : {&backwards, &threads}) {
      const Outcome got = estimate(c.series, c.n50, c.errflag, *tasks);
      EXPECT_EQ(std::bit_cast<std::uint32_t>(got.tau), std::bit_cast<std::uint32_t>(one.tau));
      EXPECT_EQ(got.errflag, one.errflag);
      EXPECT_EQ(got.log, one.log);
      EXPECT_EQ(got.stop, one.stop);
    }
  }
}
