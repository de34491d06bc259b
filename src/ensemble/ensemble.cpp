// SPDX-License-Identifier: MIT
#include "ensemble/ensemble.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <functional>
#include <numbers>
#include <vector>

#include "rednoise/random.h"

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

}  // namespace

EnsembleResult Ensemble::run(SpectrumSource& source, float varx, std::span<float> red, SurrogateMatrix& grr,
                             FrequencyArrays& a) const {
  return finish(draw(source, nullptr, [varx] { return varx; }, red, grr, a), a);
}

EnsembleResult Ensemble::run(SpectrumSource& source, const DataSeries& data, std::span<float> red,
                             SurrogateMatrix& grr, FrequencyArrays& a) const {
  return finish(draw(source, &data, data.variance, red, grr, a), a);
}

float Ensemble::draw(SpectrumSource& source, const DataSeries* data, const std::function<float()>& variance,
                     std::span<float> red, SurrogateMatrix& grr, FrequencyArrays& a) const {
  // Without the data series the variance is known before the first pass;
  // with it, once its spectrum is there.
  float varx = data == nullptr ? variance() : 0.0f;
  Diagnostics& diag = hooks_.diag;
  ThreadPool* const pool = hooks_.pool;
  const std::span<const float> t = in_.t;
  const std::int32_t nsim = in_.nsim;
  const bool mctest = in_.mctest;
  const std::size_t nout = a.freq.size();
  // Tasks that each write only their own outputs, on the pool if there is one.
  const TaskRunner tasks = pool != nullptr ? tasks_on(*pool) : TaskRunner{};
  // Frequencies per task of the stores and sums.
  constexpr std::size_t kFreqBlock = 2048;
  const std::size_t nkblocks = (nout + kFreqBlock - 1) / kFreqBlock;

  // The seed stays within 1 .. 2^31 - 2, so -|seed| is always safe.
  NormalStream deviates(-std::abs(in_.seed));
  // The deviates are formed on the threads only when there are several: on
  // one, scanning the pairs twice would only cost time.
  const TaskRunner deviatetasks = pool != nullptr && pool->size() > 1 ? tasks : TaskRunner{};

  std::fill(a.gred_sum.begin(), a.gred_sum.end(), 0.0f);
  std::fill(a.gred_avg.begin(), a.gred_avg.end(), 0.0f);

  // The factors of the recursion depend on the times alone.
  std::vector<float> decay = create<float>(diag, t.size()), sigma = create<float>(diag, t.size());
  ar1_steps(t, in_.tau, decay, sigma);

  // Slot 0 of a batch is the caller's series; the others are created once,
  // before the first surrogate, each no larger than it. With mctest the
  // spectra of a batch go straight into their rows of grr and are scaled
  // there, frequency by frequency, where the values of one frequency are
  // contiguous; without it into work rows, slot 0 the caller's row of grr.
  const std::size_t count = nsim > 0 ? static_cast<std::size_t>(nsim) : 0;
  const std::size_t nb = std::min(std::max<std::size_t>(source.batch(count, mctest), 1), count);
  // The other series are written whole by the deviates before they are read.
  std::vector<Unfilled<float>> reds;
  std::vector<std::vector<float>> rows;
  for (std::size_t b = 1; b < nb; ++b) reds.push_back(create_unfilled<float>(diag.storage, red.size()));
  if (!mctest)
    for (std::size_t b = 1; b < nb; ++b) rows.push_back(create<float>(diag, nout));
  std::vector<float> scale = create<float>(diag, nb);
  const auto series = [&](std::size_t b) { return b == 0 ? red : std::span<float>(reds[b - 1]); };
  const auto workrow = [&](std::size_t b) { return b == 0 ? grr.values().data() : rows[b - 1].data(); };
  // The data series, if it comes, leads the first pass.
  const std::size_t lead = data != nullptr ? 1 : 0;
  std::vector<std::span<const float>> xs(lead + nb);
  std::vector<std::span<float>> fresh(nb);
  std::vector<StridedView> views(lead + nb);
  if (data != nullptr) {
    xs[0] = data->x;
    views[0] = data->gxx;
    if (count == 0) {
      source.take(std::span(xs).first(1), a.freq, std::span(views).first(1));
      varx = variance();
    }
  }

  // Each surrogate is reported once, in order: the first of a batch before
  // the batch is drawn, the others as the share of the batch's pass that is
  // done reaches them, so that a long pass shows how far it is.
  std::size_t reported = 0;
  const auto report = [&](std::size_t upto) {
    if (!hooks_.progress) return;
    while (reported < upto) hooks_.progress(static_cast<std::int32_t>(++reported), nsim);
  };

  std::size_t last = 0;  // slot of the latest surrogate
  for (std::size_t first = 1; first <= count; first += nb) {
    if (hooks_.checkpoint) hooks_.checkpoint();
    const std::size_t m = std::min(nb, count - first + 1);
    const std::size_t at = first == 1 ? lead : 0;  // the batch's first surrogate in xs and views
    report(first);
    // The deviates of the batch in the stream's order, then the recursion
    // of each series, which depends on its own deviates alone.
    for (std::size_t b = 0; b < m; ++b) {
      fresh[b] = series(b).first(t.size());
      xs[at + b] = series(b);
      views[at + b] = mctest ? grr.row(first - 1 + b) : StridedView{workrow(b), nout, 1};
    }
    deviates.fill(std::span(fresh).first(m), deviatetasks);
    run_tasks(tasks, m, [&](std::size_t b) { ar1recursion(decay, sigma, series(b)); });
    {
      // The pool's check on this thread reports the progress of the pass.
      struct Restore {
        ThreadPool* p;
        std::function<void()> check;
        ~Restore() {
          if (p != nullptr) p->set_interrupt(std::move(check));
        }
      } restore{pool, pool != nullptr ? pool->interrupt() : std::function<void()>{}};
      if (pool != nullptr && hooks_.progress)
        pool->set_interrupt([&] {
          if (restore.check) restore.check();
          const auto share = static_cast<std::size_t>(source.done() * static_cast<double>(m));
          report(first + std::min(share, m - 1));
        });
      source.take(std::span(xs).first(at + m), a.freq, std::span(views).first(at + m));
    }
    report(first + m - 1);
    if (at != 0) varx = variance();
    run_tasks(tasks, m, [&](std::size_t b) { scale[b] = varx / spectral_variance(a.freq[1], views[at + b]); });
    // Each frequency sums its surrogates in order; the frequencies are split
    // over the threads.
    if (mctest) {
      // Row r of grr is the scaled spectrum of surrogate r.
      run_tasks(tasks, nkblocks, [&](std::size_t kb) {
        for (std::size_t k = kb * kFreqBlock; k < std::min(nout, (kb + 1) * kFreqBlock); ++k) {
          float* col = grr.column(k).data() + (first - 1);
          for (std::size_t b = 0; b < m; ++b) {
            col[b] = scale[b] * col[b];
            a.gred_sum[k] = a.gred_sum[k] + col[b];
          }
        }
      });
    } else {
      run_tasks(tasks, nkblocks, [&](std::size_t kb) {
        const std::size_t k0 = kb * kFreqBlock, k1 = std::min(nout, (kb + 1) * kFreqBlock);
        for (std::size_t b = 0; b < m; ++b) {
          const float* row = workrow(b);
          for (std::size_t k = k0; k < k1; ++k) a.gred_sum[k] = a.gred_sum[k] + scale[b] * row[k];
        }
      });
    }
    last = m - 1;
  }
  if (last != 0) {
    std::copy(reds[last - 1].begin(), reds[last - 1].end(), red.begin());
    if (!mctest) std::copy_n(rows[last - 1].begin(), nout, grr.values().begin());
  }
  release(scale);
  for (auto& v : reds) release(v);
  for (auto& v : rows) release(v);
  release(decay);
  release(sigma);

  return varx;
}

