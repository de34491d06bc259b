// SPDX-License-Identifier: MIT
// The ensemble in the non-uniform FFT mode against the same ensemble whose
// every spectrum is summed directly in double precision (the same random
// draws in both): the data spectrum, the surrogates' mean, the correction
// and every Monte-Carlo level within 10 tol, or the single-precision
// rounding the stored values carry where that is larger; and a peak just
// above its 95 % level keeps its verdict between the exact path and the mode.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <memory>
#include <vector>

#include "ensemble/methods.h"
#include "ensemble/ensembleaxis.h"
#include "significance/mcsort.h"
#include "support/directspectrum.h"
#include "support/synthetic.h"

namespace vespra {
namespace {

using test::EnsembleAxis;
using test::EnsembleOutcome;

// Every spectrum from the direct double-precision sums, rounded once.
class DirectSource final : public SpectrumSource {
 public:
  DirectSource(std::span<const float> t, const SpecSettings& settings, const FreqGrid& grid)
      : t_(t), settings_(settings), grid_(grid) {}
  std::size_t batch(std::size_t, bool) const override { return 7; }
  void take(std::span<const std::span<const float>> xs, std::span<float> freq,
            std::span<const StridedView> out) override {
    fill_freq(freq.first(static_cast<std::size_t>(grid_.nfreq)), grid_.df);
    for (std::size_t b = 0; b < xs.size(); ++b) {
      const std::vector<double> p = test::direct_spectrum(t_, xs[b], settings_, grid_);
      for (std::size_t k = 0; k < p.size(); ++k) out[b][k] = static_cast<float>(p[k]);
    }
  }

