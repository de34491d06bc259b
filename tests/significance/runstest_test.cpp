// SPDX-License-Identifier: MIT
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <string>
#include <vector>

#include "significance/runstest.h"

using namespace vespra;

TEST(RunsTest, AcceptanceBoundsAndExtremeRunCounts) {
  struct Case {
    std::int32_t nout, lo, hi;
  };
  // The last four have a square within 0.003 of a half, so that a change of
  // 0.1 % in any of the four constants moves a bound (s = sqrt(Nout div 2)):
  //   690:  s = sqrt 345 = 18.574176, hi = 0.9955133 s + 0.7575146 = 19.248353, hi^2 = 370.49911
  //   910:  s = sqrt 455 = 21.330729, lo = 1.0088719 s - 0.79557085 = 20.724402, lo^2 = 429.50085
  //   1056: s = sqrt 528 = 22.978251, hi = 23.632669, hi^2 = 558.50303
  //   1270: s = sqrt 635 = 25.199206, lo = 24.627200, lo^2 = 606.49900
  // (and lo^2 = 321.96535, 501.15719; hi^2 = 483.67177, 667.89474 for the
  // other bound of each).
  const Case cases[] = {{1, 1, 1},    {2, 0, 3},     {10, 2, 9},     {50, 18, 33},
                        {100, 40, 61}, {101, 40, 61}, {1000, 474, 530}, {690, 322, 370},
                        {910, 430, 484}, {1056, 501, 559}, {1270, 606, 668}};
  for (const auto& c : cases) {
    const std::size_t n = static_cast<std::size_t>(c.nout);
    std::vector<float> gredth(n), same(n), crossing(n);
    for (std::size_t i = 0; i < n; ++i) {
      gredth[i] = 1.0f / (1.0f + 0.01f * static_cast<float>(i));
      same[i] = gredth[i];
      crossing[i] = gredth[i] * (i % 2 == 0 ? 1.5f : 0.5f);
    }
    const RunsTest eq = runstest(same, gredth);
    EXPECT_EQ(eq.rtest, 1) << c.nout;  // zero differences count as positive
    EXPECT_EQ(eq.rcritlo, c.lo) << c.nout;
    EXPECT_EQ(eq.rcrithi, c.hi) << c.nout;
    EXPECT_EQ(runstest(crossing, gredth).rtest, c.nout) << c.nout;
  }
}

TEST(RunsTest, SignsOfTheDifference) {
  const float nan = std::nanf("");
  struct Case {
    std::vector<float> gxxc, gredth;
    std::int32_t runs;
  };
  const Case cases[] = {
      {{1, 2, 3, 0, 0, 5}, {0, 0, 0, 1, 1, 1}, 3},   // + + + - - +
      {{1, 1, nan, 2}, {1, 0, 1, 3}, 2},              // + + (unordered: -) -
      {{nan, 1}, {1, 1}, 2},                          // - +
      {{-1, -2, -3}, {0, 0, 0}, 1},
  };
  for (std::size_t k = 0; k < std::size(cases); ++k)
    EXPECT_EQ(runstest(cases[k].gxxc, cases[k].gredth).rtest, cases[k].runs) << "case " << k;
}

namespace {

// Every arrangement of n1 ones and n2 zeros, each counted once: the
// distribution of the number of runs by enumeration.
std::vector<double> enumerated_runs(int n1, int n2) {
  const int n = n1 + n2;
  std::vector<double> count(static_cast<std::size_t>(n) + 2, 0.0);
  double total = 0.0;
  for (unsigned m = 0; m < (1u << n); ++m) {
    if (__builtin_popcount(m) != n1) continue;
    int runs = 1;
    for (int i = 1; i < n; ++i)
      if (((m >> i) & 1u) != ((m >> (i - 1)) & 1u)) ++runs;
    count[static_cast<std::size_t>(runs)] += 1.0;
    total += 1.0;
  }
  for (double& c : count) c /= total;
  return count;
}

// A spectrum pair whose signs above/below follow `pattern` ('+' above or
// on the level, '-' below, 'x' an excluded row with a value far above).
struct Signs {
  std::vector<float> gxxc, gredth;
  std::vector<std::uint8_t> excluded;
};
Signs signs(const std::string& pattern) {
  Signs s;
  for (const char c : pattern) {
    s.gredth.push_back(1.0f);
    s.gxxc.push_back(c == '+' ? 1.0f : c == 'x' ? 50.0f : 0.5f);
    s.excluded.push_back(c == 'x' ? 1 : 0);
  }
  return s;
}

}  // namespace

