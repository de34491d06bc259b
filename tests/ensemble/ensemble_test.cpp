// SPDX-License-Identifier: MIT
// The Monte-Carlo ensemble called directly on the tables of a small uneven
// series: progress lines, the two storage paths, the theoretical spectrum and
// the single-surrogate levels, each against a plain double-precision
// reference where one exists.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "ensemble/ensembleaxis.h"
#include "driver/programrun.h"
#include "significance/mcsort.h"
#include "support/testsupport.h"

using namespace vespra;
using namespace vespra::test;

namespace {

// The data spectrum of n uneven red-noise points; every run() draws a fresh
// ensemble on it as the analysis does.
EnsembleAxis data_axis(int n, std::int32_t n50, std::int32_t iwin, float ofac) {
  return EnsembleAxis(to_series(uneven_ar1(static_cast<std::size_t>(n), 3.0, 2024)), n50, iwin, ofac);
}

double variance(const std::vector<float>& freq, const float* g, std::size_t stride) {
  double sum = 0.0;
  for (std::size_t k = 0; k < freq.size(); ++k) sum += g[k * stride];
  return static_cast<double>(freq[1]) * sum;
}

// Theoretical AR(1) spectrum in double precision, scaled to variance varx:
// the Fourier series of the autocorrelation rho^|k| of an evenly sampled
// AR(1) process, 1 + 2 sum_k rho^k cos(k w), with w = pi at the Nyquist
// frequency, summed until the terms are below 1e-17.
std::vector<double> ar1reference(const std::vector<float>& freq, double rho, double varx) {
  const double pi = 3.14159265358979323846;
  const double fnyq = freq.back();
  std::vector<double> g(freq.size());
  double sum = 0.0;
  for (std::size_t k = 0; k < freq.size(); ++k) {
    const double w = pi * freq[k] / fnyq;
    double s = 1.0, rk = rho;
    for (int lag = 1; std::fabs(rk) > 1e-17; ++lag, rk *= rho) s += 2.0 * rk * std::cos(lag * w);
    g[k] = s;
    sum += g[k];
  }
  for (double& v : g) v *= varx / (static_cast<double>(freq[1]) * sum);
  return g;
}

}  // namespace

TEST(Ensemble, ProgressLinesAtTheFirstSurrogateAndEveryFiftieth) {
  EnsembleAxis su = data_axis(60, 1, 0, 1.0f);
  const struct {
    std::int32_t nsim;
    const char* lines;
  } cases[] = {
      {1, " ISim = 1\n"},
      {50, " ISim = 1\n ISim = 50\n"},
      {120, " ISim = 1\n ISim = 50\n ISim = 100\n"},
  };
  for (const auto& c : cases) {
    for (bool mctest : {false, true}) {
      EXPECT_EQ(su.run(mctest, c.nsim, 3.0f, 77).console, c.lines) << "nsim " << c.nsim << " mctest " << mctest;
    }
  }
}

