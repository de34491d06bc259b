// SPDX-License-Identifier: MIT
// The segment-averaged spectrum of a series on the data's time axis on the
// reference path (see lsfourier.h), which the spectrum plan is held against.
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

}  // namespace vespra
