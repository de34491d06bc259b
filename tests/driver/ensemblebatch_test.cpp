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

#include "driver/ensemble.h"
#include "rednoise/random.h"
#include "spectrum/freqgrid.h"
#include "spectrum/specplan.h"
#include "driver/programrun.h"
#include "driver/capturedcontext.h"
#include "support/testsupport.h"

using namespace vespra;
using namespace vespra::test;

namespace {

bool samebits(const std::vector<float>& a, const std::vector<float>& b) {
  return a.size() == b.size() && (a.empty() || std::memcmp(a.data(), b.data(), a.size() * sizeof(float)) == 0);
}

struct Outcome {
  EnsembleResult res;
  Spectra s;
  std::vector<float> grr, red;
  std::string console;
};

class Axis {
 public:
  // 150 points in 3 segments: npseg 75, not a multiple of the 16-point blocks.
  Axis() {
    Config& cfg = cc_.ctx.cfg;
    cfg.n50 = 3;
    cfg.iwin = 1;
    cfg.ofac = 2.0f;
    cfg.hifac = 1.0f;
    cc_.ctx.series = to_series(uneven_ar1(150, 2.0, 77, 0.0, 0.4, 1.2));
    const auto& t = cc_.ctx.series.t;
    nout_ = static_cast<std::size_t>(freqgrid(150, t.front(), t.back(), cfg.n50, cfg.ofac, cfg.hifac).nfreq);
    freq_.assign(nout_, 0.0f);
    gxx_.assign(nout_, 0.0f);
    plan_.emplace(t, SpecSettings{cfg.ofac, cfg.hifac, cfg.n50, cfg.iwin}, pool_, storage_);
    plan_->spectrum(cc_.ctx.series.x, freq_, StridedView{gxx_.data(), nout_, 1});
    avgdt_ = mean_spacing(t);
    varx_ = spectral_variance(freq_[1], StridedView{gxx_.data(), nout_, 1});
  }

  std::size_t batch_limit() const { return plan_->batch_limit(); }

  Outcome fresh(bool mctest, std::int32_t nsim) {
    cc_.ctx.cfg.mctest = mctest;
    cc_.ctx.cfg.nsim = nsim;
    cc_.ctx.seedsource = [] { return 424242; };
    cc_.console.str("");
    Outcome o;
    for (auto* v : {&o.s.gxxc, &o.s.grrsum, &o.s.grravg, &o.s.gredth, &o.s.corr}) v->assign(nout_, -1.0f);
    o.s.freq = freq_;
    o.s.gxx = gxx_;
    o.grr.assign((mctest ? static_cast<std::size_t>(std::max(nsim, 0)) : 1) * nout_, -3.0f);
    o.red.assign(cc_.ctx.series.t.size(), -5.0f);
    return o;
  }

  Outcome batched(bool mctest, std::int32_t nsim, std::size_t batch) {
    Outcome o = fresh(mctest, nsim);
    RandomState rng;
    o.res = ensemble(cc_.ctx, *plan_, rng, tau_, avgdt_, varx_, o.red, o.grr, o.s, batch);
    o.console = cc_.console.str();
    return o;
  }

  // One surrogate at a time: draw, spectrum, scale, sum; then the average.
  Outcome reference(bool mctest, std::int32_t nsim) {
    Outcome o = fresh(mctest, nsim);
    RunContext& ctx = cc_.ctx;
    const std::span<const float> t(ctx.series.t);
    const std::size_t nrows = mctest ? static_cast<std::size_t>(nsim) : 1;
    std::int32_t idum = -std::abs(ctx.seedsource());
    o.res.idum = idum;
    RandomState rng;
    std::fill(o.s.grrsum.begin(), o.s.grrsum.end(), 0.0f);
    std::fill(o.s.grravg.begin(), o.s.grravg.end(), 0.0f);
    for (std::int32_t isim = 1; isim <= nsim; ++isim) {
      if (isim == 1 || isim % 50 == 0) ctx.diag.out({"ISim =", isim});
      ar1series(t, tau_, idum, rng, o.red);
      StridedView row{o.grr.data() + (mctest ? static_cast<std::size_t>(isim - 1) : 0), nout_, nrows};
      plan_->spectrum(o.red, o.s.freq, row);
      const float sc = varx_ / spectral_variance(o.s.freq[1], row);
      for (std::size_t k = 0; k < nout_; ++k) {
        if (mctest) {
          row[k] = sc * row[k];
          o.s.grrsum[k] = o.s.grrsum[k] + row[k];
        } else {
          o.s.grrsum[k] = o.s.grrsum[k] + sc * row[k];
        }
      }
    }
    for (std::size_t k = 0; k < nout_; ++k) o.s.grravg[k] = o.s.grrsum[k] / static_cast<float>(nsim);
    const float sc = varx_ / spectral_variance(o.s.freq[1], StridedView{o.s.grravg.data(), nout_, 1});
    for (float& v : o.s.grravg) v = sc * v;
    o.console = cc_.console.str();
    return o;
  }

 private:
  CapturedContext cc_;
  ThreadPool pool_{3};
  Storage storage_;
  std::optional<SpectrumPlan> plan_;
  std::vector<float> freq_, gxx_;
  std::size_t nout_ = 0;
  float avgdt_ = 0.0f, varx_ = 0.0f, tau_ = 3.0f;
};

TEST(EnsembleBatch, EveryResultEqualsTheOneAtATimeLoop) {
  Axis ax;
  // Batch 0 is the plan's own choice.
  const std::size_t batches[] = {0, 1, 3, 7};
  // Around each batch size and its multiples, and past the progress line at 50.
  std::set<std::int32_t> nsims = {0, 1, 51};
  for (std::size_t batch : batches) {
    const std::int32_t b = static_cast<std::int32_t>(batch == 0 ? ax.batch_limit() : batch);
    nsims.insert({b - 1, b, b + 1, 2 * b + 3});
  }
  std::optional<Outcome> model;  // the model spectrum depends on no surrogate
  for (std::int32_t nsim : nsims) {
    for (bool mctest : {true, false}) {
      const Outcome ref = ax.reference(mctest, nsim);
      std::optional<Outcome> first;
      for (std::size_t batch : batches) {
        SCOPED_TRACE("batch " + std::to_string(batch) + " nsim " + std::to_string(nsim) + " mctest " +
                     std::to_string(mctest));
        const Outcome got = ax.batched(mctest, nsim, batch);
        EXPECT_EQ(got.console, ref.console);
        EXPECT_EQ(got.res.idum, ref.res.idum);
        // With mctest every scaled row; without it the work row keeps the
        // last unscaled spectrum, and red the last surrogate.
        EXPECT_TRUE(samebits(got.grr, ref.grr));
        EXPECT_TRUE(samebits(got.red, ref.red));
        EXPECT_TRUE(samebits(got.s.freq, ref.s.freq));
        EXPECT_TRUE(samebits(got.s.grrsum, ref.s.grrsum));
        EXPECT_TRUE(samebits(got.s.grravg, ref.s.grravg));
        if (!model) model = got;
        EXPECT_EQ(std::memcmp(&got.res.rho, &model->res.rho, sizeof(float)), 0);
        EXPECT_TRUE(samebits(got.s.gredth, model->s.gredth));
        if (!first) first = got;
        EXPECT_TRUE(samebits(got.s.corr, first->s.corr));
        EXPECT_TRUE(samebits(got.s.gxxc, first->s.gxxc));
      }
    }
  }
}

}  // namespace
