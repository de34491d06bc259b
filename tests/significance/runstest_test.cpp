// SPDX-License-Identifier: MIT
#include <gtest/gtest.h>

#include <cmath>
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