TEST(Ensemble, StoredAndWorkRowPathsAgreeAndMatchAReference) {
  EnsembleAxis su = data_axis(150, 3, 2, 2.0f);
  const std::int32_t nsim = 40;
  const float tau = 4.0f;
  const EnsembleOutcome kept = su.run(true, nsim, tau, 12345);
  const EnsembleOutcome work = su.run(false, nsim, tau, 12345);
  EXPECT_EQ(kept.res.idum, -12345);
  EXPECT_EQ(work.res.idum, -12345);
  EXPECT_EQ(kept.res.rho, work.res.rho);

  const std::size_t nout = su.nout();
  for (std::size_t k = 0; k < nout; ++k) {
    EXPECT_LT(relerr(work.s.gred_avg[k], kept.s.gred_avg[k]), 1e-5) << k;
    EXPECT_LT(relerr(work.s.corrfac[k], kept.s.corrfac[k]), 1e-5) << k;
    EXPECT_LT(relerr(work.s.gxx_corr[k], kept.s.gxx_corr[k]), 1e-5) << k;
  }

  // Every stored row is one surrogate scaled to the data variance; their
  // mean, rescaled, is the average spectrum.
  std::vector<double> mean(nout, 0.0);
  for (std::int32_t r = 0; r < nsim; ++r) {
    const float* row = kept.grr.data() + r;
    EXPECT_LT(relerr(variance(su.freq(), row, static_cast<std::size_t>(nsim)), su.varx()), 1e-5) << "row " << r;
    for (std::size_t k = 0; k < nout; ++k) mean[k] += row[k * static_cast<std::size_t>(nsim)];
  }
  double msum = 0.0;
  for (double v : mean) msum += v;
  const double scale = su.varx() / (static_cast<double>(su.freq()[1]) * msum);
  for (std::size_t k = 0; k < nout; ++k) EXPECT_LT(relerr(kept.s.gred_avg[k], scale * mean[k]), 1e-5) << k;

  // The theoretical spectrum and the correction that follows from it.
  const double rho = std::exp(-static_cast<double>(su.avgdt()) / tau);
  EXPECT_LT(relerr(kept.res.rho, rho), 1e-6);
  const std::vector<double> gth = ar1reference(su.freq(), rho, su.varx());
  for (std::size_t k = 0; k < nout; ++k) {
    EXPECT_LT(relerr(kept.s.gred_th[k], gth[k]), 1e-5) << k;
    EXPECT_LT(relerr(kept.s.corrfac[k], kept.s.gred_avg[k] / gth[k]), 1e-5) << k;
    EXPECT_LT(relerr(kept.s.gxx_corr[k], kept.s.gxx[k] * gth[k] / kept.s.gred_avg[k]), 1e-5) << k;
  }

  // A different seed draws a different ensemble.
  const EnsembleOutcome other = su.run(true, nsim, tau, 54321);
  double maxdiff = 0.0;
  for (std::size_t k = 0; k < nout; ++k) maxdiff = std::max(maxdiff, relerr(other.s.gred_avg[k], kept.s.gred_avg[k]));
  EXPECT_GT(maxdiff, 1e-3);
}

TEST(Ensemble, ModelAutocorrelationFollowsTau) {
  EnsembleAxis su = data_axis(80, 1, 0, 1.0f);
  const float flat = su.varx() / static_cast<float>(static_cast<double>(su.freq()[1]) * static_cast<double>(su.nout()));
  // tau = 0 (forced, or from rhopre = 0) is white noise: rho = 0, flat model.
  const EnsembleOutcome white = su.run(false, 3, 0.0f, 99);
  EXPECT_EQ(white.res.rho, 0.0f);
  for (std::size_t k = 0; k < su.nout(); ++k) EXPECT_LT(relerr(white.s.gred_th[k], flat), 1e-6) << k;
  // A prescribed lag-1 autocorrelation comes back as rho.
  for (float rhopre : {0.1f, 0.6f, 0.95f}) {
    const float tau = -su.avgdt() / std::log(rhopre);
    const EnsembleOutcome o = su.run(false, 3, tau, 99);
    EXPECT_LT(relerr(o.res.rho, rhopre), 1e-6) << rhopre;
    const std::vector<double> gth = ar1reference(su.freq(), rhopre, su.varx());
    for (std::size_t k = 0; k < su.nout(); ++k) EXPECT_LT(relerr(o.s.gred_th[k], gth[k]), 2e-5) << rhopre << " " << k;
  }
}

TEST(Ensemble, SingleSurrogateLevelsAreItsScaledValueOverCorr) {
  EnsembleAxis su = data_axis(120, 2, 1, 1.0f);
  EnsembleOutcome o = su.run(true, 1, 2.5f, 4321);
  const std::size_t nout = su.nout();
  const std::vector<float> scaled = o.grr;  // one row: the scaled surrogate
  std::vector<float> ci80(nout), ci90(nout), ci95(nout), ci99(nout);
  mc_percentiles(o.grr, 1, o.s.corrfac, ci80, ci90, ci95, ci99);
  for (std::size_t k = 0; k < nout; ++k) {
    // The average of one spectrum is that spectrum, rescaled by a factor of
    // one up to rounding; so every level is the model spectrum.
    EXPECT_LT(relerr(o.s.gred_avg[k], scaled[k]), 1e-5) << k;
    EXPECT_EQ(ci80[k], scaled[k] / o.s.corrfac[k]) << k;
    EXPECT_EQ(ci90[k], ci80[k]) << k;
    EXPECT_EQ(ci95[k], ci80[k]) << k;
    EXPECT_EQ(ci99[k], ci80[k]) << k;
    EXPECT_LT(relerr(ci80[k], o.s.gred_th[k]), 1e-5) << k;
  }
}

