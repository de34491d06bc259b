// SPDX-License-Identifier: MIT
// The ensemble's test fixture: a series with its data spectrum, on which
// every run() draws a fresh ensemble as the analysis does, through a chosen
// spectrum method and thread count, with the progress lines captured.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <vector>

#include "driver/analyse.h"
#include "ensemble/ensemble.h"
#include "spectrum/freqgrid.h"
#include "support/testsupport.h"

namespace vespra::test {

struct EnsembleOutcome {
  EnsembleResult res;
  FrequencyArrays s;
  std::vector<float> grr, red;  // grr column by column, as the matrix holds it
  std::string console;
  int variances = 0;
};

class EnsembleAxis {
 public:
  EnsembleAxis(Series series, std::int32_t n50, std::int32_t iwin, float ofac, unsigned threads = 2)
      : series_(std::move(series)), settings_{ofac, 1.0f, n50, iwin}, pool_(threads) {
    const auto& t = series_.t;
    nout_ = static_cast<std::size_t>(freqgrid(series_.n(), t.front(), t.back(), n50, ofac, 1.0f).nfreq);
    freq_.assign(nout_, 0.0f);
    gxx_.assign(nout_, 0.0f);
    const auto source = build(planned_method(), freq_, gxx_);
    avgdt_ = mean_spacing(t);
    varx_ = spectral_variance(freq_[1], StridedView{gxx_.data(), nout_, 1});
  }

  // A fresh ensemble: every output starts from a poisoned value, so that a
  // value the ensemble fails to write shows. withdata: the data spectrum is
  // taken in the ensemble's first pass, into o.s.gxx, and the variance the
  // surrogates are scaled to is read from it there (o.variances counts the
  // readings).
  EnsembleOutcome run(bool mctest, std::int32_t nsim, float tau, std::int32_t seed,
                      const SpectrumMethod& method = planned_method(), bool withdata = false) {
    std::vector<float> freq(nout_), gxx(nout_);
    const auto source = build(method, freq, gxx);
    return run_on(*source, mctest, nsim, tau, seed, withdata, &freq);
  }

  // The same through a source of the caller's, built for this axis; o.s.freq
  // starts as `freq` when given (an ensemble without spectra to take leaves
  // it so).
  EnsembleOutcome run_on(SpectrumSource& source, bool mctest, std::int32_t nsim, float tau, std::int32_t seed,
                         bool withdata, const std::vector<float>* freq = nullptr) {
    cc_.console.str("");
    EnsembleOutcome o;
    for (auto* v : {&o.s.gxx_corr, &o.s.gred_sum, &o.s.gred_avg, &o.s.gred_th, &o.s.corrfac}) v->assign(nout_, -1.0f);
    if (freq != nullptr)
      o.s.freq = *freq;
    else
      o.s.freq.assign(nout_, -2.0f);
    o.s.gxx = gxx_;
    o.red.assign(series_.t.size(), -5.0f);
    SurrogateMatrix grr(cc_.diag.storage, mctest ? static_cast<std::size_t>(std::max(nsim, 0)) : 1, nout_);
    for (float& v : grr.values()) v = -3.0f;
    EnsembleHooks hooks(cc_.diag);
    hooks.pool = &pool_;
    hooks.progress = [this](std::int32_t isim, std::int32_t) { progress_line(cc_.diag, isim); };
    if (withdata) o.s.gxx.assign(nout_, -4.0f);
    const StridedView datagxx{o.s.gxx.data(), nout_, 1};
    const DataSeries data{series_.x, datagxx, [&] {
                            ++o.variances;
                            return spectral_variance(o.s.freq[1], datagxx);
                          }};
    const Ensemble ensemble(EnsembleInputs{series_.t, nsim, mctest, seed, tau, avgdt_}, hooks);
    o.res = withdata ? ensemble.run(source, data, o.red, grr, o.s) : ensemble.run(source, varx_, o.red, grr, o.s);
    o.grr.assign(grr.values().begin(), grr.values().end());
    o.console = cc_.console.str();
    return o;
  }

  const Series& series() const { return series_; }
  const SpecSettings& settings() const { return settings_; }
  std::size_t nout() const { return nout_; }
  float avgdt() const { return avgdt_; }
  float varx() const { return varx_; }
  const std::vector<float>& freq() const { return freq_; }
  const std::vector<float>& gxx() const { return gxx_; }
  ThreadPool& pool() { return pool_; }
  Diagnostics& diag() { return cc_.diag; }

  // The spectra of `method` on the axis, its data spectrum taken into freq and gxx.
  std::unique_ptr<SpectrumSource> build(const SpectrumMethod& method, std::vector<float>& freq, std::vector<float>& gxx) {
    const FreqGrid grid = freqgrid(series_.n(), series_.t.front(), series_.t.back(), settings_.n50, settings_.ofac,
                                   settings_.hifac);
    std::unique_ptr<SpectrumSource> source = method.make(series_.t, settings_, grid, cc_.diag, pool_);
    const std::span<const float> xs[] = {series_.x};
    const StridedView out[] = {StridedView{gxx.data(), nout_, 1}};
    source->take(xs, freq, out);
    return source;
  }

 private:
  CapturedDiagnostics cc_;
  Series series_;
  SpecSettings settings_;
  ThreadPool pool_;
  std::vector<float> freq_, gxx_;
  std::size_t nout_ = 0;
  float avgdt_ = 0.0f, varx_ = 0.0f;
};

}  // namespace vespra::test
