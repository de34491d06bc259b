// SPDX-License-Identifier: MIT
// The family-wise level from a small surrogate matrix, against the
// definition worked out here surrogate by surrogate.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <functional>
#include <vector>

#include "significance/familywise.h"

using namespace vespra;

TEST(Familywise, FactorsAndPValuesFollowTheLargestRatioOfEachSurrogate) {
  // 20 surrogates, 6 rows; row 0 and row 5 excluded and given values that
  // would dominate every maximum if they entered.
  const std::int32_t nsim = 20;
  const std::size_t nout = 6;
  const std::vector<float> gredavg = {1.0f, 2.0f, 4.0f, 1.0f, 0.5f, 1.0f};
  const std::vector<std::uint8_t> excluded = {1, 0, 0, 0, 0, 1};
  std::vector<float> grr(nout * nsim);
  // Surrogate i peaks in row 1 + i % 4 with ratio 1 + i / 4 (exact in
  // float), elsewhere ratio 0.5.
  for (std::int32_t i = 0; i < nsim; ++i)
    for (std::size_t j = 0; j < nout; ++j) {
      double ratio = 0.5;
      if (j == 0 || j == 5) ratio = 100.0;
      if (j == static_cast<std::size_t>(1 + i % 4)) ratio = 1.0 + 0.25 * i;
      grr[j * nsim + static_cast<std::size_t>(i)] = static_cast<float>(ratio * gredavg[j]);
    }
  const auto run_all = [](std::size_t n, const std::function<void(std::size_t)>& task) {
    for (std::size_t k = n; k-- > 0;) task(k);  // backwards: the order must not matter
  };
  for (const TaskRunner& tasks : {TaskRunner{}, TaskRunner{run_all}}) {
    const FamilywiseLevels fw = familywise_levels(grr, nsim, gredavg, excluded, tasks);
    ASSERT_EQ(fw.nsim(), nsim);
    // Maxima 1, 1.25, ..., 5.75: the one of surrogate i is 1 + i / 4.
    for (std::int32_t i = 0; i < nsim; ++i) EXPECT_DOUBLE_EQ(fw.maxima[static_cast<std::size_t>(i)], 1.0 + 0.25 * i);
    // Rank floor(20 q): 18 -> 5.25, 19 -> 5.5; q = 0.99 leaves no surrogate above its rank.
    EXPECT_DOUBLE_EQ(fw.factor(0.90), 5.25);
    EXPECT_DOUBLE_EQ(fw.factor(0.95), 5.5);
    EXPECT_TRUE(std::isnan(fw.factor(0.99)));
    EXPECT_TRUE(std::isnan(fw.factor(0.01)));
    // p = (1 + surrogates reaching the ratio) / 21; reaching is >=.
    EXPECT_DOUBLE_EQ(fw.p_value(5.75), 2.0 / 21.0);
    EXPECT_DOUBLE_EQ(fw.p_value(5.7), 2.0 / 21.0);
    EXPECT_DOUBLE_EQ(fw.p_value(6.0), 1.0 / 21.0);
    EXPECT_DOUBLE_EQ(fw.p_value(0.1), 1.0);
  }
}
