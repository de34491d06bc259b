// SPDX-License-Identifier: MIT
// The per-segment tables of one time axis: window weights, time offsets,
// shifted cosines and sines, and the sums of the Fourier components that
// depend on the times alone. Built once for the data series and read by every
// later spectrum on the same times.
//
// Indices: segment i = 1 .. n50, frequency index k = 1 .. nfreq (k = 1 is
// frequency zero and has no table entries), as in the frequency grid.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

#include "output/diagnostics.h"
#include "spectrum/component.h"

namespace vespra {

struct SpecTables {
  bool built = false;

  // The axis and grid the tables describe.
  std::int32_t n = 0;      // points of the series
  std::int32_t npseg = 0;  // points per segment
  std::int32_t nfreq = 0;  // frequencies
  std::int32_t n50 = 0;    // segments
  float wstep = 0.0f;      // angular frequency step

  // One row of npseg values per segment and frequency, contiguous over the
  // points, so that every sum over a segment is a unit-stride dot product.
  std::vector<float> tcos, tsin;
  std::vector<float> wtau;      // per segment and frequency
  std::vector<float> ww;        // one column of npseg weights per segment
  std::vector<AxisSums> sums;   // per segment and frequency

  // Work arrays of the spectrum, kept so that a surrogate call allocates nothing.
  std::vector<float> twk, xwk;    // npseg
  std::vector<float> ftrx, ftix;  // lfreq

  std::size_t cell(std::int32_t i, std::int32_t k) const {
    return static_cast<std::size_t>(i - 1) * static_cast<std::size_t>(nfreq) + static_cast<std::size_t>(k - 1);
  }
  std::size_t rowstart(std::int32_t i, std::int32_t k) const { return cell(i, k) * static_cast<std::size_t>(npseg); }
  std::span<const float> cosrow(std::int32_t i, std::int32_t k) const {
    return {tcos.data() + rowstart(i, k), static_cast<std::size_t>(npseg)};
  }
  std::span<const float> sinrow(std::int32_t i, std::int32_t k) const {
    return {tsin.data() + rowstart(i, k), static_cast<std::size_t>(npseg)};
  }
  std::span<float> weights(std::int32_t i) {
    return {ww.data() + static_cast<std::size_t>(i - 1) * static_cast<std::size_t>(npseg),
            static_cast<std::size_t>(npseg)};
  }
  std::span<const float> weights(std::int32_t i) const {
    return {ww.data() + static_cast<std::size_t>(i - 1) * static_cast<std::size_t>(npseg),
            static_cast<std::size_t>(npseg)};
  }
};

// Creates the tables for npseg points, nfreq frequencies and n50 segments
// (through create, so a failure ends the run) and records those sizes; the
// tables are not built yet. Counts below zero are taken as zero.
void create_tables(const Diagnostics& diag, SpecTables& tables, std::int32_t npseg, std::int32_t nfreq,
                  std::int32_t n50);

// Releases the tables in the order tsin, tcos, wtau, ww, then the time-axis
// sums and the work arrays; the tables are no longer built.
void release_tables(SpecTables& tables);

}  // namespace vespra
