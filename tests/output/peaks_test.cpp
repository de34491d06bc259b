// SPDX-License-Identifier: MIT
// The one peak finder and the rows it never judges.
#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "output/peaks.h"
#include "spectrum/freqgrid.h"

using namespace vespra;

TEST(Peaks, PeakSitsAtTheLargestSpectrumOfItsRunAndExcludedRowsBreakRuns) {
  // A level that falls with the row: the largest ratio (row 1) is not the
  // largest Gxx_corr (row 2); row 6 is excluded and splits 5..7.
  const std::vector<double> g = {9.0, 3.0, 3.5, 0.5, 0.5, 2.0, 9.0, 2.5, 0.1};
  const std::vector<double> level = {1.0, 1.0, 2.0, 1.0, 1.0, 1.0, 1.0, 1.0, 1.0};
  const std::vector<std::uint8_t> excluded = {1, 0, 0, 0, 0, 0, 1, 0, 0};
  const auto runs = find_peaks(g, level, excluded);
  ASSERT_EQ(runs.size(), 3u);
  EXPECT_EQ(runs[0].first, 1u);
  EXPECT_EQ(runs[0].last, 2u);
  EXPECT_EQ(runs[0].peak, 2u);
  EXPECT_DOUBLE_EQ(runs[0].ratio, 1.75);  // the ratio where the peak is, not the run's largest
  EXPECT_EQ(runs[1].first, 5u);
  EXPECT_EQ(runs[1].peak, 5u);
  EXPECT_EQ(runs[2].first, 7u);
  EXPECT_EQ(runs[2].peak, 7u);
  // Without flags the excluded rows are ordinary rows.
  EXPECT_EQ(find_peaks(g, level).size(), 2u);
}

TEST(Peaks, NyquistRowIsExcludedOnlyForAnEvenlySpacedRecord) {
  struct Case {
    const char* what;
    std::vector<float> t;
    bool even;
  };
  std::vector<float> even, evenfar, jitter, gap;
  for (int i = 0; i < 200; ++i) {
    even.push_back(2.0f * static_cast<float>(i));
    evenfar.push_back(static_cast<float>(0.1 * i));  // steps of 0.1 rounded to float: uneven by rounding only
    jitter.push_back(2.0f * static_cast<float>(i) + (i == 100 ? 0.01f : 0.0f));
    gap.push_back(2.0f * static_cast<float>(i) + (i >= 150 ? 6.0f : 0.0f));
  }
  const Case cases[] = {{"steps of 2", even, true},
                        {"steps of 0.1 in float", evenfar, true},
                        {"one time moved by 0.5 %", jitter, false},
                        {"a gap", gap, false},
                        {"two times", {0.0f, 1.0f}, false}};
  for (const Case& c : cases) {
    EXPECT_EQ(evenly_spaced(c.t), c.even) << c.what;
    if (c.t.size() < 3) continue;
    for (const float ofac : {1.0f, 4.0f}) {
      const FreqGrid grid = freqgrid(static_cast<std::int32_t>(c.t.size()), c.t.front(), c.t.back(), 1, ofac, 1.0f);
      std::vector<float> freq(static_cast<std::size_t>(grid.nfreq));
      for (std::size_t j = 0; j < freq.size(); ++j) freq[j] = grid.df * static_cast<float>(j);
      const auto ex = excluded_rows(freq, c.t);
      ASSERT_EQ(ex.size(), freq.size());
      EXPECT_EQ(ex[0], 1) << c.what;
      std::size_t flagged = 0, where = 0;
      for (std::size_t j = 1; j < ex.size(); ++j)
        if (ex[j] != 0) ++flagged, where = j;
      EXPECT_EQ(flagged, c.even ? 1u : 0u) << c.what << " ofac " << ofac;
      if (c.even && flagged == 1) {
        const double dt = (static_cast<double>(c.t.back()) - c.t.front()) / static_cast<double>(c.t.size() - 1);
        EXPECT_NEAR(freq[where], 0.5 / dt, 0.5 * grid.df) << c.what;
      }
    }
  }
}
