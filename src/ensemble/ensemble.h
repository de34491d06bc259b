// SPDX-License-Identifier: MIT
// The Monte-Carlo ensemble of AR(1) surrogates on the data's own times, the
// theoretical AR(1) spectrum and the bias correction of the data spectrum.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <span>
#include <vector>

#include "ensemble/methods.h"
#include "output/diagnostics.h"
#include "significance/surrogates.h"
#include "spectrum/strided.h"
#include "spectrum/threadpool.h"

namespace vespra {

// The per-frequency arrays of a run, Nout values each, named as the result
// columns they become; gred_sum (the surrogates' summed spectra) is the
// ensemble's own.
struct FrequencyArrays {
  std::vector<float> freq, gxx, gxx_corr, gred_sum, gred_avg, gred_th, corrfac;
};

struct EnsembleResult {
  std::int32_t idum = 0;  // starting value of the random stream, as reported
  float rho = 0.0f;       // lag-1 autocorrelation of the model at avgdt
};

// What the ensemble is drawn from: the data's times, the number of
// surrogates (their spectra each kept with mctest), the seed of the random
// stream, the persistence time and the mean spacing of the times.
struct EnsembleInputs {
  std::span<const float> t;
  std::int32_t nsim = 0;
  bool mctest = false;
  std::int32_t seed = 0;
  float tau = 0.0f;
  float avgdt = 0.0f;
};

// Where the ensemble's diagnostics and tasks go and what it calls as it runs.
struct EnsembleHooks {
  explicit EnsembleHooks(Diagnostics& d) : diag(d) {}

  Diagnostics& diag;
  // The threads of the recursion, the scales and the sums (nullptr: this
  // thread alone).
  ThreadPool* pool = nullptr;
  // Called before surrogate isim (1 .. nsim) is drawn.
  std::function<void(std::int32_t isim, std::int32_t nsim)> progress;
  // Called on the calling thread between batches; it stops the ensemble by
  // throwing.
  std::function<void()> checkpoint;
};

// The data series, when its spectrum is taken in the ensemble's first pass
// beside the surrogates' (the table blocks are then built once for all of
// them): the spectrum goes to gxx, and variance() is called once it is
// there, before any surrogate's is scaled, and gives the variance that the
// surrogates are scaled to.
struct DataSeries {
  std::span<const float> x;
  StridedView gxx;
  std::function<float()> variance;
};

// Draws in.nsim surrogates with persistence time in.tau on the times in.t,
// from the random stream of in.seed, takes their spectra through `source`
// (built for in.t) and fills gred_sum, gred_avg, gred_th, corrfac and
// gxx_corr of `a` (whose freq and gxx hold Nout values). `grr` has nsim rows
// with mctest (each the scaled spectrum of one surrogate), else one work
// row; `red` is the surrogate series (N values).
//
// The surrogates are drawn in order from the one random stream, a batch at a
// time (as many as source.batch() advises); the spectra of a batch are taken
// together, then scaled and summed in surrogate order. The other series and
// work rows of a batch and the factors of the recursion are created here. On
// return `red` holds the last surrogate and, without mctest, `grr` its
// unscaled spectrum. The deviates, the recursion of each surrogate, its scale
// and the stores and sums of each frequency run as tasks on hooks.pool;
// every deviate keeps its place in the stream and every sum its order, so
// the results depend on neither the batch size nor the thread count.
class Ensemble {
 public:
  Ensemble(const EnsembleInputs& inputs, const EnsembleHooks& hooks) : in_(inputs), hooks_(hooks) {}

  // The surrogates scaled to the variance varx.
  EnsembleResult run(SpectrumSource& source, float varx, std::span<float> red, SurrogateMatrix& grr,
                     FrequencyArrays& a) const;
  // The data spectrum taken in the first pass (alone when nsim < 1) and the
  // surrogates scaled to the variance its variance() gives.
  EnsembleResult run(SpectrumSource& source, const DataSeries& data, std::span<float> red, SurrogateMatrix& grr,
                     FrequencyArrays& a) const;

 private:
  // The passes of the surrogates (and of the data series, if given) into
  // gred_sum, scaled to the variance that `variance` gives; returns it.
  float draw(SpectrumSource& source, const DataSeries* data, const std::function<float()>& variance,
             std::span<float> red, SurrogateMatrix& grr, FrequencyArrays& a) const;
  EnsembleResult finish(float varx, FrequencyArrays& a) const;

  EnsembleInputs in_;
  EnsembleHooks hooks_;
};

// Variance of a spectrum on the frequency grid: freq(2) times the sum of its
// values, summed in double precision and stored in single precision.
float spectral_variance(float df, StridedView g);

// The theoretical spectrum of an AR(1) process with lag-1 autocorrelation
// rho on the grid freq (up to its last frequency, the Nyquist one), scaled
// to the variance varx.
void ar1_spectrum(float rho, std::span<const float> freq, float varx, std::span<float> gred_th);

// The bias correction: corrfac = gred_avg / gred_th and
// gxx_corr = gxx / corrfac, 0 where corrfac is 0 (no surrogate power there).
void bias_correction(std::span<const float> gxx, std::span<const float> gred_avg, std::span<const float> gred_th,
                     std::span<float> corrfac, std::span<float> gxx_corr);

}  // namespace vespra
