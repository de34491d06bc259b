// The peaks of a spectrum above a false-alarm level.
#pragma once

#include <cstddef>
#include <span>
#include <vector>

namespace vespra::python {

// Each run of consecutive frequencies whose power lies above the level is
// one peak, reported at its largest power (the first of equal ones); the
// row of frequency 0 (an infinite period) never belongs to a peak. Returns
// the rows of the peaks in frequency order; the three spans have one length.
std::vector<std::size_t> peak_rows(std::span<const double> freq, std::span<const double> power,
                                   std::span<const double> level);

}  // namespace vespra::python
