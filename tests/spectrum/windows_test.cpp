// SPDX-License-Identifier: MIT
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "spectrum/windows.h"
#include "spectrum/specfixture.h"

namespace vespra {
namespace {

struct WindowCase {
  const char* name;
  std::vector<float> t;
  std::int32_t iwin;
  std::vector<float> raw;     // weights before scaling (4 decimals)
  std::vector<float> scaled;  // final weights (4 decimals); empty when not worked out
};

TEST(WinWeights, WorkedWeights) {
  const std::vector<float> even{0.0f, 1.0f, 2.0f, 3.0f, 4.0f};
  const std::vector<WindowCase> cases{
      {"welch", even, 1, {0.5556f, 0.9375f, 0.9722f, 0.6597f, 0.0f}, {0.7752f, 1.3082f, 1.3566f, 0.9206f, 0.0f}},
      {"triangular", even, 3, {0.3333f, 0.75f, 0.8333f, 0.4167f, 0.0f}, {0.6003f, 1.3507f, 1.5008f, 0.7504f, 0.0f}},
      {"hanning", even, 2, {0.0f, 0.6913f, 0.8536f, 0.0381f, 0.5f}, {0.0f, 1.2803f, 1.5807f, 0.0705f, 0.9259f}},
      {"welch uneven", {0.0f, 0.5f, 2.0f, 3.5f, 4.0f}, 1, {0.5556f, 0.7899f, 0.9722f, 0.3733f, 0.0f}, {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<float> ww(c.t.size());
    winweights(c.t, c.iwin, ww);
    // The raw weights follow from the scaled ones through the normalisation
    // of the expected raw weights.
    double sumsq = 0.0;
    for (float r : c.raw) sumsq += static_cast<double>(r) * r;
    const double s = std::sqrt(static_cast<double>(c.t.size()) / sumsq);
    for (std::size_t j = 0; j < c.t.size(); ++j) {
      EXPECT_NEAR(ww[j] / s, c.raw[j], 1e-4) << "point " << j;
      if (!c.scaled.empty()) {
        EXPECT_NEAR(ww[j], c.scaled[j], 1e-4) << "point " << j;
      }
    }
  }
}

TEST(WinWeights, SquaresSumToPointCountOnUnevenTimes) {
  const std::vector<float> t = test::uneventimes(37, 11, 100.0f, 0.25f);
  for (const WindowFacts& window : kWindows) {
    const std::int32_t iwin = window.iwin;
    SCOPED_TRACE(iwin);
    std::vector<float> ww(t.size());
    winweights(t, iwin, ww);
    double sumsq = 0.0;
    for (float w : ww) sumsq += static_cast<double>(w) * w;
    EXPECT_NEAR(sumsq / static_cast<double>(t.size()), 1.0, 1e-5);
    if (iwin == 0) {
      for (float w : ww) EXPECT_EQ(w, 1.0f);
    }
  }
}

TEST(WinWeights, EndpointsFollowTheTimeSpan) {
  // The position runs to n at the last time: Welch and triangular end at
  // zero, Hanning starts at zero and ends at half its peak before scaling.
  const std::vector<float> t = test::uneventimes(20, 5);
  std::vector<float> ww(t.size());
  for (std::int32_t iwin : {1, 3}) {
    winweights(t, iwin, ww);
    EXPECT_GT(ww.front(), 0.0f);
    EXPECT_EQ(ww.back(), 0.0f);
  }
  winweights(t, 2, ww);
  EXPECT_EQ(ww.front(), 0.0f);
  EXPECT_GT(ww.back(), 0.0f);
}

TEST(Bandwidth6db, FactorTimesSpacing) {
  EXPECT_FLOAT_EQ(bandwidth6db(2, 0.2f, 1.0f), 0.4f);
  EXPECT_FLOAT_EQ(bandwidth6db(0, 0.1f, 2.0f), 0.242f);
}

}  // namespace
}  // namespace vespra
