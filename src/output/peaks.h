// SPDX-License-Identifier: MIT
// The one peak finder of the system, which the picture, the peak table, the
// Python module and the report share, and the rows that are never judged
// like the others.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

namespace vespra {

// Whether the spacings of the times t (single precision, measured from the
// first time) are all equal within single-precision rounding: the largest
// and the smallest spacing differ by at most 8 float epsilons of the
// largest time's magnitude plus 8 of the mean spacing. Fewer than three
// times are not evenly spaced in any useful sense and count as not.
bool evenly_spaced(std::span<const float> t);

// The rows of the frequency grid that are not judged like the others, 1 for
// each: frequency 0 (the mean, removed by detrending) and, for an evenly
// spaced record, its Nyquist row, whose periodogram value has two degrees
// of freedom fewer: the one row whose frequency lies within half a grid
// step of 1 / (2 dt), dt the common spacing. The rows are never a peak and
// enter neither the family-wise level nor the calibrated runs test.
std::vector<std::uint8_t> excluded_rows(std::span<const float> freq, std::span<const float> t);

// A run of consecutive rows where Gxx_corr exceeds a level, no excluded
// row in it: `peak` is its row of the largest Gxx_corr (the first of
// equal ones), `ratio` Gxx_corr over the level at that row.
struct PeakRun {
  std::size_t first = 0, last = 0, peak = 0;
  double ratio = 0.0;
};

// The runs of gxxc above level, in row order; an excluded row (a nonzero
// flag; no flags: none) ends a run and is never in one.
std::vector<PeakRun> find_peaks(std::span<const double> gxxc, std::span<const double> level,
                                std::span<const std::uint8_t> excluded = {});

}  // namespace vespra
