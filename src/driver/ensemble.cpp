#include "driver/ensemble.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <functional>
#include <numbers>
#include <vector>

namespace vespra {

float spectral_variance(float df, StridedView g) {
  double sum = 0.0;
  for (std::size_t k = 0; k < g.size; ++k) sum += g[k];
  return static_cast<float>(static_cast<double>(df) * sum);
}

namespace {

// Scale a spectrum so that its variance equals varx.
void scale_to(float varx, float df, StridedView g) {
  const float v = spectral_variance(df, g);
  const float s = varx / v;
  for (std::size_t k = 0; k < g.size; ++k) g[k] = s * g[k];
}

StridedView view(std::vector<float>& v) { return StridedView{v.data(), v.size(), 1}; }

// The spectra of a batch of series, written into their views.
using BatchSpectra = std::function<void(std::span<const std::span<const float>>, std::span<const StridedView>)>;

EnsembleResult run_ensemble(RunContext& ctx, const BatchSpectra& spectra, std::size_t batch, RandomState& rng,
                           float tau, float avgdt, float varx, std::span<float> red, std::span<float> grr,
                           Spectra& s) {
  const Config& cfg = ctx.cfg;
  const std::size_t nout = s.freq.size();
  const std::size_t nrows = cfg.mctest ? static_cast<std::size_t>(cfg.nsim) : 1;
  const std::span<const float> t(ctx.series.t);

  EnsembleResult res;
  // The seed source stays within 1 .. 2^31 - 2, so -|seed| is always safe.
  std::int32_t idum = -std::abs(ctx.seedsource());
  res.idum = idum;

  std::fill(s.grrsum.begin(), s.grrsum.end(), 0.0f);
  std::fill(s.grravg.begin(), s.grravg.end(), 0.0f);

  // The factors of the recursion depend on the times alone.
  std::vector<float> decay = create<float>(ctx.diag, t.size()), sigma = create<float>(ctx.diag, t.size());
  ar1_steps(t, tau, decay, sigma);

  // Slot 0 of a batch is the caller's series; the others are created once,
  // before the first surrogate, each no larger than it. With mctest the
  // spectra of a batch go straight into their rows of grr and are scaled
  // there, frequency by frequency, where the values of one frequency are
  // contiguous; without it into work rows, slot 0 the caller's row of grr.
  const std::size_t nsim = cfg.nsim > 0 ? static_cast<std::size_t>(cfg.nsim) : 0;
  const std::size_t nb = std::min(std::max<std::size_t>(batch, 1), nsim);
  std::vector<std::vector<float>> reds, rows;
  for (std::size_t b = 1; b < nb; ++b) reds.push_back(create<float>(ctx.diag, red.size()));
  if (!cfg.mctest)
    for (std::size_t b = 1; b < nb; ++b) rows.push_back(create<float>(ctx.diag, nout));
  std::vector<float> scale = create<float>(ctx.diag, nb);
  const auto series = [&](std::size_t b) { return b == 0 ? red : std::span<float>(reds[b - 1]); };
  const auto workrow = [&](std::size_t b) { return b == 0 ? grr.data() : rows[b - 1].data(); };
  std::vector<std::span<const float>> xs(nb);
  std::vector<StridedView> views(nb);

  std::size_t last = 0;  // slot of the latest surrogate
  for (std::size_t first = 1; first <= nsim; first += nb) {
    const std::size_t m = std::min(nb, nsim - first + 1);
    for (std::size_t b = 0; b < m; ++b) {
      const std::int32_t isim = static_cast<std::int32_t>(first + b);
      if (isim == 1 || isim % 50 == 0) ctx.diag.out({"ISim =", isim});
      ar1series(decay, sigma, idum, rng, series(b));
      xs[b] = series(b);
      views[b] = cfg.mctest ? StridedView{grr.data() + (first - 1 + b), nout, nrows} : StridedView{workrow(b), nout, 1};
    }
    spectra(std::span(xs).first(m), std::span(views).first(m));
    for (std::size_t b = 0; b < m; ++b) scale[b] = varx / spectral_variance(s.freq[1], views[b]);
    if (cfg.mctest) {
      // Row r of grr is the scaled spectrum of surrogate r; grrsum takes the
      // surrogates of each frequency in order.
      for (std::size_t k = 0; k < nout; ++k) {
        float* col = grr.data() + k * nrows + (first - 1);
        for (std::size_t b = 0; b < m; ++b) {
          col[b] = scale[b] * col[b];
          s.grrsum[k] = s.grrsum[k] + col[b];
        }
      }
    } else {
      for (std::size_t b = 0; b < m; ++b) {
        const float* row = workrow(b);
        for (std::size_t k = 0; k < nout; ++k) s.grrsum[k] = s.grrsum[k] + scale[b] * row[k];
      }
    }
    last = m - 1;
  }
  if (last != 0) {
    std::copy(reds[last - 1].begin(), reds[last - 1].end(), red.begin());
    if (!cfg.mctest) std::copy_n(rows[last - 1].begin(), nout, grr.begin());
  }
  release(scale);
  for (auto& v : reds) release(v);
  for (auto& v : rows) release(v);
  release(decay);
  release(sigma);

  const float fnsim = static_cast<float>(cfg.nsim);
  for (std::size_t k = 0; k < nout; ++k) s.grravg[k] = s.grrsum[k] / fnsim;
  const float df = s.freq[1];
  scale_to(varx, df, view(s.grravg));

  const float arg = -avgdt / tau;
  res.rho = std::exp(arg);
  const float rho2 = res.rho * res.rho;
  const float fnyq = s.freq[nout - 1];
  for (std::size_t k = 0; k < nout; ++k) {
    const float carg = std::numbers::pi_v<float> * s.freq[k] / fnyq;
    s.gredth[k] = (1.0f - rho2) / (1.0f - 2.0f * res.rho * std::cos(carg) + rho2);
  }
  scale_to(varx, df, view(s.gredth));

  for (std::size_t k = 0; k < nout; ++k) {
    s.corr[k] = s.grravg[k] / s.gredth[k];
    // A zero factor (no surrogate power at this frequency) corrects nothing.
    s.gxxc[k] = s.corr[k] != 0.0f ? s.gxx[k] / s.corr[k] : 0.0f;
  }
  return res;
}

}  // namespace

EnsembleResult ensemble(RunContext& ctx, SpectrumPlan& plan, RandomState& rng, float tau, float avgdt,
                        float varx, std::span<float> red, std::span<float> grr, Spectra& s, std::size_t batch) {
  const BatchSpectra spectra = [&](std::span<const std::span<const float>> xs, std::span<const StridedView> views) {
    plan.spectra(xs, s.freq, views);
  };
  // With mctest the matrix of every surrogate spectrum exists anyway, and
  // memory does not bound the passes.
  if (batch == 0) batch = plan.batch_limit(!ctx.cfg.mctest);
  return run_ensemble(ctx, spectra, batch, rng, tau, avgdt, varx, red, grr, s);
}

EnsembleResult ensemble_plain(RunContext& ctx, SpecTables& tables, RandomState& rng, float tau, float avgdt,
                             float varx, std::span<float> red, std::span<float> grr, Spectra& s) {
  const Config& cfg = ctx.cfg;
  const BatchSpectra spectra = [&](std::span<const std::span<const float>> xs, std::span<const StridedView> views) {
    for (std::size_t b = 0; b < xs.size(); ++b)
      segspec(ctx.diag, tables, false, ctx.series.t, xs[b], cfg.ofac, cfg.hifac, cfg.n50, cfg.iwin, s.freq, views[b]);
  };
  return run_ensemble(ctx, spectra, 1, rng, tau, avgdt, varx, red, grr, s);
}

}  // namespace vespra