TEST(Ensemble, ALongPassReportsItsProgressAsItGoes) {
  // One pass of 300 surrogates over many tasks: every surrogate is reported
  // once and in order, the first before the pass and others while it runs.
  EnsembleAxis ax = data_axis(2000, 1, 0, 4.0f);
  struct Watched final : SpectrumSource {
    SpectrumSource& inner;
    bool inpass = false;
    explicit Watched(SpectrumSource& b) : inner(b) {}
    std::size_t batch(std::size_t nsim, bool kept) const override { return inner.batch(nsim, kept); }
    void take(std::span<const std::span<const float>> xs, std::span<float> freq,
              std::span<const StridedView> out) override {
      inpass = true;
      inner.take(xs, freq, out);
      inpass = false;
    }
    double done() const override { return inner.done(); }
  };
  const std::int32_t nsim = 300;
  for (unsigned threads : {1u, 3u}) {
    SCOPED_TRACE(threads);
    ThreadPool pool(threads);
    std::vector<float> freq(ax.nout()), gxx(ax.nout()), red(ax.series().t.size());
    for (auto* v : {&freq, &gxx}) v->assign(ax.nout(), 0.0f);
    const FreqGrid grid = freqgrid(ax.series().n(), ax.series().t.front(), ax.series().t.back(), 1, 4.0f, 1.0f);
    const auto plan = planned_method().make(ax.series().t, ax.settings(), grid, ax.diag(), pool);
    Watched watched(*plan);
    FrequencyArrays s;
    for (auto* v : {&s.freq, &s.gxx, &s.gxx_corr, &s.gred_sum, &s.gred_avg, &s.gred_th, &s.corrfac}) v->assign(ax.nout(), 0.0f);
    s.gxx = ax.gxx();
    SurrogateMatrix grr(ax.diag().storage, nsim, ax.nout());
    std::vector<std::int32_t> order;
    std::vector<bool> during;
    EnsembleHooks hooks(ax.diag());
    hooks.pool = &pool;
    hooks.progress = [&](std::int32_t isim, std::int32_t total) {
      EXPECT_EQ(total, nsim);
      order.push_back(isim);
      during.push_back(watched.inpass);
    };
    Ensemble(EnsembleInputs{ax.series().t, nsim, true, 99, 3.0f, ax.avgdt()}, hooks).run(watched, ax.varx(), red, grr, s);
    std::vector<std::int32_t> want(nsim);
    for (std::int32_t i = 0; i < nsim; ++i) want[static_cast<std::size_t>(i)] = i + 1;
    EXPECT_EQ(order, want);
    ASSERT_FALSE(during.empty());
    EXPECT_FALSE(during.front());
    EXPECT_GT(std::count(during.begin(), during.end(), true), 10);
  }
}

TEST(Ensemble, ModelSpectrumAndCorrectionOnTheirOwn) {
  // The model on a bare grid of 0 .. 0.5 in steps of 0.01, scaled to
  // variance 2: the AR(1) spectrum of the autocorrelation rho^|k|.
  std::vector<float> freq(51);
  for (std::size_t k = 0; k < freq.size(); ++k) freq[k] = 0.01f * static_cast<float>(k);
  for (float rho : {0.0f, 0.3f, 0.9f}) {
    SCOPED_TRACE(rho);
    std::vector<float> gth(freq.size(), -1.0f);
    ar1_spectrum(rho, freq, 2.0f, gth);
    const std::vector<double> want = ar1reference(freq, rho, 2.0);
    for (std::size_t k = 0; k < freq.size(); ++k) EXPECT_LT(relerr(gth[k], want[k]), 2e-5) << k;
    EXPECT_LT(std::fabs(variance(freq, gth.data(), 1) - 2.0), 1e-5);
  }
  // The correction divides by gred_avg / gred_th, and a frequency without
  // surrogate power (factor 0) is corrected to 0, not to infinity or NaN.
  const std::vector<float> gxx = {4.0f, 3.0f, 1.0f, 5.0f}, avg = {0.0f, 2.0f, 0.5f, 1.0f}, th = {1.0f, 1.0f, 1.0f, 4.0f};
  std::vector<float> corrfac(4, -1.0f), corrected(4, -1.0f);
  bias_correction(gxx, avg, th, corrfac, corrected);
  EXPECT_EQ(corrfac, (std::vector<float>{0.0f, 2.0f, 0.5f, 0.25f}));
  EXPECT_EQ(corrected, (std::vector<float>{0.0f, 1.5f, 2.0f, 20.0f}));
}
