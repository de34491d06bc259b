// Spectral windows laid over a segment's time span, and their 6-dB bandwidth.
#pragma once

#include <cstdint>
#include <span>

namespace vespra {

// Weights of the window iwin (0 rectangular, 1 Welch, 2 Hanning, 3 triangular,
// 4 three-term Blackman-Harris) for the increasing times tsamp of one segment,
// scaled so that their squares sum to the number of points. ww has the size of
// tsamp. Any other iwin has no window: the weights come back as NaN.
void winweights(std::span<const float> tsamp, std::int32_t iwin, std::span<float> ww);

// 6-dB bandwidth ofac * df * factor(iwin); NaN for an unknown window.
float bandwidth6db(std::int32_t iwin, float df, float ofac);

}  // namespace vespra
