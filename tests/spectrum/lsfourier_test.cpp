// SPDX-License-Identifier: MIT
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <numbers>
#include <complex>
#include <string>
#include <span>
#include <vector>

#include "spectrum/detrend.h"
#include "spectrum/freqgrid.h"
#include "spectrum/lsfourier.h"
#include "spectrum/specfixture.h"
#include "spectrum/windows.h"
#include "support/periodogram.h"
#include "support/testsupport.h"

namespace vespra {
namespace {

// Tables of one segment with the times t.
SpecTables onesegment(const Diagnostics& diag, std::span<const float> t, float wstep, std::int32_t nfreq) {
  SpecTables tb;
  create_tables(diag, tb, static_cast<std::int32_t>(t.size()), nfreq, 1);
  trigsetup(tb, 1, t, wstep, nfreq);
  return tb;
}

struct Components {
  std::vector<float> re, im;
  float power(std::size_t k) const { return re[k] * re[k] + im[k] * im[k]; }
};

Components transform(const SpecTables& tb, std::span<const float> xx, float wstep, std::int32_t nfreq,
                     std::int32_t lfreq) {
  Components c{std::vector<float>(static_cast<std::size_t>(lfreq), -9.0f),
               std::vector<float>(static_cast<std::size_t>(lfreq), -9.0f)};
  lsfourier(tb, 1, xx, wstep, nfreq, 1.0f, lfreq, 0.0f, c.re, c.im);
  return c;
}

// 2 pi times the printed frequencies (k - 1) df of the grid, in double
// precision.
std::vector<double> angular(float df, std::int32_t nfreq) {
  std::vector<double> w(static_cast<std::size_t>(nfreq), 0.0);
  for (std::int32_t k = 2; k <= nfreq; ++k) {
    const float f = df * static_cast<float>(k - 1);
    w[static_cast<std::size_t>(k - 1)] = 2.0 * std::numbers::pi * f;
  }
  return w;
}

TEST(LsFourier, MatchesTextbookPeriodogramOnUnevenSegment) {
  test::CapturedDiagnostics cc;
  const std::size_t n = 75;  // not a multiple of the summation lanes
  std::vector<float> t = test::uneventimes(n, 21, 3.0f, 0.5f);
  std::vector<float> x0 = test::gaussnoise(n, 22);
  for (std::size_t j = 0; j < n; ++j) x0[j] += 1.5f * std::sin(2.0f * t[j]) + 0.1f * t[j];
  const FreqGrid g = freqgrid(static_cast<std::int32_t>(n), t.front(), t.back(), 1, 4.0f, 1.0f);
  ASSERT_GT(g.nfreq, 100);
  const SpecTables tb = onesegment(cc.diag, t, g.wstep, g.nfreq);
  const std::vector<double> w = angular(g.df, g.nfreq);

  for (const WindowFacts& window : kWindows) {
    const std::int32_t iwin = window.iwin;
    SCOPED_TRACE(iwin);
    std::vector<float> xx = x0;
    detrend(t, xx);
    std::vector<float> ww(n);
    winweights(t, iwin, ww);
    for (std::size_t j = 0; j < n; ++j) xx[j] = ww[j] * xx[j];
    const Components f = transform(tb, xx, g.wstep, g.nfreq, g.lfreq);

    std::vector<double> ref(w.size());
    double mean = 0.0;
    for (std::int32_t k = 2; k <= g.nfreq; ++k) {
      const std::size_t kk = static_cast<std::size_t>(k - 1);
      ref[kk] = test::lombscargle<float>(t, xx, w[kk]);
      mean += ref[kk] / (g.nfreq - 1);
    }
    double worst = 0.0, worstsums = 0.0;
    for (std::int32_t k = 2; k <= g.nfreq; ++k) {
      const std::size_t kk = static_cast<std::size_t>(k - 1);
      const double p = f.power(kk);
      // The phases w*t are rounded to float (about 1e-5 at the top of the
      // grid), which limits the agreement of the deep troughs: there the
      // error is measured against a tenth of the mean level.
      worst = std::max(worst, std::fabs(p - ref[kk]) / std::max(ref[kk], 0.1 * mean));
      // The same value from the sums over the stored tables.
      const auto c = tb.cosrow(1, k), s = tb.sinrow(1, k);
      double cx = 0, sx = 0, ccs = 0, sss = 0;
      for (std::size_t j = 0; j < n; ++j) {
        cx += static_cast<double>(c[j]) * xx[j];
        sx += static_cast<double>(s[j]) * xx[j];
        ccs += static_cast<double>(c[j]) * c[j];
        sss += static_cast<double>(s[j]) * s[j];
      }
      ASSERT_GT(sss, 1e-4);
      const double fromsums = 0.5 * (cx * cx / ccs + sx * sx / sss);
      worstsums = std::max(worstsums, std::fabs(p - fromsums) / std::max(fromsums, 0.1 * mean));
    }
    EXPECT_LT(worst, 1e-4);
    EXPECT_LT(worstsums, 1e-5);
  }
}

TEST(LsFourier, EvenNyquistTakesSineFallback) {
  // Times 0..7 at the angular frequency pi: the shifted sines all nearly
  // vanish, and since they still correlate with time the sine term is dropped.
  test::CapturedDiagnostics cc;
  const std::vector<float> t{0, 1, 2, 3, 4, 5, 6, 7};
  const float wstep = 3.1415927f / 2.0f;  // index 3 is pi
  const SpecTables tb = onesegment(cc.diag, t, wstep, 3);
  const AxisSums& sm = tb.sums[tb.cell(1, 3)];
  EXPECT_LE(sm.ss, 1e-4f);
  EXPECT_GT(std::fabs(sm.tcs), 1e-8f);
  EXPECT_NEAR(sm.cc, 8.0f, 1e-5f);

  // A mean of 1 and the alternating Nyquist signal: the sine term would add
  // the mean's power (4 more) if it were kept.
  std::vector<float> xx(8);
  for (std::size_t j = 0; j < 8; ++j) xx[j] = (j % 2 == 0) ? 2.0f : 0.0f;
  const Components f = transform(tb, xx, wstep, 3, 6);
  EXPECT_NEAR(f.power(2), 4.0f, 1e-4f);
  // Only the real part, rotated back by wtau.
  const float p = tb.wtau[tb.cell(1, 3)];
  EXPECT_NEAR(f.re[2], 2.0f * std::cos(p), 1e-5f);
  EXPECT_NEAR(f.im[2], 2.0f * std::sin(p), 1e-5f);
}

TEST(LsFourier, OffsetFromTimeWeightedSumsWhereDoubleAngleSumsVanish) {
  // Times 0..7 at the angular frequency pi/4: the sums of cos 2wt and sin 2wt
  // vanish, so the offset comes from TC = -4 and TS = -4: theta = atan2(4, -4).
  // Every offset then decouples, and the components are those of the
  // direct transform sum of x*exp(i*w*t) / sqrt(n).
  test::CapturedDiagnostics cc;
  const std::vector<float> t{0, 1, 2, 3, 4, 5, 6, 7};
  const float wstep = 3.1415927f / 4.0f;
  const SpecTables tb = onesegment(cc.diag, t, wstep, 2);
  EXPECT_NEAR(tb.wtau[tb.cell(1, 2)], 3.0 * 3.141592653589793 / 8.0, 1e-6);
  const std::vector<float> xx{0.5f, -1.0f, 2.0f, 0.25f, -0.75f, 1.5f, 0.0f, -2.0f};
  const Components f = transform(tb, xx, wstep, 2, 4);
  std::complex<double> z = 0.0;
  for (std::size_t j = 0; j < 8; ++j) z += static_cast<double>(xx[j]) * std::polar(1.0, static_cast<double>(wstep) * t[j]);
  z /= std::sqrt(8.0);
  EXPECT_NEAR(f.re[1], z.real(), 1e-5);
  EXPECT_NEAR(f.im[1], z.imag(), 1e-5);
}

TEST(LsFourier, VanishingSinesCarryTheMean) {
  // All times at the origin: every shifted sine is exactly zero and so is the
  // time-weighted cross sum; the sine term then carries the mean.
  test::CapturedDiagnostics cc;
  const std::vector<float> t(4, 0.0f);
  const SpecTables tb = onesegment(cc.diag, t, 0.5f, 3);
  const std::vector<float> xx{1, 2, 3, 4};
  const Components f = transform(tb, xx, 0.5f, 3, 6);
  // (CX^2/CC)/2 + (X^2/n)/2 with CX = X = 10, CC = n = 4.
  for (std::size_t k : {1u, 2u}) EXPECT_NEAR(f.power(k), 25.0f, 1e-4f) << "index " << k + 1;
  EXPECT_NEAR(f.re[0], 5.0f, 1e-6f);  // X / sqrt(n)
}

TEST(LsFourier, ConstantSegmentZeroFrequency) {
  test::CapturedDiagnostics cc;
  const std::vector<float> t = test::uneventimes(33, 8);
  const FreqGrid g = freqgrid(33, t.front(), t.back(), 1, 2.0f, 1.0f);
  const SpecTables tb = onesegment(cc.diag, t, g.wstep, g.nfreq);
  const std::vector<float> xx(33, 2.5f);
  const Components f = transform(tb, xx, g.wstep, g.nfreq, g.lfreq);
  EXPECT_NEAR(f.re[0], 2.5f * std::sqrt(33.0f), 1e-5f);
  EXPECT_EQ(f.im[0], 0.0f);
}

TEST(LsFourier, ZeroFillAndConjugateMirror) {
  test::CapturedDiagnostics cc;
  const std::vector<float> t = test::uneventimes(20, 9);
  const std::vector<float> xx = test::gaussnoise(20, 10);
  const float wstep = 0.3f;
  const SpecTables tb = onesegment(cc.diag, t, wstep, 6);
  const Components base = transform(tb, xx, wstep, 6, 12);
  struct Case {
    std::int32_t nfreq, lfreq;
  };
  for (const Case c : {Case{6, 12}, Case{6, 17}, Case{1, 2}}) {
    SCOPED_TRACE(testing::Message() << "nfreq " << c.nfreq << " lfreq " << c.lfreq);
    const Components f = transform(tb, xx, wstep, c.nfreq, c.lfreq);
    for (std::int32_t m = 1; m <= c.nfreq; ++m) {
      const std::size_t i = static_cast<std::size_t>(m - 1);
      EXPECT_EQ(f.re[i], base.re[i]);
      EXPECT_EQ(f.im[i], base.im[i]);
    }
    // Above nfreq: the mirror of index m at lfreq + 2 - m, zero elsewhere.
    for (std::int32_t pos = c.nfreq + 1; pos <= c.lfreq; ++pos) {
      const std::int32_t m = c.lfreq + 2 - pos;
      const std::size_t i = static_cast<std::size_t>(pos - 1);
      if (m >= 2 && m <= c.nfreq && m <= c.lfreq / 2) {
        EXPECT_EQ(f.re[i], f.re[static_cast<std::size_t>(m - 1)]) << "position " << pos;
        EXPECT_EQ(f.im[i], -f.im[static_cast<std::size_t>(m - 1)]) << "position " << pos;
      } else {
        EXPECT_EQ(f.re[i], 0.0f) << "position " << pos;
        EXPECT_EQ(f.im[i], 0.0f) << "position " << pos;
      }
    }
  }
}

TEST(LsFourier, ArraysTooShortForTheMirrorStopTheRun) {
  test::CapturedDiagnostics cc;
  const std::vector<float> t = test::uneventimes(10, 12);
  const SpecTables tb = onesegment(cc.diag, t, 0.4f, 4);
  const std::vector<float> xx = test::gaussnoise(10, 13);
  std::vector<float> re(7), im(7);
  try {
    lsfourier(tb, 1, xx, 0.4f, 4, 1.0f, 7, 0.0f, re, im);
    FAIL() << "no stop";
  } catch (const RunStop& stop) {
    EXPECT_STREQ(stop.what(), "Error: 2 * nfreq > lfreq");
    EXPECT_EQ(stop.consolelines(), std::vector<std::string>{" Error: 2 * nfreq > lfreq"});
    EXPECT_TRUE(stop.loglines().empty());
  }
}

TEST(LsFourier, SignAndTimeOriginRotateTheComponents) {
  // (re + i*sgn*im) * exp(i*(wtau - w*t0)): a later origin turns index k back
  // by w(k)*t0, a negative sign conjugates the components before the turn.
  test::CapturedDiagnostics cc;
  const std::size_t n = 40;
  const std::vector<float> t = test::uneventimes(n, 14);
  const std::vector<float> xx = test::gaussnoise(n, 15);
  const FreqGrid g = freqgrid(40, t.front(), t.back(), 1, 2.0f, 1.0f);
  const SpecTables tb = onesegment(cc.diag, t, g.wstep, g.nfreq);
  const std::size_t lf = static_cast<std::size_t>(g.lfreq);
  std::vector<float> re0(lf), im0(lf), re1(lf), im1(lf), re2(lf), im2(lf);
  const float t0 = 0.75f;
  lsfourier(tb, 1, xx, g.wstep, g.nfreq, 1.0f, g.lfreq, 0.0f, re0, im0);
  lsfourier(tb, 1, xx, g.wstep, g.nfreq, 1.0f, g.lfreq, t0, re1, im1);
  lsfourier(tb, 1, xx, g.wstep, g.nfreq, -1.0f, g.lfreq, 0.0f, re2, im2);
  const std::vector<double> w = angular(g.df, g.nfreq);
  for (std::size_t k = 1; k < static_cast<std::size_t>(g.nfreq); ++k) {
    const std::complex<double> z0(re0[k], im0[k]), z1(re1[k], im1[k]), z2(re2[k], im2[k]);
    const std::complex<double> p(std::cos(tb.wtau[k]), std::sin(tb.wtau[k]));
    const double scale = std::abs(z0);
    EXPECT_LT(std::abs(z1 - z0 * std::polar(1.0, -w[k] * t0)), 1e-5 * scale) << "index " << k + 1;
    EXPECT_LT(std::abs(z2 / p - std::conj(z0 / p)), 1e-5 * scale) << "index " << k + 1;
  }
}

}  // namespace
}  // namespace vespra
