// The Monte-Carlo ensemble of AR(1) surrogates on the data's own times and
// the bias correction of the data spectrum.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

#include "driver/runcontext.h"
#include "rednoise/random.h"
#include "spectrum/segspec.h"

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
// of each through the stored tables, and fills grrsum, grravg, gredth, corr
// and gxxc of `s`. `grr` holds nsim x Nout values stored column by column when
// ctx.cfg.mctest is set (each row the scaled spectrum of one surrogate), else
// one work row of Nout values. `red` is the surrogate series (N values).
//
// The surrogates are drawn in order, `batch` at a time, and the spectra of a
// batch are taken together (segspec_batch), then scaled and summed in order:
// the results do not depend on `batch`. The other batch-1 series and work
// rows are created here. On return `red` holds the last surrogate and, without
// mctest, `grr` its unscaled spectrum.
EnsembleResult ensemble(RunContext& ctx, SpecTables& tables, RandomState& rng, float tau,
                        float avgdt, float varx, std::span<float> red, std::span<float> grr,
                        Spectra& s, std::size_t batch = kSpecBatch);

// Variance of a spectrum on the frequency grid: freq(2) times the sum of its
// values, summed in double precision and stored in single precision.
float spectral_variance(float df, StridedView g);

}  // namespace vespra
