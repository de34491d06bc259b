// The nine settings of group cfg, with their values before reading. Read
// once, then read-only; shared by the configuration reader, the analysis and
// the result file.
#pragma once

#include <cstdint>
#include <string>

namespace vespra {

struct Config {
  std::string fnin;            // input data file (used whole, trailing blanks trimmed)
  std::string fnout;           // result file
  std::int32_t nsim = 0;       // number of AR(1) surrogates
  float ofac = 0.0f;           // oversampling factor
  float hifac = 1.0f;          // highest frequency / mean Nyquist frequency
  std::int32_t n50 = 0;        // number of 50 %-overlapping segments
  std::int32_t iwin = 0;       // spectral window 0..4
  bool mctest = false;         // keep surrogate spectra, Monte-Carlo levels
  float rhopre = -99.0f;       // prescribed lag-1 autocorrelation; < 0: estimate tau
};

}  // namespace vespra