TEST(RunsTestCalibrated, DistributionMatchesEnumeration) {
  for (int n1 = 0; n1 <= 8; ++n1)
    for (int n2 = 0; n2 <= 8; ++n2) {
      if (n1 + n2 == 0) continue;
      const std::vector<double> want = enumerated_runs(n1, n2);
      double sum = 0.0;
      for (int r = 1; r <= n1 + n2 + 1; ++r) {
        const double p = runs_pmf(r, n1, n2);
        sum += p;
        EXPECT_NEAR(p, want[static_cast<std::size_t>(r)], 1e-12) << n1 << " " << n2 << " runs " << r;
      }
      EXPECT_NEAR(sum, 1.0, 1e-12);
    }
}

TEST(RunsTestCalibrated, PValueIsTheTwoSidedTailOfTheEnumeratedDistribution) {
  // Excluded rows are left out before the runs are counted: "x+-" is "+-".
  const std::string patterns[] = {"x++++----x", "+-+-+-+-+-", "++-+--+-++-+--", "x+--++-+---++-+x", "+++++++",
                                  "++--++--++--++--"};
  for (const std::string& pat : patterns) {
    const Signs s = signs(pat);
    const RunsCalibrated rt = runs_test_calibrated(s.gxxc, s.gredth, s.excluded);
    std::string kept;
    for (const char c : pat)
      if (c != 'x') kept += c;
    int n1 = 0, runs = 1;
    for (std::size_t i = 0; i < kept.size(); ++i) {
      n1 += kept[i] == '+';
      if (i > 0 && kept[i] != kept[i - 1]) ++runs;
    }
    const int n2 = static_cast<int>(kept.size()) - n1;
    EXPECT_EQ(rt.n1, n1) << pat;
    EXPECT_EQ(rt.n2, n2) << pat;
    EXPECT_EQ(rt.runs, runs) << pat;
    EXPECT_TRUE(rt.exact);
    const std::vector<double> dist = enumerated_runs(n1, n2);
    double lower = 0.0, upper = 0.0;
    for (std::size_t r = 0; r < dist.size(); ++r) {
      if (static_cast<int>(r) <= runs) lower += dist[r];
      if (static_cast<int>(r) >= runs) upper += dist[r];
    }
    EXPECT_NEAR(rt.p, std::min(1.0, 2.0 * std::min(lower, upper)), 1e-12) << pat;
    EXPECT_EQ(rt.rejected, rt.p < 0.05) << pat;
  }
  // Strict alternation of 10 is the most runs possible: 2 / C(10, 5) each tail.
  const Signs alt = signs("+-+-+-+-+-");
  EXPECT_NEAR(runs_test_calibrated(alt.gxxc, alt.gredth, alt.excluded).p, 2.0 * 2.0 / 252.0, 1e-12);
  EXPECT_TRUE(runs_test_calibrated(alt.gxxc, alt.gredth, alt.excluded).rejected);
  // One side only: a single arrangement, nothing to reject.
  const Signs one = signs("+++++++");
  const RunsCalibrated r1 = runs_test_calibrated(one.gxxc, one.gredth, one.excluded);
  EXPECT_EQ(r1.p, 1.0);
  EXPECT_FALSE(r1.rejected);
}

TEST(RunsTestCalibrated, NormalApproximationAboveTheExactRangeAgreesWithTheExactTail) {
  // 150 above and 150 below in blocks: far fewer runs than chance; and a
  // random-looking arrangement (a fixed LCG) near the mean.
  for (const int block : {1, 3, 40}) {
    std::string pat;
    unsigned lcg = 12345;
    for (int i = 0; i < 300; ++i) {
      lcg = lcg * 1103515245u + 12345u;
      pat += block == 1 ? ((lcg >> 16) & 1u ? '+' : '-') : ((i / block) % 2 == 0 ? '+' : '-');
    }
    const Signs s = signs(pat);
    const RunsCalibrated rt = runs_test_calibrated(s.gxxc, s.gredth, s.excluded);
    EXPECT_FALSE(rt.exact);
    double lower = 0.0, upper = 0.0;
    for (int r = 2; r <= 301; ++r) {
      const double p = runs_pmf(r, rt.n1, rt.n2);
      if (r <= rt.runs) lower += p;
      if (r >= rt.runs) upper += p;
    }
    const double exact = std::min(1.0, 2.0 * std::min(lower, upper));
    EXPECT_NEAR(rt.p, exact, 0.03) << block;
    EXPECT_EQ(rt.rejected, exact < 0.05) << block << " " << exact;
  }
}
