// SPDX-License-Identifier: MIT
// Equivalent degrees of freedom of the segment-averaged spectrum and the
// chi-square false-alarm levels for red noise.
#pragma once

#include <cstdint>

#include "mutil/results.h"
#include "output/diagnostics.h"

namespace vespra {

// Equivalent degrees of freedom of n50 half-overlapping segments tapered with
// window iwin (0..4); NaN for a window number outside that range.
float wosadof(std::int32_t iwin, std::int32_t n50);

// The p-quantile of the standard normal distribution. A search that does not
// converge writes its message, sets errflag = 1 and returns NaN.
float getz(Diagnostics& diag, float p);

// The chi-square value with dof degrees of freedom exceeded with probability
// p: bisection for dof <= 30, the Wilson-Hilferty approximation above. A
// search that does not converge writes its message, sets errflag = 1 and
// returns NaN.
float getchi2(Diagnostics& diag, float dof, float p);

// dof and the 80/90/95/99 % scaling factors (chi-square value / dof). All
// four searches are made; the caller checks errflag afterwards.
ChiLevels chi_levels(Diagnostics& diag, std::int32_t iwin, std::int32_t n50);

// The critical false-alarm level alphacrit = 1/npseg for segments of npseg
// points, and its scaling factor; the caller checks errflag afterwards. Up to
// 30 degrees of freedom the search is getchi2's bisection in double
// precision, so that it converges for every npseg (in single precision it
// cannot above about 33000 points per segment); above, getchi2 itself.
CritLevel critlevel(Diagnostics& diag, float dof, std::int32_t npseg);

}  // namespace vespra