 private:
  std::span<const float> t_;
  SpecSettings settings_;
  FreqGrid grid_;
};

struct Levels {
  std::vector<float> ci80, ci90, ci95, ci99;
};
Levels levels(EnsembleOutcome& o, std::int32_t nsim) {
  const std::size_t nout = o.s.freq.size();
  Levels l{std::vector<float>(nout), std::vector<float>(nout), std::vector<float>(nout), std::vector<float>(nout)};
  mc_percentiles(o.grr, nsim, o.s.corrfac, l.ci80, l.ci90, l.ci95, l.ci99);
  return l;
}

FreqGrid grid_of(const EnsembleAxis& ax) {
  const auto& t = ax.series().t;
  const SpecSettings& s = ax.settings();
  return freqgrid(ax.series().n(), t.front(), t.back(), s.n50, s.ofac, s.hifac);
}

// The ensemble of `ax` in the mode and through the direct sums.
std::pair<EnsembleOutcome, EnsembleOutcome> both(EnsembleAxis& ax, float tol, std::int32_t nsim, float tau) {
  const FreqGrid g = grid_of(ax);
  const auto mode = make_nufft_source(ax.series().t, ax.settings(), g, tol, ax.diag(), ax.pool());
  DirectSource direct(ax.series().t, ax.settings(), g);
  return {ax.run_on(*mode, true, nsim, tau, 77, true), ax.run_on(direct, true, nsim, tau, 77, true)};
}

// The largest relative difference where the reference exceeds 1e-6 of its
// largest value.
double worst(const std::vector<float>& got, const std::vector<float>& want) {
  const float top = *std::max_element(want.begin(), want.end());
  double w = 0.0;
  for (std::size_t k = 0; k < want.size(); ++k)
    if (want[k] > 1e-6f * top)
      w = std::max(w, std::fabs(static_cast<double>(got[k]) - want[k]) / static_cast<double>(want[k]));
  return w;
}

struct Fixture {
  std::int32_t n50, iwin;
};

TEST(NufftEnsemble, SpectraAndLevelsWithinTolOfDirectSums) {
  // Every window at the advised tolerance; a coarse one, where 10 tol
  // bounds the error rather than the rounding, on two.
  const struct {
    float tol;
    Fixture f;
  } cases[] = {{1e-9f, {1, 0}}, {1e-9f, {3, 1}}, {1e-9f, {3, 2}}, {1e-9f, {2, 3}}, {1e-9f, {3, 4}},
               {1e-5f, {1, 0}}, {1e-5f, {3, 2}}};
  for (const auto& [tol, f] : cases) {
    {
      SCOPED_TRACE("tol " + std::to_string(tol) + ", n50 " + std::to_string(f.n50) + ", iwin " +
                   std::to_string(f.iwin));
      EnsembleAxis ax(test::to_series(test::uneven_ar1(1000, 3.0, 606)), f.n50, f.iwin, 4.0f, 3);
      constexpr std::int32_t nsim = 12;
      auto [mode, direct] = both(ax, tol, nsim, 3.0f);
      // One rounding to single precision of each: the data spectrum differs
      // by the transform's error and the two roundings (one unit in the last
      // place); the ensemble's columns pass through a few single-precision
      // products and sums more.
      const double ulp = 1.2e-7;
      EXPECT_LE(worst(mode.s.gxx, direct.s.gxx), std::max(10.0 * tol, ulp));
      for (const auto& [got, want] : {std::pair{&mode.s.gred_avg, &direct.s.gred_avg},
                                      {&mode.s.corrfac, &direct.s.corrfac}, {&mode.s.gxx_corr, &direct.s.gxx_corr}})
        EXPECT_LE(worst(*got, *want), std::max(10.0 * tol, 8 * ulp));
      const Levels lm = levels(mode, nsim), ld = levels(direct, nsim);
      for (const auto& [got, want] :
           {std::pair{&lm.ci80, &ld.ci80}, {&lm.ci90, &ld.ci90}, {&lm.ci95, &ld.ci95}, {&lm.ci99, &ld.ci99}})
        EXPECT_LE(worst(*got, *want), std::max(10.0 * tol, 8 * ulp));
    }
  }
}

// A sinusoid whose peak stands a little above its 95 % Monte-Carlo level:
// the exact path (single-precision phases) and the mode take the same
// surrogates and give the same verdict there, and differ elsewhere only
// where the data lie within the exact path's own rounding of the level.
TEST(NufftEnsemble, APeakJustAboveItsLevelKeepsItsVerdict) {
  test::UnevenSeries u = test::uneven_ar1(1000, 2.0, 313);
  const double f0 = 0.1;
  for (std::size_t j = 0; j < u.t.size(); ++j) u.x[j] += 0.195 * std::sin(2.0 * M_PI * f0 * u.t[j]);
  EnsembleAxis ax(test::to_series(u), 3, 2, 4.0f, 3);
  constexpr std::int32_t nsim = 200;
  const FreqGrid g = grid_of(ax);
  const auto mode = make_nufft_source(ax.series().t, ax.settings(), g, 1e-9f, ax.diag(), ax.pool());
  EnsembleOutcome m = ax.run_on(*mode, true, nsim, 2.0f, 91, true);
  EnsembleOutcome e = ax.run(true, nsim, 2.0f, 91, planned_method(), true);
  const Levels lm = levels(m, nsim), le = levels(e, nsim);

  std::size_t peak = 1;
  for (std::size_t k = 1; k < e.s.freq.size(); ++k)
    if (std::fabs(e.s.freq[k] - f0) < std::fabs(e.s.freq[peak] - f0)) peak = k;
  const std::size_t lo = peak - 3, hi = peak + 3;
  std::size_t top = lo;
  for (std::size_t k = lo; k <= hi; ++k)
    if (e.s.gxx_corr[k] / le.ci95[k] > e.s.gxx_corr[top] / le.ci95[top]) top = k;
  // The fixture: above the level, by less than a tenth.
  const double ratio = e.s.gxx_corr[top] / le.ci95[top];
  ASSERT_GT(ratio, 1.0);
  ASSERT_LT(ratio, 1.1);
  EXPECT_GT(m.s.gxx_corr[top], lm.ci95[top]);

  std::size_t above = 0, differ = 0;
  for (std::size_t k = 1; k < e.s.freq.size(); ++k) {
    const bool ve = e.s.gxx_corr[k] > le.ci95[k], vm = m.s.gxx_corr[k] > lm.ci95[k];
    above += ve ? 1 : 0;
    if (ve == vm) continue;
    ++differ;
    EXPECT_LT(std::fabs(e.s.gxx_corr[k] / le.ci95[k] - 1.0), 1e-3) << "frequency " << e.s.freq[k];
  }
  EXPECT_GT(above, 0u);
  EXPECT_LE(differ, 2u);
}

}  // namespace
}  // namespace vespra
