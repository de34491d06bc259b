// SPDX-License-Identifier: MIT
// Lomb-Scargle Fourier components of one segment, split into the part that
// depends on the times only (trigsetup, run once per segment and time axis)
// and the sums of products that a given set of values needs (lsfourier).
// This is the reference path, every sum a sequential loop over the points
// and every table held whole: tests and benchmarks hold the spectrum plan
// against it.
#pragma once

#include <cstdint>
#include <span>

#include "spectrum/spectables.h"

namespace vespra {

// Fills, for segment i and the frequency indices k = 2 .. nfreq, the time
// offset wtau(k, i), the rows tcos(., k, i) and tsin(., k, i) and the
// time-axis sums. tsamp holds the tables.npseg times of the segment; the
// angular frequency of index k is angular_frequency(k, wstep).
// The tables must have been created for at least nfreq frequencies.
void trigsetup(SpecTables& tables, std::int32_t i, std::span<const float> tsamp, float wstep,
               std::int32_t nfreq);

// Real and imaginary parts ftrx(1 .. lfreq), ftix(1 .. lfreq) of the values
// xx (tables.npseg of them) of segment i, from the tables that trigsetup built
// for the same times; sgn is the sign of the transform and t0 the time origin
// of the phases. Above nfreq the arrays hold zeros and the conjugate mirror.
// ftrx and ftix have at least lfreq elements. Stops the run with the console
// line "Error: 2 * nfreq > lfreq" when the arrays cannot hold the mirror.
void lsfourier(const SpecTables& tables, std::int32_t i, std::span<const float> xx, float wstep,
               std::int32_t nfreq, float sgn, std::int32_t lfreq, float t0, std::span<float> ftrx,
               std::span<float> ftix);

}  // namespace vespra
