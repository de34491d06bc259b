#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "significance/runstest.h"

using namespace vespra;

TEST(RunsTest, AcceptanceBoundsAndExtremeRunCounts) {
  struct Case {
    std::int32_t nout, lo, hi;
  };
  const Case cases[] = {{1, 1, 1},    {2, 0, 3},     {10, 2, 9},     {50, 18, 33},
                        {100, 40, 61}, {101, 40, 61}, {1000, 474, 530}};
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