EnsembleResult Ensemble::finish(float varx, FrequencyArrays& a) const {
  EnsembleResult res;
  res.idum = -std::abs(in_.seed);
  const std::size_t nout = a.freq.size();
  const float fnsim = static_cast<float>(in_.nsim);
  for (std::size_t k = 0; k < nout; ++k) a.gred_avg[k] = a.gred_sum[k] / fnsim;
  scale_to(varx, a.freq[1], view(a.gred_avg));

  const float arg = -in_.avgdt / in_.tau;
  res.rho = std::exp(arg);
  ar1_spectrum(res.rho, a.freq, varx, a.gred_th);
  bias_correction(a.gxx, a.gred_avg, a.gred_th, a.corrfac, a.gxx_corr);
  return res;
}

void ar1_spectrum(float rho, std::span<const float> freq, float varx, std::span<float> gred_th) {
  const std::size_t nout = freq.size();
  const float rho2 = rho * rho;
  const float fnyq = freq[nout - 1];
  for (std::size_t k = 0; k < nout; ++k) {
    const float carg = std::numbers::pi_v<float> * freq[k] / fnyq;
    gred_th[k] = (1.0f - rho2) / (1.0f - 2.0f * rho * std::cos(carg) + rho2);
  }
  scale_to(varx, freq[1], StridedView{gred_th.data(), nout, 1});
}

void bias_correction(std::span<const float> gxx, std::span<const float> gred_avg, std::span<const float> gred_th,
                     std::span<float> corrfac, std::span<float> gxx_corr) {
  for (std::size_t k = 0; k < corrfac.size(); ++k) {
    corrfac[k] = gred_avg[k] / gred_th[k];
    // A zero factor (no surrogate power at this frequency) corrects nothing.
    gxx_corr[k] = corrfac[k] != 0.0f ? gxx[k] / corrfac[k] : 0.0f;
  }
}

}  // namespace vespra
