// SPDX-License-Identifier: MIT
// The spectrum plan: its spectra are the same bits on every kernel path,
// thread count and batch size, and near the periodogram's definition; its tables are those of the reference path within
// rounding; it writes only its own views.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <new>
#include <span>
#include <string>
#include <vector>

#include "spectrum/detrend.h"
#include "spectrum/freqgrid.h"
#include "spectrum/segspec.h"
#include "spectrum/specfixture.h"
#include "spectrum/specplan.h"
#include "support/expectstop.h"
#include "support/periodogram.h"
#include "support/testsupport.h"

namespace vespra {
namespace {

using test::samebits;

// The plan's tables, whole: row (i, k) of the cosines, then of the sines.
struct WholeTables {
  std::size_t np = 0, nf = 0;
  std::vector<float> c, s;
  explicit WholeTables(const SpectrumPlan& plan, std::int32_t n50)
      : np(static_cast<std::size_t>(plan.grid().npseg)), nf(plan.nfreq()) {
    c.assign(static_cast<std::size_t>(n50) * nf * np, 0.0f);
    s = c;
    for (std::int32_t i = 1; i <= n50; ++i)
      for (std::int32_t k = 2; k <= static_cast<std::int32_t>(nf); ++k)
        plan.table_rows(i, k, std::span<float>(c).subspan(at(i, k), np), std::span<float>(s).subspan(at(i, k), np));
  }
  std::size_t at(std::int32_t i, std::int32_t k) const {
    return (static_cast<std::size_t>(i - 1) * nf + static_cast<std::size_t>(k - 1)) * np;
  }
  float tcos(std::int32_t i, std::int32_t k, std::size_t j) const { return c[at(i, k) + j - 1]; }
  float tsin(std::int32_t i, std::int32_t k, std::size_t j) const { return s[at(i, k) + j - 1]; }
};

// The spectrum of x from its definition, with the plan's weights.
std::vector<double> textbook(const SpectrumPlan& plan, std::span<const float> t, std::span<const float> x,
                             const SpecSettings& s) {
  return test::segment_periodogram(
      t, x, plan.grid(), s.n50, s.ofac, [&](std::int32_t i) { return plan.weights(i); },
      [&](std::int32_t i, std::int32_t k) { return plan.sums(i, k).ss > 1.0e-4f; });
}

// Near the definition: within single-precision rounding of the largest power.
void expect_near_textbook(std::span<const float> got, const std::vector<double>& want) {
  double top = 0.0;
  for (const double v : want)
    if (!std::isnan(v)) top = std::max(top, v);
  for (std::size_t k = 0; k < want.size(); ++k) {
    if (!std::isnan(want[k])) {
      EXPECT_NEAR(got[k], want[k], 2e-4 * top + 1e-3 * want[k]) << "frequency " << k + 1;
    }
  }
}

// Each series alone, on the portable path and one thread: the spectra every
// other path, thread count and batch size must give bit for bit.
std::vector<std::vector<float>> alone(std::span<const float> t, const std::vector<std::vector<float>>& xs,
                                      const SpecSettings& s) {
  ThreadPool one(1);
  const Storage storage;  // outlives the plan, which keeps it
  SpectrumPlan plan(t, s, one, storage, kernel_paths().front());
  std::vector<std::vector<float>> out;
  std::vector<float> freq(plan.nfreq());
  for (const auto& x : xs) {
    out.emplace_back(plan.nfreq());
    plan.spectrum(x, freq, StridedView{out.back().data(), out.back().size(), 1});
  }
  return out;
}

std::vector<std::vector<float>> manyseries(std::size_t n, std::size_t nb, std::uint32_t seed) {
  std::vector<std::vector<float>> xs;
  for (std::size_t b = 0; b < nb; ++b) xs.push_back(test::gaussnoise(n, seed + static_cast<std::uint32_t>(b), 1.0 + b));
  for (std::size_t j = 1; j < n && nb > 0; ++j) xs[0][j] += xs[0][j - 1];  // one strongly red series
  return xs;
}

const Storage kStorage;

struct Shape {
  const char* what;
  std::size_t n;
  SpecSettings s;
};

const Shape kShapes[] = {
    {"one long segment, not a whole number of point blocks", 601, {2.0f, 1.0f, 1, 0}},
    {"three Hanning segments", 300, {4.0f, 1.0f, 3, 2}},
    {"one frequency above zero", 30, {1.0f, 0.2f, 2, 1}},
    {"frequency zero only", 30, {1.0f, 0.05f, 2, 3}},
    {"many short Blackman-Harris segments", 200, {3.0f, 2.0f, 9, 4}},
};

TEST(SpectrumPlan, EveryPathThreadCountAndBatchGivesTheSameSpectraNearTheDefinition) {
  for (const Shape& sh : kShapes) {
    SCOPED_TRACE(sh.what);
    const std::vector<float> t = test::uneventimes(sh.n, 11, 5.0f);
    for (const KernelPath& path : kernel_paths()) {
      SCOPED_TRACE(path.name);
      const std::size_t c = path.cols;
      for (unsigned threads : {1u, 2u, 7u}) {
        SCOPED_TRACE(threads);
        ThreadPool pool(threads);
        SpectrumPlan plan(t, sh.s, pool, kStorage, path);
        const std::size_t nf = plan.nfreq();
        for (std::size_t nb : {std::size_t{1}, std::size_t{3}, c, c + 1, 3 * c + 2}) {
          SCOPED_TRACE(nb);
          const auto xs = manyseries(sh.n, nb, 50);
          const auto ref = alone(t, xs, sh.s);
          std::vector<std::vector<float>> out(nb, std::vector<float>(nf, -1.0f));
          std::vector<std::span<const float>> in(xs.begin(), xs.end());
          std::vector<StridedView> views;
          for (auto& o : out) views.push_back(StridedView{o.data(), o.size(), 1});
          std::vector<float> freq(nf);
          plan.spectra(in, freq, views);
          for (std::size_t b = 0; b < nb; ++b) {
            ASSERT_TRUE(samebits(out[b], ref[b])) << "series " << b;
            if (b < 2 && threads == 1 && &path == &kernel_paths().front()) expect_near_textbook(ref[b], textbook(plan, t, xs[b], sh.s));
          }
          if (nf > 1) {
            EXPECT_EQ(freq[1], plan.grid().df);
          }
        }
      }
    }
  }
}

// Even times reach the Nyquist frequency, where the shifted sines vanish and
// the sine term carries the mean, or nothing where they still correlate with
// time (far from the origin): those branches too give the same bits on every
// path, and the definition elsewhere.
TEST(SpectrumPlan, VanishingSinesGiveTheSameSpectraOnEveryPath) {
  const SpecSettings s{1.0f, 1.0f, 1, 0};
  bool timed = false;
  // From the origin the time-weighted sums vanish too; far from it they do not.
  for (float t0 : {0.0f, 1000.0f, 250000.0f}) {
    std::vector<float> t(64);
    for (std::size_t j = 0; j < t.size(); ++j) t[j] = t0 + static_cast<float>(j);
    const auto xs = manyseries(t.size(), 5, 70);
    for (const KernelPath& path : kernel_paths()) {
      SCOPED_TRACE(std::string(path.name) + " from " + std::to_string(t0));
      ThreadPool pool(2);
      SpectrumPlan plan(t, s, pool, kStorage, path);
      const std::size_t nf = plan.nfreq();
      const auto ref = alone(t, xs, s);
      std::vector<std::vector<float>> out(xs.size(), std::vector<float>(nf));
      std::vector<std::span<const float>> in(xs.begin(), xs.end());
      std::vector<StridedView> views;
      for (auto& o : out) views.push_back(StridedView{o.data(), o.size(), 1});
      std::vector<float> freq(nf);
      plan.spectra(in, freq, views);
      for (std::int32_t k = 2; k <= static_cast<std::int32_t>(nf); ++k) {
        const CellSums& cs = plan.sums(1, k);
        timed |= !(cs.ss > 1.0e-4f) && std::fabs(cs.tcs) > 1.0e-8f;
      }
      for (std::size_t b = 0; b < xs.size(); ++b) {
        ASSERT_TRUE(samebits(out[b], ref[b])) << "series " << b;
        // Far from the origin single-precision phases are rounded to about
        // 0.01: the definition is met only near it.
        if (t0 == 0.0f) expect_near_textbook(out[b], textbook(plan, t, xs[b], s));
      }
    }
  }
  EXPECT_TRUE(timed);
}

TEST(SpectrumPlan, TablesAreThoseOfTheReferencePathWithinRounding) {
  test::CapturedDiagnostics cd;
  const std::vector<float> t = test::uneventimes(240, 12, 100.0f, 0.5f);
  const std::vector<float> x = test::gaussnoise(240, 13);
  const SpecSettings s{4.0f, 1.0f, 3, 2};
  ThreadPool pool(3);
  SpectrumPlan plan(t, s, pool, kStorage);
  SpecTables ref;
  std::vector<float> freq(plan.nfreq()), gref(plan.nfreq()), gnew(plan.nfreq());
  segspec(cd.diag, ref, true, t, x, s.ofac, s.hifac, s.n50, s.iwin, freq, StridedView{gref.data(), gref.size(), 1});
  const std::int32_t nf = static_cast<std::int32_t>(plan.nfreq());
  const WholeTables tab(plan, s.n50);
  double worst = 0.0;
  for (std::int32_t i = 1; i <= s.n50; ++i) {
    EXPECT_TRUE(samebits(plan.weights(i), ref.weights(i)));
    for (std::int32_t k = 2; k <= nf; ++k) {
      for (std::size_t j = 1; j <= static_cast<std::size_t>(plan.grid().npseg); ++j) {
        worst = std::max(worst, std::fabs(static_cast<double>(tab.tcos(i, k, j)) - ref.cosrow(i, k)[j - 1]));
        worst = std::max(worst, std::fabs(static_cast<double>(tab.tsin(i, k, j)) - ref.sinrow(i, k)[j - 1]));
      }
    }
  }
  EXPECT_LT(worst, 2e-4);  // arguments up to about 800 rad: a few of their ulps
  plan.spectrum(x, freq, StridedView{gnew.data(), gnew.size(), 1});
  double maxrel = 0.0, peak = 0.0;
  for (float v : gref) peak = std::max(peak, static_cast<double>(v));
  for (std::size_t k = 0; k < gref.size(); ++k)
    maxrel = std::max(maxrel, std::fabs(static_cast<double>(gnew[k]) - gref[k]) / peak);
  EXPECT_LT(maxrel, 1e-4);
}

TEST(SpectrumPlan, TableValuesAreTheCosinesAndSinesOfTheirArguments) {
  const std::vector<float> t = test::uneventimes(150, 14, 3.0f, 2.0f);
  const SpecSettings s{2.0f, 1.0f, 2, 0};
  ThreadPool pool(2);
  SpectrumPlan plan(t, s, pool, kStorage);
  const FreqGrid& g = plan.grid();
  const WholeTables tab(plan, s.n50);
  for (std::int32_t i = 1; i <= s.n50; ++i) {
    const std::size_t s0 = static_cast<std::size_t>(segstart(i, g.npseg));
    for (std::int32_t k = 2; k <= g.nfreq; ++k)
      for (std::size_t j = 1; j <= static_cast<std::size_t>(g.npseg); ++j) {
        const float b = plan.omega(k) * t[s0 + j - 1] - plan.wtau(i, k);
        const float c = static_cast<float>(std::cos(static_cast<long double>(b)));
        const float sn = static_cast<float>(std::sin(static_cast<long double>(b)));
        ASSERT_LE(test::ulps(tab.tcos(i, k, j), c), 1);
        ASSERT_LE(test::ulps(tab.tsin(i, k, j), sn), 1);
      }
  }
}

TEST(SpectrumPlan, AngularFrequencyIsTwoPiTimesThePrintedFrequencyOnALongGrid) {
  // 40 points, ofac 100, hifac 20: 40001 frequencies. A sum of 40000
  // single-precision steps would be off by several grid steps at the top.
  test::CapturedDiagnostics cd;
  const std::vector<float> t = test::uneventimes(40, 15, 2.0f);
  const std::vector<float> x = test::gaussnoise(40, 16);
  const SpecSettings s{100.0f, 20.0f, 1, 0};
  ThreadPool pool(4);
  SpectrumPlan plan(t, s, pool, kStorage);
  const std::int32_t nf = static_cast<std::int32_t>(plan.nfreq());
  ASSERT_GE(nf, 40000);
  std::vector<float> freq(plan.nfreq()), g(plan.nfreq());
  plan.spectrum(x, freq, StridedView{g.data(), g.size(), 1});
  SpecTables ref;
  std::vector<float> freq2(plan.nfreq());
  segspec(cd.diag, ref, true, t, x, s.ofac, s.hifac, s.n50, s.iwin, freq2, StridedView{g.data(), g.size(), 1});
  ASSERT_TRUE(samebits(freq, freq2));

  const WholeTables tab(plan, s.n50);
  const double twopi = 2.0 * 3.14159265358979323846;
  double worstrel = 0.0, worstphase = 0.0;
  for (std::int32_t k = 2; k <= nf; ++k) {
    const double w = twopi * freq[static_cast<std::size_t>(k - 1)];
    const float wk = plan.omega(k);
    worstrel = std::max(worstrel, std::fabs(wk - w) / w);
    // The tables of both paths hold cos and sin of w t - wtau at that w;
    // their arguments are rounded to single precision, a few 1e-4 rad here.
    for (std::size_t j = 1; j <= t.size(); j += 13) {
      const double b = w * t[j - 1] - plan.wtau(1, k);
      worstphase = std::max(worstphase, std::fabs(tab.tcos(1, k, j) - std::cos(b)));
      worstphase = std::max(worstphase, std::fabs(tab.tsin(1, k, j) - std::sin(b)));
      const double bref = w * t[j - 1] - ref.wtau[ref.cell(1, k)];
      worstphase = std::max(worstphase, std::fabs(ref.cosrow(1, k)[j - 1] - std::cos(bref)));
      worstphase = std::max(worstphase, std::fabs(ref.sinrow(1, k)[j - 1] - std::sin(bref)));
    }
  }
  // The single-precision 2 pi, the step 2 pi df, its multiple and the
  // printed frequency each add one rounding of at most 2^-24.
  EXPECT_LE(worstrel, 4.0 * 0x1p-24);
  EXPECT_LT(worstphase, 2e-3);
}

TEST(SpectrumPlan, WritesOnlyItsOwnViews) {
  const std::vector<float> t = test::uneventimes(120, 41);
  const std::vector<float> x = test::gaussnoise(120, 42);
  ThreadPool pool(2);
  SpectrumPlan plan(t, {2.0f, 1.0f, 2, 3}, pool, kStorage);
  const std::size_t nf = plan.nfreq();
  std::vector<float> freq(nf + 4, -3.0f), ref(nf), longer(nf + 5, 7.0f);
  plan.spectrum(x, freq, StridedView{ref.data(), nf, 1});
  for (std::size_t k = nf; k < freq.size(); ++k) EXPECT_EQ(freq[k], -3.0f);
  plan.spectrum(x, freq, StridedView{longer.data(), longer.size(), 1});
  EXPECT_TRUE(samebits(std::span<const float>(longer).first(nf), ref));
  for (std::size_t k = nf; k < longer.size(); ++k) EXPECT_EQ(longer[k], 0.0f) << "index " << k + 1;
  // Rows 2 and 3 of a column-major matrix of 4 rows; the others stay untouched.
  std::vector<float> grr(4 * nf, -5.0f);
  const std::span<const float> xs[2] = {x, x};
  const StridedView views[2] = {{grr.data() + 1, nf, 4}, {grr.data() + 2, nf, 4}};
  plan.spectra(xs, freq, views);
  for (std::size_t k = 0; k < nf; ++k) {
    EXPECT_EQ(grr[4 * k], -5.0f);
    EXPECT_EQ(grr[4 * k + 1], ref[k]);
    EXPECT_EQ(grr[4 * k + 2], ref[k]);
    EXPECT_EQ(grr[4 * k + 3], -5.0f);
  }
}

TEST(SpectrumPlan, RefusedStorageEndsTheRunWithTheEstimate) {
  const std::vector<float> t = test::uneventimes(200, 43);
  const std::vector<float> x = test::gaussnoise(200, 44);
  ThreadPool pool(1);
  // The times at the plan's creation, then the packed values of a pass of 24
  // series (200 x 24 floats; the cell sums of 400 frequencies still fit).
  for (std::size_t limit : {std::size_t{100}, std::size_t{15000}}) {
    SCOPED_TRACE(limit);
    Storage st;
    st.ramsize = 12;
    st.ramunit = "MB";
    st.limit = limit;
    const RunStop stop = test::expectstop([&] {
      SpectrumPlan plan(t, {4.0f, 1.0f, 1, 0}, pool, st);
      std::vector<std::span<const float>> xs(24, x);
      std::vector<std::vector<float>> out(24, std::vector<float>(plan.nfreq()));
      std::vector<StridedView> views;
      for (auto& o : out) views.push_back(StridedView{o.data(), o.size(), 1});
      std::vector<float> freq(plan.nfreq());
      plan.spectra(xs, freq, views);
    });
    EXPECT_STREQ(stop.what(), "Error - Insufficient RAM; memory allocation failed! Setting requires 12 MB");
  }
}

}  // namespace
}  // namespace vespra
