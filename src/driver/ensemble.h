// The Monte-Carlo ensemble of AR(1) surrogates on the data's own times and
// the bias correction of the data spectrum.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <span>
#include <vector>

#include "driver/runcontext.h"
#include "rednoise/random.h"
#include "spectrum/segspec.h"
#include "spectrum/specplan.h"

namespace vespra {

// The per-frequency arrays of a run, Nout values each.
struct Spectra {
  std::vector<float> freq, gxx, gxxc, grrsum, grravg, gredth, corr;
};

struct EnsembleResult {
  std::int32_t idum = 0;  // starting value of the random stream, as reported
  float rho = 0.0f;       // lag-1 autocorrelation of the model at avgdt
};

// Draws ctx.cfg.nsim surrogates with persistence time tau, takes the spectrum
// of each through the plan built for the data's times, and fills grrsum,
// grravg, gredth, corr and gxxc of `s`. `grr` holds nsim x Nout values stored
// column by column when ctx.cfg.mctest is set (each row the scaled spectrum of
// one surrogate), else one work row of Nout values. `red` is the surrogate
// series (N values).
//
// The surrogates are drawn in order from the one random stream, `batch` at a
// time (0: the plan's batch_limit, bound by memory without mctest); the spectra of a batch are
// taken together on the plan's threads, then scaled and summed in surrogate
// order: the results depend on neither `batch` nor the thread count. The
// other series and work rows of a batch and the factors of the recursion are
// created here. On return `red` holds the last surrogate and, without mctest,
// `grr` its unscaled spectrum.
EnsembleResult ensemble(RunContext& ctx, SpectrumPlan& plan, RandomState& rng, float tau, float avgdt,
                        float varx, std::span<float> red, std::span<float> grr, Spectra& s, std::size_t batch = 0);

// The same through the plain transcription, one surrogate at a time with
// segspec on the tables it built for the data (the reference of tests and
// benchmarks).
EnsembleResult ensemble_plain(RunContext& ctx, SpecTables& tables, RandomState& rng, float tau, float avgdt,
                             float varx, std::span<float> red, std::span<float> grr, Spectra& s);

// Variance of a spectrum on the frequency grid: freq(2) times the sum of its
// values, summed in double precision and stored in single precision.
float spectral_variance(float df, StridedView g);

}  // namespace vespra
