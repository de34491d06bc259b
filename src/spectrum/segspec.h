// The segment-averaged spectrum of a series on the data's time axis.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>

#include "output/diagnostics.h"
#include "spectrum/spectables.h"
#include "spectrum/strided.h"

namespace vespra {

// Spectrum of x on the times t: n50 half-overlapping segments, each
// detrended, tapered with the window iwin and transformed, the squared moduli
// summed over the segments and scaled to a one-sided density. Writes
// freq(1 .. nfreq) and gxx(1 .. nfreq) and zeroes the rest of gxx.
//
// With newaxis true the window weights and trigonometric tables of every
// segment are (re)built in `tables` for the times t; with newaxis false the
// tables built earlier for the same times are reused, which is what makes a
// surrogate spectrum cheap. Creation failures end the run through allocfail.
void segspec(const Diagnostics& diag, SpecTables& tables, bool newaxis, std::span<const float> t,
             std::span<const float> x, float ofac, float hifac, std::int32_t n50, std::int32_t iwin,
             std::span<float> freq, StridedView gxx);

// Number of surrogate series whose spectra are best taken together: enough
// to make one pass over the tables serve many series, few enough that their
// segments stay in the cache.
inline constexpr std::size_t kSpecBatch = 16;

// The spectra of several series on the times t for which `tables` were built
// (what segspec with newaxis false gives): xs[b] gives gxx[b], bit for bit
// the spectrum segspec gives for xs[b] alone, while each table row is read
// once for the whole batch. The weights come from the tables; iwin is
// accepted for symmetry with segspec. Any number of series is accepted.
// Creates the batch work arrays on first use (allocfail on failure).
void segspec_batch(const Diagnostics& diag, SpecTables& tables, std::span<const float> t,
                  std::span<const std::span<const float>> xs, float ofac, float hifac, std::int32_t n50,
                  std::int32_t iwin, std::span<float> freq, std::span<const StridedView> gxx);

}  // namespace vespra
