// SPDX-License-Identifier: MIT
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include "output/diagnostics.h"
#include "spectrum/freqgrid.h"
#include "support/expectstop.h"

using namespace vespra;
using vespra::test::expectstop;

namespace {
std::vector<std::int32_t> starts(std::int32_t n50, std::int32_t npseg) {
  std::vector<std::int32_t> s;
  for (std::int32_t i = 1; i <= n50; ++i) s.push_back(segstart(i, npseg));
  return s;
}
}  // namespace

TEST(FreqGrid, ElevenPointsInThreeSegments) {
  const FreqGrid g = freqgrid(11, 0.0f, 10.0f, 3, 1.0f, 1.0f);
  EXPECT_EQ(g.npseg, 5);
  EXPECT_EQ(g.dtavg, 1.0f);
  EXPECT_EQ(g.tseg, 5.0f);
  EXPECT_EQ(g.df, 0.2f);
  EXPECT_NEAR(g.wstep / g.df, 2.0 * M_PI, 2.0e-7 * M_PI);
  EXPECT_EQ(g.fhigh, 0.5f);
  EXPECT_EQ(g.nfreq, 3);
  EXPECT_EQ(g.lfreq, 6);
  // Segments 1-5, 3-7 and 6-10; point 11 takes part in none.
  EXPECT_EQ(starts(3, g.npseg), (std::vector<std::int32_t>{0, 2, 5}));
  EXPECT_EQ(segstart(3, g.npseg) + g.npseg, 10);
  std::vector<float> freq(static_cast<std::size_t>(g.nfreq), -1.0f);
  fill_freq(freq, g.df);
  EXPECT_EQ(freq, (std::vector<float>{0.0f, 0.2f, 0.4f}));
}

TEST(FreqGrid, SegmentLayouts) {
  struct Case {
    std::int32_t n, n50, npseg;
    std::vector<std::int32_t> starts;
  };
  const Case cases[] = {
      {100, 4, 40, {0, 20, 40, 60}},    // even npseg: exact half overlap, last ends at 100
      {10, 2, 6, {0, 3}},               // point 10 in no segment
      {15, 5, 5, {0, 2, 5, 7, 10}},     // odd npseg: steps 2, 3, 2, 3, the shorter first
      {37, 1, 37, {0}},                 // one segment: the whole series
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.n);
    const FreqGrid g = freqgrid(c.n, 0.0f, static_cast<float>(c.n - 1), c.n50, 1.0f, 1.0f);
    EXPECT_EQ(g.npseg, c.npseg);
    EXPECT_EQ(starts(c.n50, g.npseg), c.starts);
  }
  // For every layout the last segment ends within the series, at most
  // (n50 + 1) / 2 points are left over, and consecutive starts are half a
  // segment apart, rounded down and up in turn.
  for (std::int32_t n = 2; n <= 300; ++n) {
    for (std::int32_t n50 = 1; n50 <= 12; ++n50) {
      const std::int32_t npseg = freqgrid(n, 0.0f, 1.0f, n50, 1.0f, 1.0f).npseg;
      if (npseg < 2) continue;
      const std::int32_t end = segstart(n50, npseg) + npseg;
      ASSERT_LE(end, n) << n << " " << n50;
      ASSERT_LE(n - end, (n50 + 1) / 2) << n << " " << n50;
      for (std::int32_t i = 2; i <= n50; ++i) {
        const std::int32_t step = segstart(i, npseg) - segstart(i - 1, npseg);
        ASSERT_EQ(step, i % 2 == 0 ? npseg / 2 : (npseg + 1) / 2) << n << " " << n50 << " " << i;
      }
    }
  }
}

TEST(FreqGrid, NumberOfFrequenciesIsTruncated) {
  // fhigh / df = 2.5 hifac here: hifac = 1.2 gives exactly 3 in float, the
  // next float below 1.2 gives 2.9999998 and so 3 frequencies, not 4.
  EXPECT_EQ(freqgrid(11, 0.0f, 10.0f, 3, 1.0f, 1.2f).nfreq, 4);
  EXPECT_EQ(freqgrid(11, 0.0f, 10.0f, 3, 1.0f, std::nextafter(1.2f, 0.0f)).nfreq, 3);
  // The same in a realistic grid: df = 0.002 in float is slightly above
  // 0.002, so 0.5 / df + 1 is just below 251.
  const FreqGrid g = freqgrid(1000, 0.0f, 999.0f, 3, 1.0f, 1.0f);
  EXPECT_EQ(g.npseg, 500);
  EXPECT_GT(static_cast<double>(g.df), 0.002);
  EXPECT_EQ(g.nfreq, 250);
  EXPECT_EQ(g.lfreq, 500);
}

