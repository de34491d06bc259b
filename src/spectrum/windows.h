// SPDX-License-Identifier: MIT
// Spectral windows laid over a segment's time span, and their 6-dB bandwidth.
#pragma once

#include <cstdint>
#include <span>

namespace vespra {

// What is known of each spectral window, by its number iwin: the one table
// that the weights, the bandwidth, the degrees of freedom, the settings check
// and the help read.
struct WindowFacts {
  std::int32_t iwin;
  const char* name;   // as the help names it
  float bandwidth;    // 6-dB bandwidth in units of ofac * df
  float overlapcorr;  // correlation of adjacent 50 %-overlapping segments
};

inline constexpr WindowFacts kWindows[] = {
    {0, "rectangular", 1.21f, 0.5f},
    {1, "Welch", 1.59f, 0.344f},
    {2, "Hanning", 2.0f, 0.167f},
    {3, "triangular", 1.78f, 0.25f},
    {4, "Blackman-Harris", 2.26f, 0.096f},
};

// The window iwin, or nullptr when there is none of that number.
constexpr const WindowFacts* window_facts(std::int32_t iwin) {
  for (const WindowFacts& w : kWindows)
    if (w.iwin == iwin) return &w;
  return nullptr;
}

// Weights of the window iwin (0 rectangular, 1 Welch, 2 Hanning, 3 triangular,
// 4 three-term Blackman-Harris) for the increasing times tsamp of one segment,
// scaled so that their squares sum to the number of points. ww has the size of
// tsamp. Any other iwin has no window: the weights come back as NaN.
void winweights(std::span<const float> tsamp, std::int32_t iwin, std::span<float> ww);

// 6-dB bandwidth ofac * df * factor(iwin); NaN for an unknown window.
float bandwidth6db(std::int32_t iwin, float df, float ofac);

}  // namespace vespra
