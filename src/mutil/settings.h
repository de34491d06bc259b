// SPDX-License-Identifier: MIT
// The settings of an analysis and the ten values of group cfg (the settings
// and the two file names), with their values before reading. Read once, then
// read-only; shared by the configuration reader, the analysis and the result
// file.
#pragma once

#include <cstdint>
#include <string>

namespace vespra {

// What an analysis computes from a series. The seed is not in the
// configuration file: the run takes it from VESPRA_SEED or the clock.
struct Settings {
  std::int32_t nsim = 0;       // number of AR(1) surrogates
  float ofac = 0.0f;           // oversampling factor
  float hifac = 1.0f;          // highest frequency / mean Nyquist frequency
  std::int32_t n50 = 0;        // number of 50 %-overlapping segments
  std::int32_t iwin = 0;       // spectral window 0..4
  bool mctest = false;         // keep surrogate spectra, Monte-Carlo levels
  float rhopre = -99.0f;       // prescribed lag-1 autocorrelation; < 0: estimate tau
  float tol = 0.0f;            // relative accuracy of the non-uniform FFT mode; 0: the exact path
  std::int32_t seed = 0;       // random stream, 1 .. 2^31 - 2; the result reports -seed as idum
};

struct Config : Settings {
  std::string fnin;            // input data file (used whole, trailing blanks trimmed)
  std::string fnout;           // result file
};

}  // namespace vespra