TEST(FreqGrid, OversamplingAndHighFrequencyFactors) {
  const FreqGrid base = freqgrid(1000, 0.0f, 999.0f, 3, 1.0f, 1.0f);
  const std::pair<float, std::int32_t> ofacs[] = {{2.0f, 500}, {4.0f, 1000}, {8.0f, 2000}};
  for (const auto& [ofac, nfreq] : ofacs) {
    const FreqGrid g = freqgrid(1000, 0.0f, 999.0f, 3, ofac, 1.0f);
    EXPECT_EQ(g.df, base.df / ofac) << ofac;  // halves at each doubling
    EXPECT_EQ(g.fhigh, base.fhigh);
    EXPECT_EQ(g.nfreq, nfreq) << ofac;
  }
  const std::pair<float, std::int32_t> hifacs[] = {{2.0f, 500}, {4.0f, 1000}};
  for (const auto& [hifac, nfreq] : hifacs) {
    const FreqGrid g = freqgrid(1000, 0.0f, 999.0f, 3, 1.0f, hifac);
    EXPECT_EQ(g.df, base.df) << hifac;  // unchanged
    EXPECT_EQ(g.fhigh, base.fhigh * hifac);
    EXPECT_EQ(g.nfreq, nfreq) << hifac;
  }
  // Uneven spans: the grid matches a double-precision reference up to the
  // truncation of a value within rounding of an integer.
  for (const float span : {7.3f, 123.45f, 5000.0f}) {
    for (const float ofac : {1.0f, 2.5f, 4.0f}) {
      for (const float hifac : {0.5f, 1.0f, 3.0f}) {
        const FreqGrid g = freqgrid(257, 10.0f, 10.0f + span, 2, ofac, hifac);
        const double dtavg = static_cast<double>(span) / 256.0;
        const double df = 1.0 / (static_cast<double>(ofac) * dtavg * g.npseg);
        EXPECT_NEAR(g.df / df, 1.0, 3.0e-7);
        const double ratio = static_cast<double>(hifac) / (2.0 * dtavg) / df + 1.0;
        const bool nearinteger = std::abs(ratio - std::round(ratio)) < 1.0e-5 * ratio;
        EXPECT_NEAR(g.nfreq, std::floor(ratio), nearinteger ? 1.0 : 0.0) << span << " " << ofac << " " << hifac;
      }
    }
  }
}

TEST(FreqGrid, FrequenciesAndTruncation) {
  const float df = 1.0f / 3000.0f;
  std::vector<float> freq(5000);
  fill_freq(freq, df);
  EXPECT_EQ(freq[0], 0.0f);
  for (std::size_t k = 1; k < freq.size(); ++k)
    ASSERT_NEAR(freq[k] / (static_cast<double>(k) * df), 1.0, 6.0e-8) << k;

  const std::pair<float, std::int32_t> cases[] = {
      {3.99999976f, 3}, {4.0f, 4}, {-2.7f, -2}, {0.0f, 0},
      {std::numeric_limits<float>::quiet_NaN(), 0},
      {3.0e9f, std::numeric_limits<std::int32_t>::max()},
      {-3.0e9f, std::numeric_limits<std::int32_t>::min()},
      {std::numeric_limits<float>::infinity(), std::numeric_limits<std::int32_t>::max()},
  };
  for (const auto& [v, i] : cases) EXPECT_EQ(trunc_int(v), i) << v;
}

TEST(FreqGrid, SegmentLengthAndStartCannotOverflow) {
  EXPECT_EQ(segment_length(11, 3), 5);
  EXPECT_EQ(segment_length(2000000000, 1), 2000000000);
  EXPECT_EQ(segment_length(100, 2147483647), 0);
  EXPECT_EQ(segment_length(100, 0), 0);
  // N = 2e9, n50 = 3: the last segment starts at 1e9, past (i - 1) * npseg = 2e9 in 32 bits.
  EXPECT_EQ(segment_length(2000000000, 3), 1000000000);
  EXPECT_EQ(segstart(3, 1000000000), 1000000000);
  EXPECT_EQ(segstart(5, 1000000000), 2000000000);
}

// The one rule for the shortest segment, as the run and the analysis apply it.
TEST(FreqGrid, SegmentsOfFewerThanFivePointsStop) {
  for (const std::int32_t npseg : {0, 1, 4}) {
    const RunStop stop = expectstop([&] { check_segment_length(npseg, 12, 3, "d.dat"); });
    EXPECT_EQ(std::string(stop.what()), "Error - segments of d.dat are too short: npseg = " + std::to_string(npseg) +
                                            " with N = 12 and n50 = 3 (at least 5 points per segment are needed; "
                                            "lower n50)");
  }
  EXPECT_NO_THROW(check_segment_length(5, 12, 3, "d.dat"));
}

TEST(MeanSpacing, HandWorkedAxes) {
  const std::pair<std::vector<float>, float> cases[] = {
      {{3.0f, 7.0f}, 4.0f},
      {{0.0f, 0.5f, 2.0f, 2.25f}, 0.75f},                      // 2.25 / 3
      {{-4.0f, -1.0f, 0.0f, 0.5f, 8.0f}, 3.0f},                // 12 / 4
      {{1.0e6f, 1.0e6f + 0.0625f, 1.0e6f + 0.25f}, 0.125f},  // steps at the float spacing of 1e6
  };
  for (const auto& [t, mean] : cases) EXPECT_EQ(mean_spacing(t), mean) << t.size() << " points";
}
