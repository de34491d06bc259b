// SPDX-License-Identifier: MIT
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <numeric>
#include <span>
#include <stdexcept>
#include <vector>

#include "spectrum/detrend.h"
#include "spectrum/freqgrid.h"
#include "spectrum/lsfourier.h"
#include "spectrum/segspec.h"
#include "spectrum/specfixture.h"
#include "spectrum/windows.h"
#include "support/periodogram.h"
#include "support/testsupport.h"

namespace vespra {
namespace {

struct Settings {
  float ofac = 4.0f;
  float hifac = 1.0f;
  std::int32_t n50 = 3;
  std::int32_t iwin = 1;
};

std::int32_t gridsize(std::span<const float> t, const Settings& s) {
  return freqgrid(static_cast<std::int32_t>(t.size()), t.front(), t.back(), s.n50, s.ofac, s.hifac).nfreq;
}

// The spectrum of x as a vector of nfreq values.
std::vector<float> spectrum(const Diagnostics& diag, SpecTables& tables, bool newaxis, std::span<const float> t,
                            std::span<const float> x, const Settings& s, std::vector<float>* freqout = nullptr) {
  const std::size_t nf = static_cast<std::size_t>(gridsize(t, s));
  std::vector<float> freq(nf), gxx(nf, -1.0f);
  segspec(diag, tables, newaxis, t, x, s.ofac, s.hifac, s.n50, s.iwin, freq, StridedView{gxx.data(), nf, 1});
  if (freqout) *freqout = freq;
  return gxx;
}

// Largest difference between two spectra, relative to each value but never
// to less than a tenth of the mean level of the reference (deep troughs are
// limited by the rounding of the large values around them).
double maxrel(std::span<const float> a, std::span<const double> ref) {
  const double mean = std::accumulate(ref.begin(), ref.end(), 0.0) / static_cast<double>(ref.size());
  double worst = 0.0;
  for (std::size_t k = 0; k < ref.size(); ++k)
    worst = std::max(worst, std::fabs(a[k] - ref[k]) / std::max(ref[k], 0.1 * mean));
  return worst;
}

std::vector<double> todouble(std::span<const float> v) { return {v.begin(), v.end()}; }

// A realistic data set: N = 1000 uneven times, noise plus a sinusoid of
// amplitude amp at frequency f0.
struct Data {
  std::vector<float> t, x;
  float f0 = 0.1f;
  explicit Data(float amp = 2.0f, double spread = 0.7)
      : t(test::uneventimes(1000, 31, 0.0f, 1.0f, spread)), x(test::gaussnoise(1000, 32)) {
    for (std::size_t j = 0; j < t.size(); ++j) x[j] += amp * std::sin(6.2831853f * f0 * t[j]);
  }
};

// The spectrum of x from its definition in double precision, with the
// weights of the tables built for its times.
std::vector<double> textbook(const SpecTables& tb, std::span<const float> t, std::span<const float> x,
                             const Settings& s) {
  const FreqGrid g = freqgrid(static_cast<std::int32_t>(t.size()), t.front(), t.back(), s.n50, s.ofac, s.hifac);
  return test::segment_periodogram(
      t, x, g, s.n50, s.ofac, [&](std::int32_t i) { return tb.weights(i); },
      [&](std::int32_t i, std::int32_t k) { return tb.sums[tb.cell(i, k)].ss > 1.0e-4f; });
}

TEST(SegSpec, SurrogateOnReusedTablesIsNearTheDefinition) {
  struct Case {
    const char* what;
    std::size_t n;
    Settings s;
  };
  for (const Case c : {Case{"three Welch segments", 1000, Settings{}},
                       Case{"one long Blackman-Harris segment, above the mean Nyquist", 400, Settings{2.0f, 2.0f, 1, 4}},
                       Case{"nine short rectangular segments", 300, Settings{3.0f, 1.0f, 9, 0}}}) {
    SCOPED_TRACE(c.what);
    test::CapturedDiagnostics cc;
    const std::vector<float> t = test::uneventimes(c.n, 31, 0.0f, 1.0f, 0.7);
    SpecTables tb;
    spectrum(cc.diag, tb, true, t, test::gaussnoise(c.n, 32), c.s);
    // A surrogate on the built axis, the case the reuse is for.
    const std::vector<float> y = test::gaussnoise(c.n, 33);
    const std::vector<float> got = spectrum(cc.diag, tb, false, t, y, c.s);
    const std::vector<double> want = textbook(tb, t, y, c.s);
    // The tables' phases w t are single-precision numbers, each rounded by up
    // to half the spacing of floats at the largest phase; the powers, squares
    // of sums of their cosines and sines, move by about that spacing relative
    // to their typical level.
    const FreqGrid g = freqgrid(static_cast<std::int32_t>(c.n), t.front(), t.back(), c.s.n50, c.s.ofac, c.s.hifac);
    const float top = angular_frequency(g.nfreq, g.wstep) * t.back();
    const double spacing = std::nextafter(top, 2.0f * top) - top;
    EXPECT_LT(maxrel(got, want), 4.0 * spacing);
  }
}

TEST(SegSpec, ReusedTablesGiveTheSpectrumOfAFreshBuild) {
  test::CapturedDiagnostics cc;
  const Data d;
  const Settings s;
  SpecTables tb;
  const std::vector<float> first = spectrum(cc.diag, tb, true, d.t, d.x, s);
  EXPECT_EQ(spectrum(cc.diag, tb, false, d.t, d.x, s), first);
  // Another series on the same times: reuse equals a build of its own.
  const std::vector<float> y = test::gaussnoise(d.t.size(), 34);
  SpecTables fresh;
  EXPECT_EQ(spectrum(cc.diag, tb, false, d.t, y, s), spectrum(cc.diag, fresh, true, d.t, y, s));
}

TEST(SegSpec, WritesOnlyItsOwnView) {
  test::CapturedDiagnostics cc;
  const std::vector<float> t = test::uneventimes(120, 41);
  const std::vector<float> x = test::gaussnoise(120, 42);
  const Settings s{2.0f, 1.0f, 2, 3};
  SpecTables tb;
  const std::vector<float> ref = spectrum(cc.diag, tb, true, t, x, s);
  const std::size_t nf = ref.size();

  // A longer array comes back zero beyond the grid.
  std::vector<float> freq(nf + 4, -3.0f), longer(nf + 5, 7.0f);
  segspec(cc.diag, tb, false, t, x, s.ofac, s.hifac, s.n50, s.iwin, freq, StridedView{longer.data(), longer.size(), 1});
  EXPECT_EQ(std::vector<float>(longer.begin(), longer.begin() + nf), ref);
  for (std::size_t k = nf; k < longer.size(); ++k) EXPECT_EQ(longer[k], 0.0f) << "index " << k + 1;

  // Row 2 of a column-major matrix of 3 rows: the other rows stay untouched.
  std::vector<float> grr(3 * nf, -5.0f);
  segspec(cc.diag, tb, false, t, x, s.ofac, s.hifac, s.n50, s.iwin, freq, StridedView{grr.data() + 1, nf, 3});
  for (std::size_t k = 0; k < nf; ++k) {
    EXPECT_EQ(grr[3 * k], -5.0f);
    EXPECT_EQ(grr[3 * k + 1], ref[k]);
    EXPECT_EQ(grr[3 * k + 2], -5.0f);
  }
}

TEST(SegSpec, LinesAndScalingOfTheValues) {
  test::CapturedDiagnostics cc;
  const Data d;
  const Settings s;
  SpecTables tb;
  const std::vector<float> base = spectrum(cc.diag, tb, true, d.t, d.x, s);
  const double mean = std::accumulate(base.begin(), base.end(), 0.0) / static_cast<double>(base.size());

  // A straight line alone has no spectrum.
  std::vector<float> line(d.t.size()), shifted(d.t.size());
  for (std::size_t j = 0; j < d.t.size(); ++j) {
    line[j] = 3.0f + 0.01f * d.t[j];
    shifted[j] = d.x[j] + line[j];
  }
  const std::vector<float> gline = spectrum(cc.diag, tb, false, d.t, line, s);
  EXPECT_LT(*std::max_element(gline.begin(), gline.end()), 1e-8 * mean);
  // Adding it leaves the spectrum as it was, up to the rounding of the
  // detrended values at the size of the line (a few 1e-7 of 13, coherent over
  // a segment, so it shows most at the lowest frequencies).
  EXPECT_LT(maxrel(spectrum(cc.diag, tb, false, d.t, shifted, s), todouble(base)), 1e-3);

  // Multiplying by c multiplies by c^2; by 2 without any rounding.
  struct Case {
    float c;
    double tol;
  };
  for (const Case k : {Case{2.0f, 0.0}, Case{3.0f, 1e-5}, Case{0.1f, 1e-5}}) {
    SCOPED_TRACE(k.c);
    std::vector<float> scaled(d.x);
    for (float& v : scaled) v *= k.c;
    const std::vector<float> g = spectrum(cc.diag, tb, false, d.t, scaled, s);
    std::vector<double> expect(base.size());
    for (std::size_t i = 0; i < base.size(); ++i) expect[i] = static_cast<double>(k.c) * k.c * base[i];
    EXPECT_LE(maxrel(g, expect), k.tol);
  }
}

TEST(SegSpec, SingleSegmentScaleAndGrid) {
  // With one segment the spectrum is 2 * dtavg times the periodogram of the
  // whole detrended, tapered series.
  test::CapturedDiagnostics cc;
  const std::size_t n = 200;
  const std::vector<float> t = test::uneventimes(n, 51, 5.0f, 0.4f);
  const std::vector<float> x = test::gaussnoise(n, 52);
  const Settings s{3.0f, 1.5f, 1, 2};
  SpecTables tb;
  std::vector<float> freq;
  const std::vector<float> gxx = spectrum(cc.diag, tb, true, t, x, s, &freq);

  const FreqGrid g = freqgrid(static_cast<std::int32_t>(n), t.front(), t.back(), 1, s.ofac, s.hifac);
  std::vector<float> xx(x);
  detrend(t, xx);
  std::vector<float> ww(n);
  winweights(t, s.iwin, ww);
  for (std::size_t j = 0; j < n; ++j) xx[j] = ww[j] * xx[j];
  SpecTables one;
  create_tables(cc.diag, one, static_cast<std::int32_t>(n), g.nfreq, 1);
  trigsetup(one, 1, t, g.wstep, g.nfreq);
  std::vector<float> re(static_cast<std::size_t>(g.lfreq)), im(re.size());
  lsfourier(one, 1, xx, g.wstep, g.nfreq, 1.0f, g.lfreq, 0.0f, re, im);

  const double dtavg = (static_cast<double>(t.back()) - t.front()) / static_cast<double>(n - 1);
  ASSERT_EQ(gxx.size(), static_cast<std::size_t>(g.nfreq));
  for (std::size_t k = 0; k < gxx.size(); ++k) {
    const double p = static_cast<double>(re[k]) * re[k] + static_cast<double>(im[k]) * im[k];
    EXPECT_NEAR(gxx[k] / p, 2.0 * dtavg, 2e-6 * dtavg) << "index " << k + 1;
    EXPECT_EQ(freq[k], static_cast<float>(k) * g.df) << "index " << k + 1;
  }
}

TEST(SegSpec, RealisticSeriesPeakAndVariance) {
  // The integral of the spectrum is the variance of the detrended series.
  // Strong jitter of the times scatters a sinusoid's power into a broadband
  // floor on top of its peak (16 % more for amplitude 2 with steps spread by
  // +-70 %), so the sinusoid is checked on moderately jittered times and the
  // strongly jittered times carry noise alone.
  struct Case {
    const char* name;
    float amp;
    double spread;
  };
  for (const Case c : {Case{"sinusoid and noise", 1.0f, 0.3}, Case{"noise", 0.0f, 0.7}}) {
    test::CapturedDiagnostics cc;
    const Data d(c.amp, c.spread);
    std::vector<float> r(d.x);
    detrend(d.t, r);
    double var = 0.0;
    for (float v : r) var += static_cast<double>(v) * v;
    var /= static_cast<double>(r.size() - 1);

    for (const WindowFacts& window : kWindows) {
      const std::int32_t iwin = window.iwin;
      SCOPED_TRACE(testing::Message() << c.name << ", window " << iwin);
      const Settings s{4.0f, 1.0f, 3, iwin};
      SpecTables tb;
      std::vector<float> freq;
      const std::vector<float> gxx = spectrum(cc.diag, tb, true, d.t, d.x, s, &freq);
      if (c.amp > 0.0f) {
        const auto peak = std::max_element(gxx.begin(), gxx.end()) - gxx.begin();
        EXPECT_NEAR(freq[static_cast<std::size_t>(peak)], d.f0, 1.5 * freq[1]);
      }
      double sum = 0.0;
      for (float v : gxx) sum += v;
      EXPECT_NEAR(freq[1] * sum / var, 1.0, 0.05);
    }
  }
}

TEST(SegSpec, FailedCreationEndsTheRun) {
  const std::vector<float> t = test::uneventimes(100, 61);
  const std::vector<float> x = test::gaussnoise(100, 62);
  const Settings s;
  const FreqGrid g = freqgrid(100, t.front(), t.back(), s.n50, s.ofac, s.hifac);
  // Nothing fits; the work arrays fit but the cosine table does not.
  for (std::size_t limit : {std::size_t{16}, static_cast<std::size_t>(g.lfreq) * sizeof(float)}) {
    SCOPED_TRACE(limit);
    test::CapturedDiagnostics cc;
    cc.diag.storage.limit = limit;
    cc.diag.storage.ramsize = 12;
    SpecTables tb;
    try {
      spectrum(cc.diag, tb, true, t, x, s);
      FAIL() << "no stop";
    } catch (const RunStop& stop) {
      ASSERT_EQ(stop.loglines().size(), 2u);
      EXPECT_EQ(stop.loglines()[0], " Error - Insufficient RAM; memory allocation failed!");
      EXPECT_FALSE(tb.built);
    }
  }
}

TEST(SegSpec, ReuseNeedsTablesOfTheSameAxis) {
  test::CapturedDiagnostics cc;
  const std::vector<float> t = test::uneventimes(80, 71);
  const std::vector<float> x = test::gaussnoise(80, 72);
  const Settings s;
  SpecTables tb;
  EXPECT_THROW(spectrum(cc.diag, tb, false, t, x, s), std::invalid_argument);
  spectrum(cc.diag, tb, true, t, x, s);
  const std::vector<float> t2 = test::uneventimes(90, 73), x2 = test::gaussnoise(90, 74);
  EXPECT_THROW(spectrum(cc.diag, tb, false, t2, x2, s), std::invalid_argument);
  release_tables(tb);
  EXPECT_FALSE(tb.built);
  EXPECT_TRUE(tb.tcos.empty() && tb.tsin.empty() && tb.wtau.empty() && tb.ww.empty());
  EXPECT_THROW(spectrum(cc.diag, tb, false, t, x, s), std::invalid_argument);
}

}  // namespace
}  // namespace vespra
