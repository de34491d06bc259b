// SPDX-License-Identifier: MIT
#pragma once

#include <span>

namespace vespra {

// Replaces yy by its residuals from the least-squares straight line of yy
// against tt, in single precision with every partial sum rounded.
void detrend(std::span<const float> tt, std::span<float> yy);

}  // namespace vespra
