// SPDX-License-Identifier: MIT
// A long record through the whole program: the frequency printed in a row is
// the frequency whose power that row holds. A sinusoid near the top of the
// band must peak at its own printed frequency, and the data spectrum must be
// the textbook Lomb-Scargle periodogram of the detrended record at the
// printed frequencies, evaluated here in double precision.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <future>
#include <string>
#include <vector>

#include "driver/programrun.h"
#include "support/periodogram.h"

using namespace vespra::test;

namespace {

constexpr double kTwoPi = 6.283185307179586;

// x minus its least-squares straight line in t.
std::vector<double> detrended(const std::vector<double>& t, std::vector<double> x) {
  const double n = static_cast<double>(t.size());
  double st = 0.0, sx = 0.0;
  for (std::size_t j = 0; j < t.size(); ++j) {
    st += t[j];
    sx += x[j];
  }
  const double tm = st / n, xm = sx / n;
  double stt = 0.0, stx = 0.0;
  for (std::size_t j = 0; j < t.size(); ++j) {
    stt += (t[j] - tm) * (t[j] - tm);
    stx += (t[j] - tm) * (x[j] - xm);
  }
  const double b = stx / stt;
  for (std::size_t j = 0; j < t.size(); ++j) x[j] -= xm + b * (t[j] - tm);
  return x;
}

}  // namespace

TEST(LongRecord, PeakAndSpectrumSitAtThePrintedFrequencies) {
  // 4000 uneven points in one rectangular segment, ofac 2: 4001 frequencies
  // and tables of 128 MB. The sinusoid sits on a grid frequency 300 steps
  // below the top, where steps added up in single precision would have
  // drifted by about a third of a step.
  const std::size_t n = 4000;
  const float ofac = 2.0f;
  TestRng rng(2026);
  std::vector<double> t(n), x(n);
  double tt = 0.0;
  for (std::size_t j = 0; j < n; ++j) {
    if (j > 0) tt += 0.5 + rng.uniform();
    t[j] = static_cast<float>(tt);  // the times the program reads
  }
  // The grid by its single-precision rules: the printed frequency of row k
  // is (k - 1) df, which the file shows to six digits only.
  const float dtavg = (static_cast<float>(t.back()) - static_cast<float>(t.front())) / static_cast<float>(n - 1);
  const float df = 1.0f / (ofac * (dtavg * static_cast<float>(n)));
  const auto printedfreq = [df](std::size_t row) { return static_cast<double>(df * static_cast<float>(row)); };
  // fhigh / df = ofac n / 2 = 4000: about 4001 frequencies.
  const double ftrue = printedfreq(3700);
  std::string text;
  for (std::size_t j = 0; j < n; ++j) {
    x[j] = static_cast<float>(std::sin(kTwoPi * ftrue * t[j]) + 0.5 * rng.normal());
    char buf[64];
    std::snprintf(buf, sizeof buf, "%.9g %.9g\n", t[j], x[j]);
    text += buf;
  }

  ScratchDir dir;
  writefile("long.dat", text);
  const ProgramRun r = runprogram("&cfg fnin = 'long.dat', fnout = 'out.txt', nsim = 4, ofac = 2.0, hifac = 1.0,\n"
                                  " n50 = 1, iwin = 0, mctest = .false. /\n",
                                  99);
  ASSERT_EQ(r.status, 0) << r.err << r.log;
  const auto rows = resultrows(readfile("out.txt"));
  ASSERT_GE(rows.size(), 4000u);
  for (std::size_t k = 0; k < rows.size(); ++k) ASSERT_NEAR(rows[k][0], printedfreq(k), 5e-6 * printedfreq(k)) << k;

  std::size_t peak = 0;
  for (std::size_t k = 0; k < rows.size(); ++k)
    if (rows[k][1] > rows[peak][1]) peak = k;
  // The peak between the rows, from the parabola through the three around
  // the largest: a frequency that drifted from its row shifts it.
  ASSERT_TRUE(peak > 0 && peak + 1 < rows.size());
  const double lo = rows[peak - 1][1], mid = rows[peak][1], hi = rows[peak + 1][1];
  const double fpeak = printedfreq(peak) + 0.5 * (lo - hi) / (lo - 2.0 * mid + hi) * df;
  EXPECT_NEAR(fpeak, ftrue, 0.05 * df) << "peak in row " << peak + 1;

  // The textbook periodogram at every printed frequency, scaled like the
  // program's one-sided density: 2 / (df npseg ofac) times the periodogram.
  const std::vector<double> xd = detrended(t, x);
  std::vector<double> ref(rows.size(), 0.0);
  std::vector<std::future<void>> parts;
  const std::size_t nparts = 8;
  for (std::size_t p = 0; p < nparts; ++p)
    parts.push_back(std::async(std::launch::async, [&, p] {
      for (std::size_t k = 1 + p; k < rows.size(); k += nparts)
        ref[k] = 2.0 / (df * static_cast<double>(n) * ofac) * lombscargle<double>(t, xd, kTwoPi * printedfreq(k));
    }));
  for (auto& f : parts) f.get();
  const double refmax = *std::max_element(ref.begin(), ref.end());
  double worst = 0.0;
  std::size_t checked = 0, worstk = 0;
  for (std::size_t k = 1; k < rows.size(); ++k) {
    if (ref[k] < 0.01 * refmax) continue;
    ++checked;
    const double e = std::fabs(rows[k][1] - ref[k]) / ref[k];
    if (e > worst) {
      worst = e;
      worstk = k;
    }
  }
  EXPECT_GT(checked, 5u);
  EXPECT_LT(worst, 1e-3) << "row " << worstk + 1 << " of " << checked << " checked";
}
