// SPDX-License-Identifier: MIT
// Runs test of the corrected data spectrum against the theoretical AR(1)
// spectrum, with the 5 % acceptance region [rcritlo, rcrithi].
#pragma once

#include <cstdint>
#include <span>

#include "mutil/results.h"

namespace vespra {

// Number of runs of equal signs of gxxc - gredth (a zero difference counts as
// positive, an unordered one as negative) and the acceptance bounds for
// Nout = gxxc.size() frequencies.
RunsTest runstest(std::span<const float> gxxc, std::span<const float> gredth);

}  // namespace vespra
