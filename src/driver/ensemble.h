// SPDX-License-Identifier: MIT
// The Monte-Carlo ensemble of AR(1) surrogates on the data's own times and
// the bias correction of the data spectrum.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <span>
#include <vector>

#include "driver/services.h"
#include "significance/surrogates.h"
#include "spectrum/strided.h"

namespace vespra {

// The per-frequency arrays of a run, Nout values each.
struct Spectra {
  std::vector<float> freq, gxx, gxxc, grrsum, grravg, gredth, corr;
};

struct EnsembleResult {
  std::int32_t idum = 0;  // starting value of the random stream, as reported
  float rho = 0.0f;       // lag-1 autocorrelation of the model at avgdt
};

// The data series, when its spectrum is taken in the ensemble's first pass
// beside the surrogates' (the table blocks are then built once for all of
// them): the spectrum goes to gxx, and variance() is called once it is
// there, before any surrogate's is scaled, and gives the variance varx that
// the surrogates are scaled to.
struct DataSeries {
  std::span<const float> x;
  StridedView gxx;
  std::function<float()> variance;
};

// Draws `nsim` surrogates with persistence time tau on the times t, from the
// random stream of `seed`, takes their spectra through `spectra` (built for
// t) and fills grrsum, grravg, gredth, corr and gxxc
// of `s`. `grr` has nsim rows with mctest (each the scaled spectrum of one
// surrogate), else one work row; `red` is the surrogate series (N values).
//
// The surrogates are drawn in order from the one random stream, a batch at
// a time (as many as spectra.batch() advises); the spectra of a batch are taken together, then scaled and summed
// in surrogate order: the results depend on neither the batch size nor the
// thread count. The other series and work rows of a batch and the factors of
// the recursion are created here. On return `red` holds the last surrogate
// and, without mctest, `grr` its unscaled spectrum. Progress and
// cancellation go through `sv`. The deviates, the recursion of each
// surrogate, its scale and the stores and sums of each frequency run as
// tasks on `pool` (nullptr: sv.pool, and with neither on this thread); every
// deviate keeps its place in the stream and every sum its order, so the
// results depend on no thread count.
// With `data` its spectrum is taken in the first pass (alone when nsim < 1)
// and varx is the one its variance() gives.
EnsembleResult ensemble(const Services& sv, BatchSpectra& spectra, std::span<const float> t, std::int32_t nsim,
                        bool mctest, std::int32_t seed, float tau, float avgdt, float varx, std::span<float> red,
                        SurrogateMatrix& grr, Spectra& s, ThreadPool* pool = nullptr, const DataSeries* data = nullptr);

// Variance of a spectrum on the frequency grid: freq(2) times the sum of its
// values, summed in double precision and stored in single precision.
float spectral_variance(float df, StridedView g);

}  // namespace vespra
