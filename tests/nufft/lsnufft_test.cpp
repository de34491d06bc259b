// SPDX-License-Identifier: MIT
// The segment spectrum with non-uniform FFTs: against the Lomb-Scargle
// periodogram summed directly in double precision, for every window, one and
// three segments and a range of tolerances; the same bits at every thread
// count and batch; the exact path's spectrum within its own rounding.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <span>
#include <vector>

#include "nufft/lsnufft.h"
#include "spectrum/detrend.h"
#include "spectrum/freqgrid.h"
#include "spectrum/specfixture.h"
#include "spectrum/specplan.h"
#include "spectrum/windows.h"
#include "support/expectstop.h"
#include "support/directspectrum.h"
#include "support/periodogram.h"
#include "support/testsupport.h"

namespace vespra {
namespace {

// An uneven record: noise, a sinusoid and a trend.
struct Record {
  std::vector<float> t, x;
};
Record record(std::size_t n, std::uint64_t seed) {
  Record r{test::uneventimes(n, seed, 1000.0f, 1.0f, 0.8), test::gaussnoise(n, seed + 1)};
  for (std::size_t j = 0; j < n; ++j)
    r.x[j] += 3.0f * std::sin(0.9f * r.t[j]) + 0.01f * r.t[j];
  return r;
}

std::vector<double> direct(const Record& r, const SpecSettings& s, const FreqGrid& g) {
  return test::direct_spectrum(r.t, r.x, s, g);
}

class AgainstDirectSums : public ::testing::TestWithParam<double> {};

// Below about 1e-11 the transform's own double-precision rounding, divided
// by the kernel's small transform near the band's edge, sets the error of
// the deepest troughs that are checked (a millionth of the peak).
constexpr double kDoubleFloor = 2e-11;

TEST_P(AgainstDirectSums, EveryWindowOneAndThreeSegments) {
  const double tol = GetParam();
  const double bound = std::max(10.0 * tol, kDoubleFloor);
  const Record r = record(1000, 41);
  ThreadPool pool(2);
  const Storage storage;
  for (std::int32_t n50 : {1, 3})
    for (const WindowFacts& win : kWindows) {
      const SpecSettings s{4.0f, 1.0f, n50, win.iwin};
      NufftSpectrumPlan plan(r.t, s, spectrum_nufft_options(tol), pool, storage);
      const std::size_t nf = plan.nfreq();
      ASSERT_GT(nf, 100u);
      std::vector<double> got(nf);
      const std::span<const float> xs[1] = {r.x};
      const std::span<double> outs[1] = {got};
      plan.spectra(xs, outs);
      std::vector<float> gotf(nf + 3, -1.0f), freq(nf);
      plan.spectrum(r.x, freq, StridedView{gotf.data(), gotf.size(), 1});

      const std::vector<double> want = direct(r, s, plan.grid());
      const double top = *std::max_element(want.begin(), want.end());
      std::size_t checked = 0;
      for (std::size_t k = 0; k < nf; ++k) {
        if (want[k] <= 1e-6 * top) continue;
        ++checked;
        const double rel = std::fabs(got[k] - want[k]) / want[k];
        ASSERT_LE(rel, bound) << "n50 " << n50 << " " << win.name << " index " << k;
        // Stored in single precision: its rounding on top.
        ASSERT_LE(std::fabs(gotf[k] - want[k]) / want[k], bound + 0x1p-23) << k;
      }
      EXPECT_GT(checked, nf / 2);
      EXPECT_EQ(gotf[nf], 0.0f);
      EXPECT_EQ(gotf[nf + 2], 0.0f);
      EXPECT_EQ(freq[1], plan.grid().df);
    }
}

INSTANTIATE_TEST_SUITE_P(Tolerances, AgainstDirectSums, ::testing::Values(1e-6, 1e-9, 1e-12));

TEST(NufftSpectrum, SameBitsAtEveryThreadCountAndBatch) {
  const Record r = record(2000, 7);
  std::vector<std::vector<float>> series;
  for (std::uint64_t b = 0; b < 7; ++b) {
    std::vector<float> x = test::gaussnoise(r.t.size(), 100 + b);
    series.push_back(x);
  }
  const SpecSettings s{4.0f, 1.0f, 3, 2};
  const Storage storage;
  std::vector<std::vector<float>> first;
  for (unsigned threads : {1u, 3u, 8u}) {
    ThreadPool pool(threads);
    NufftSpectrumPlan plan(r.t, s, spectrum_nufft_options(1e-9), pool, storage);
    const std::size_t nf = plan.nfreq();
    std::vector<std::vector<float>> out(series.size(), std::vector<float>(nf));
    std::vector<std::span<const float>> xs(series.begin(), series.end());
    std::vector<StridedView> views;
    for (auto& o : out) views.push_back(StridedView{o.data(), nf, 1});
    std::vector<float> freq(nf);
    plan.spectra(xs, freq, views);
    if (first.empty()) {
      first = out;
      // A batch gives each series what it gets alone.
      std::vector<float> alone(nf);
      plan.spectrum(series[4], freq, StridedView{alone.data(), nf, 1});
      EXPECT_TRUE(test::samebits(alone, out[4]));
    } else {
      for (std::size_t b = 0; b < series.size(); ++b) EXPECT_TRUE(test::samebits(first[b], out[b])) << threads;
    }
  }
}

// The exact path computes the phases in single precision: the two agree to
// its rounding, relative to the largest power.
TEST(NufftSpectrum, MatchesTheExactPathToItsRounding) {
  const Record r = record(1500, 3);
  const SpecSettings s{2.0f, 1.0f, 3, 1};
  ThreadPool pool(2);
  const Storage storage;
  SpectrumPlan exact(r.t, s, pool, storage);
  NufftSpectrumPlan fast(r.t, s, spectrum_nufft_options(1e-9), pool, storage);
  ASSERT_EQ(exact.nfreq(), fast.nfreq());
  const std::size_t nf = exact.nfreq();
  std::vector<float> a(nf), b(nf), fa(nf), fb(nf);
  exact.spectrum(r.x, fa, StridedView{a.data(), nf, 1});
  fast.spectrum(r.x, fb, StridedView{b.data(), nf, 1});
  EXPECT_TRUE(test::samebits(fa, fb));
  const float top = *std::max_element(a.begin(), a.end());
  for (std::size_t k = 0; k < nf; ++k) ASSERT_NEAR(a[k], b[k], 2e-4f * top) << k;
}

// Even times at the highest frequency (half a cycle per step): the shifted
// sines all nearly vanish, so the sine term is left out, as the exact path
// does, and the value is the cosine term of the periodogram alone.
TEST(NufftSpectrum, VanishingSinesLeaveTheCosineTerm) {
  const std::size_t n = 16;
  std::vector<float> t(n), x = test::gaussnoise(n, 11);
  for (std::size_t j = 0; j < n; ++j) t[j] = static_cast<float>(j);
  ThreadPool pool(1);
  const Storage storage;
  const SpecSettings s{1.0f, 1.0f, 1, 0};
  NufftSpectrumPlan plan(t, s, spectrum_nufft_options(1e-9), pool, storage);
  const std::size_t nf = plan.nfreq();
  ASSERT_EQ(nf, 9u);
  std::vector<double> got(nf);
  const std::span<const float> xs[1] = {x};
  const std::span<double> outs[1] = {got};
  plan.spectra(xs, outs);

  std::vector<float> y = x;
  detrend(t, y);
  const double w = 8.0 * static_cast<double>(plan.grid().wstep);
  double s2 = 0.0, c2 = 0.0;
  for (float tj : t) s2 += std::sin(2.0 * w * tj), c2 += std::cos(2.0 * w * tj);
  const double half = 0.5 * std::atan2(s2, c2);
  double cx = 0.0, cc = 0.0;
  for (std::size_t j = 0; j < n; ++j) {
    const double c = std::cos(w * t[j] - half);
    cx += y[j] * c;
    cc += c * c;
  }
  const double q = static_cast<double>(power_scale(plan.grid(), 1, 1.0f));
  EXPECT_NEAR(got[8], q * cx * cx / (2.0 * cc), 1e-8 * q * cx * cx / (2.0 * cc));
}

TEST(NufftSpectrum, ShortGridsAndBadTolerance) {
  const Record r = record(40, 5);
  ThreadPool pool(1);
  const Storage storage;
  // hifac small enough that only frequency zero is on the grid.
  const SpecSettings s{0.5f, 0.01f, 1, 0};
  NufftSpectrumPlan plan(r.t, s, spectrum_nufft_options(1e-6), pool, storage);
  ASSERT_EQ(plan.nfreq(), 1u);
  std::vector<float> g(3, -1.0f), freq(1);
  plan.spectrum(r.x, freq, StridedView{g.data(), g.size(), 1});
  EXPECT_GE(g[0], 0.0f);
  EXPECT_EQ(g[1], 0.0f);
  EXPECT_THROW(NufftSpectrumPlan(r.t, SpecSettings{4.0f, 1.0f, 1, 0}, spectrum_nufft_options(0.0), pool, storage),
               std::invalid_argument);
}

// The plan's arrays go through the storage limit: a plan that cannot have
// them stops the run.
TEST(NufftSpectrum, FailedCreationStops) {
  const Record r = record(400, 9);
  ThreadPool pool(1);
  Storage tight;
  tight.limit = 64;
  test::expectstop(
      [&] { NufftSpectrumPlan(r.t, SpecSettings{4.0f, 1.0f, 1, 0}, spectrum_nufft_options(1e-6), pool, tight); });
}

}  // namespace
}  // namespace vespra
