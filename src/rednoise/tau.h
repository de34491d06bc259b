// SPDX-License-Identifier: MIT
// Persistence time of the red-noise model: an AR(1) least-squares fit per
// segment, bias-corrected and averaged over the segments of the spectrum.
#pragma once

#include <cstdint>
#include <span>

#include "mutil/tasks.h"
#include "output/diagnostics.h"

namespace vespra {

// Mean and variance (corrected two-pass formula), summed in double and
// stored in single precision.
void meanvar(std::span<const float> data, float& mean, float& var);

// Lag-1 autocorrelation sum x(i) x(i-1) / sum x(i)^2 over i >= 2, summed in
// single precision.
float lag1corr(std::span<const float> x);

// Estimate of one segment (times increasing, values detrended). Returns true
// when the estimate succeeded; tau and rho are written only then.
bool tauest(Diagnostics& diag, std::span<const float> t, std::span<const float> x, float& tau, float& rho);

// Persistence time of the series (t, x) with n50 segments. The segments are
// estimated as numbered tasks through `tasks` (one after the other without
// it); the result, the log and the flags do not depend on how they run.
float gettau(Diagnostics& diag, std::span<const float> t, std::span<const float> x, std::int32_t n50,
             const TaskRunner& tasks = {});

}  // namespace vespra
