// Batched surrogate spectra: every series of a batch must get exactly the
// bits the single-series routines give it, whatever the batch size, the
// segment length (full 16-point blocks or not) and the settings.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <span>
#include <stdexcept>
#include <string>
#include <vector>

#include "spectrum/freqgrid.h"
#include "spectrum/lsfourier.h"
#include "spectrum/segspec.h"
#include "spectrum/specfixture.h"
#include "support/testsupport.h"

namespace vespra {
namespace {

bool samebits(std::span<const float> a, std::span<const float> b) {
  return a.size() == b.size() && (a.empty() || std::memcmp(a.data(), b.data(), a.size() * sizeof(float)) == 0);
}

// nb series on the same times, from their own seeds; the first is a random
// walk so that the batch also holds a strongly red series.
std::vector<std::vector<float>> manyseries(std::size_t n, std::size_t nb, std::uint32_t seed) {
  std::vector<std::vector<float>> xs;
  for (std::size_t b = 0; b < nb; ++b) xs.push_back(test::gaussnoise(n, seed + static_cast<std::uint32_t>(b), 1.0 + b));
  if (nb > 0)
    for (std::size_t j = 1; j < n; ++j) xs[0][j] += xs[0][j - 1];
  return xs;
}

std::vector<std::span<const float>> spans(const std::vector<std::vector<float>>& v) { return {v.begin(), v.end()}; }

TEST(LsFourierBatch, EverySetGetsTheComponentsOfTheSingleTransform) {
  test::CapturedDiagnostics cc;
  const std::vector<float> even{0, 1, 2, 3, 4, 5, 6, 7};
  const struct {
    const char* what;
    std::vector<float> t;
    float wstep;
    std::int32_t nfreq;
    float sgn, t0;
  } cases[] = {
      {"uneven, 37 points", test::uneventimes(37, 5, 3.0f), 0.05f, 30, 1.0f, 0.0f},
      {"uneven, 64 points, sign and origin", test::uneventimes(64, 6, 100.0f), 0.03f, 40, -1.0f, 12.5f},
      {"even, sine fallbacks", even, 3.1415927f / 4.0f, 5, 1.0f, 0.0f},
      {"all times equal", std::vector<float>(5, 0.0f), 0.5f, 3, 1.0f, 0.0f},
      {"frequency zero only", test::uneventimes(20, 7), 0.1f, 1, 1.0f, 0.0f},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const std::size_t n = c.t.size();
    SpecTables tb;
    create_tables(cc.diag, tb, static_cast<std::int32_t>(n), c.nfreq, 1);
    trigsetup(tb, 1, c.t, c.wstep, c.nfreq);
    const std::int32_t lfreq = 2 * c.nfreq + 1;  // odd: one more zero than the mirror needs
    const std::size_t lf = static_cast<std::size_t>(lfreq);
    for (std::size_t nb : {1u, 5u, 17u}) {
      SCOPED_TRACE(nb);
      const auto xs = manyseries(n, nb, 40);
      std::vector<std::vector<float>> re(nb, std::vector<float>(lf, -9.0f)), im = re;
      const std::vector<std::span<float>> rs(re.begin(), re.end()), is(im.begin(), im.end());
      lsfourier_batch(tb, 1, spans(xs), c.wstep, c.nfreq, c.sgn, lfreq, c.t0, rs, is);
      for (std::size_t b = 0; b < nb; ++b) {
        std::vector<float> r1(lf, -9.0f), i1(lf, -9.0f);
        lsfourier(tb, 1, xs[b], c.wstep, c.nfreq, c.sgn, lfreq, c.t0, r1, i1);
        EXPECT_TRUE(samebits(re[b], r1)) << "set " << b;
        EXPECT_TRUE(samebits(im[b], i1)) << "set " << b;
      }
    }
  }
}

TEST(SegSpecBatch, EverySeriesGetsItsSingleSpectrumBitForBit) {
  const struct {
    std::size_t n;
    std::int32_t n50, iwin;
    float ofac, hifac;
    std::int32_t npseg;
  } cases[] = {
      {150, 3, 1, 4.0f, 1.0f, 75},  // four full 16-point blocks and a tail of 11
      {97, 1, 0, 2.0f, 1.0f, 97},   // one segment
      {128, 3, 2, 1.0f, 0.5f, 64},  // full blocks only
      {40, 5, 3, 3.0f, 1.0f, 13},   // no full block at all
      {300, 2, 4, 1.5f, 1.0f, 200},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE("n " + std::to_string(c.n) + " n50 " + std::to_string(c.n50) + " iwin " + std::to_string(c.iwin));
    test::CapturedDiagnostics cc;
    const std::vector<float> t = test::uneventimes(c.n, 11);
    const std::vector<float> data = test::gaussnoise(c.n, 12);
    const FreqGrid g = freqgrid(static_cast<std::int32_t>(c.n), t.front(), t.back(), c.n50, c.ofac, c.hifac);
    ASSERT_EQ(g.npseg, c.npseg);
    const std::size_t nf = static_cast<std::size_t>(g.nfreq);
    std::vector<float> freq1(nf), gxx1(nf);
    SpecTables tb;
    segspec(cc.diag, tb, true, t, data, c.ofac, c.hifac, c.n50, c.iwin, freq1, StridedView{gxx1.data(), nf, 1});

    for (std::size_t nb = 1; nb <= 9; ++nb) {
      SCOPED_TRACE(nb);
      const auto xs = manyseries(c.n, nb, 100 + static_cast<std::uint32_t>(nb));
      // Rows of a column-major matrix, as the driver stores them, two
      // elements longer than the grid; those must come back as zero.
      const std::size_t len = nf + 2;
      std::vector<float> grr(nb * len, -7.0f), freq(nf, -1.0f);
      std::vector<StridedView> rows;
      for (std::size_t b = 0; b < nb; ++b) rows.push_back(StridedView{grr.data() + b, len, nb});
      segspec_batch(cc.diag, tb, t, spans(xs), c.ofac, c.hifac, c.n50, c.iwin, freq, rows);
      EXPECT_TRUE(samebits(freq, freq1));
      for (std::size_t b = 0; b < nb; ++b) {
        std::vector<float> one(len, -7.0f);
        segspec(cc.diag, tb, false, t, xs[b], c.ofac, c.hifac, c.n50, c.iwin, freq1, StridedView{one.data(), len, 1});
        std::vector<float> row(len);
        for (std::size_t k = 0; k < len; ++k) row[k] = rows[b][k];
        EXPECT_TRUE(samebits(row, one)) << "series " << b;
        EXPECT_EQ(row[nf], 0.0f);
        EXPECT_EQ(row[nf + 1], 0.0f);
      }
    }
  }
}

TEST(SegSpecBatch, NeedsTheTablesOfItsAxisAndEndsTheRunWhenWorkArraysFail) {
  test::CapturedDiagnostics cc;
  const std::vector<float> t = test::uneventimes(80, 21), x = test::gaussnoise(80, 22);
  const float ofac = 2.0f, hifac = 1.0f;
  const std::int32_t n50 = 3, iwin = 1;
  const std::size_t nf = static_cast<std::size_t>(freqgrid(80, t.front(), t.back(), n50, ofac, hifac).nfreq);
  std::vector<float> freq(nf), a(nf), b(nf);
  const std::vector<std::span<const float>> two{x, x};
  const std::vector<StridedView> rows{{a.data(), nf, 1}, {b.data(), nf, 1}};
  SpecTables tb;
  EXPECT_THROW(segspec_batch(cc.diag, tb, t, two, ofac, hifac, n50, iwin, freq, rows), std::invalid_argument);
  segspec(cc.diag, tb, true, t, x, ofac, hifac, n50, iwin, freq, rows[0]);
  // Another axis, a series of another length, or one spectrum too few.
  const std::vector<float> t2 = test::uneventimes(90, 23), x2 = test::gaussnoise(90, 24);
  const std::vector<std::span<const float>> other{x2, x2}, mixed{x, x2};
  EXPECT_THROW(segspec_batch(cc.diag, tb, t2, other, ofac, hifac, n50, iwin, freq, rows), std::invalid_argument);
  EXPECT_THROW(segspec_batch(cc.diag, tb, t, mixed, ofac, hifac, n50, iwin, freq, rows), std::invalid_argument);
  EXPECT_THROW(segspec_batch(cc.diag, tb, t, two, ofac, hifac, n50, iwin, freq, std::span(rows).first(1)),
               std::invalid_argument);

  // The batch work arrays are created on first use, through the run's
  // storage checks.
  cc.diag.storage.limit = 16;
  cc.diag.storage.ramsize = 3;
  try {
    segspec_batch(cc.diag, tb, t, two, ofac, hifac, n50, iwin, freq, rows);
    FAIL() << "no stop";
  } catch (const RunStop& stop) {
    ASSERT_FALSE(stop.loglines().empty());
    EXPECT_EQ(stop.loglines()[0], " Error - Insufficient RAM; memory allocation failed!");
  }
  cc.diag.storage.limit = static_cast<std::size_t>(-1);
  segspec_batch(cc.diag, tb, t, two, ofac, hifac, n50, iwin, freq, rows);
  EXPECT_TRUE(samebits(a, b));
  release_tables(tb);
  EXPECT_TRUE(tb.xwkb.empty() && tb.ftrxb.empty() && tb.ftixb.empty());
}

}  // namespace
}  // namespace vespra
