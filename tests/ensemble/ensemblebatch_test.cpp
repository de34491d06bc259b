// SPDX-License-Identifier: MIT
// The ensemble takes its surrogate spectra in batches on several threads;
// every result must be bit for bit what the plain loop gives, one surrogate
// after the other through the single-series spectrum. That loop is written
// out here as the reference. What follows the loop (the model spectrum and
// the correction) does not see the batches: it must come out the same for
// every batch size.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <set>
#include <span>
#include <sstream>
#include <string>
#include <vector>

#include "ensemble/ensembleaxis.h"
#include "rednoise/random.h"
#include "support/synthetic.h"
#include "support/testsupport.h"

using namespace vespra;
using namespace vespra::test;

namespace {

// 150 points in 3 segments: npseg 75, not a multiple of the 16-point blocks.
Series axis_series() { return to_series(uneven_ar1(150, 2.0, 77, 0.0, 0.4, 1.2)); }

constexpr float kTau = 3.0f;
constexpr std::int32_t kSeed = 424242;

// One surrogate at a time through the single-series spectrum: draw,
// spectrum, scale, sum; then the average.
EnsembleOutcome one_at_a_time(EnsembleAxis& ax, bool mctest, std::int32_t nsim) {
  const std::size_t nout = ax.nout();
  const std::span<const float> t(ax.series().t);
  const std::size_t nrows = mctest ? static_cast<std::size_t>(nsim) : 1;
  EnsembleOutcome o;
  o.s.freq.assign(nout, 0.0f);
  o.s.gred_sum.assign(nout, 0.0f);
  o.s.gred_avg.assign(nout, 0.0f);
  o.grr.assign(nrows * nout, -3.0f);
  o.red.assign(t.size(), -5.0f);
  std::vector<float> gxx(nout);
  const auto source = ax.build(planned_method(), o.s.freq, gxx);
  std::ostringstream console;
  std::int32_t idum = -kSeed;
  o.res.idum = idum;
  RandomState rng;
  for (std::int32_t isim = 1; isim <= nsim; ++isim) {
    if (isim == 1 || isim % 50 == 0) writefree(console, {"ISim =", isim});
    ar1series(t, kTau, idum, rng, o.red);
    StridedView row{o.grr.data() + (mctest ? static_cast<std::size_t>(isim - 1) : 0), nout, nrows};
    const std::span<const float> xs[] = {o.red};
    source->take(xs, o.s.freq, std::span(&row, 1));
    const float sc = ax.varx() / spectral_variance(o.s.freq[1], row);
    for (std::size_t k = 0; k < nout; ++k) {
      if (mctest) {
        row[k] = sc * row[k];
        o.s.gred_sum[k] = o.s.gred_sum[k] + row[k];
      } else {
        o.s.gred_sum[k] = o.s.gred_sum[k] + sc * row[k];
      }
    }
  }
  for (std::size_t k = 0; k < nout; ++k) o.s.gred_avg[k] = o.s.gred_sum[k] / static_cast<float>(nsim);
  const float sc = ax.varx() / spectral_variance(o.s.freq[1], StridedView{o.s.gred_avg.data(), nout, 1});
  for (float& v : o.s.gred_avg) v = sc * v;
  o.console = console.str();
  return o;
}

TEST(EnsembleBatch, EveryResultEqualsTheOneAtATimeLoop) {
  // One thread and three: the tasks of a batch may run anywhere.
  EnsembleAxis one(axis_series(), 3, 1, 2.0f, 1), three(axis_series(), 3, 1, 2.0f, 3);
  EnsembleAxis& ax = three;
  // Batch 0 is the plan's own choice.
  const std::size_t batches[] = {0, 1, 3, 7};
  std::vector<float> freq(three.nout()), gxx(three.nout());
  const std::size_t limit = three.build(planned_method(), freq, gxx)->batch(0, false);
  // Around each batch size and its multiples, and past the progress line at 50.
  std::set<std::int32_t> nsims = {0, 1, 51};
  for (std::size_t batch : batches) {
    const std::int32_t b = static_cast<std::int32_t>(batch == 0 ? limit : batch);
    nsims.insert({b - 1, b, b + 1, 2 * b + 3});
  }
  std::optional<EnsembleOutcome> model;  // the model spectrum depends on no surrogate
  for (std::int32_t nsim : nsims) {
    for (bool mctest : {true, false}) {
      const EnsembleOutcome ref = one_at_a_time(ax, mctest, nsim);
      std::optional<EnsembleOutcome> first;
      for (const auto& [axis, batch] : {std::pair{&one, std::size_t{0}}, std::pair{&one, std::size_t{3}},
                                        std::pair{&three, std::size_t{0}}, std::pair{&three, std::size_t{1}},
                                        std::pair{&three, std::size_t{3}}, std::pair{&three, std::size_t{7}}})
       // The data series in the first pass, on both thread counts and with batches that split the ensemble.
       for (bool withdata : batch == 3 ? std::vector<bool>{false, true} : std::vector<bool>{false}) {
        SCOPED_TRACE("threads " + std::to_string(axis->pool().size()) + " batch " + std::to_string(batch) +
                     " nsim " + std::to_string(nsim) + " mctest " + std::to_string(mctest) + " data in the first pass " +
                     std::to_string(withdata));
        const EnsembleOutcome got = axis->run(mctest, nsim, kTau, kSeed, planned_method(batch), withdata);
        // The data spectrum taken beside the first surrogates is the one
        // taken alone, and its variance is read once.
        EXPECT_TRUE(samebits(got.s.gxx, ax.gxx()));
        EXPECT_EQ(got.variances, withdata ? 1 : 0);
        EXPECT_EQ(got.console, ref.console);
        EXPECT_EQ(got.res.idum, ref.res.idum);
        // With mctest every scaled row; without it the work row keeps the
        // last unscaled spectrum, and red the last surrogate.
        EXPECT_TRUE(samebits(got.grr, ref.grr));
        EXPECT_TRUE(samebits(got.red, ref.red));
        EXPECT_TRUE(samebits(got.s.freq, ref.s.freq));
        EXPECT_TRUE(samebits(got.s.gred_sum, ref.s.gred_sum));
        EXPECT_TRUE(samebits(got.s.gred_avg, ref.s.gred_avg));
        if (!model) model = got;
        EXPECT_EQ(std::memcmp(&got.res.rho, &model->res.rho, sizeof(float)), 0);
        EXPECT_TRUE(samebits(got.s.gred_th, model->s.gred_th));
        if (!first) first = got;
        EXPECT_TRUE(samebits(got.s.corrfac, first->s.corrfac));
        EXPECT_TRUE(samebits(got.s.gxx_corr, first->s.gxx_corr));
      }
    }
  }
}

}  // namespace
