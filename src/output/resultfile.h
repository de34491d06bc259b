// The result file: a commented header with the settings and the estimated
// quantities, the column list, the column-title line and one row of numbers
// per frequency.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "driver/runcontext.h"

namespace vespra {

struct ResultData {
  Config cfg;                  // the settings; fnin is the series analysed ("TimeSeries.avg" after duplicate averaging)
  std::int32_t idum = 0;       // starting seed
  float varx = 0, avgdt = 0, rho = 0, tau = 0, dof = 0, bandwidth = 0;
  float alphacrit = 0, faccrit = 0;        // header shows 100*(1-alphacrit), in float
  std::int32_t rcritlo = 0, rcrithi = 0, rtest = 0;
  std::int32_t telapsed = 0;
  float fac80 = 0, fac90 = 0, fac95 = 0, fac99 = 0;
  std::span<const float> freq, gxx, gxxc, gredth, grravg, corr;   // Nout each
  std::span<const float> ci80, ci90, ci95, ci99;                  // Nout each when mctest, else empty
};

// Elapsed whole seconds between two clock readings (milliseconds of the day), across midnight.
std::int32_t elapsedseconds(std::int32_t start, std::int32_t end);

// Every line of the result file, in order, without line ends. Throws
// std::invalid_argument when the per-frequency arrays differ in length.
std::vector<std::string> resultlines(const ResultData& r);

// Writes the result file atomically: a temporary file beside `fnout`, then a
// rename, so that a failed run never leaves a truncated result and an earlier
// result survives until the new one is complete. If it cannot be created:
// stop with the free-format log line of " Error - Can't create " followed by fnout.
void writeresultfile(const std::string& fnout, const ResultData& r);

}  // namespace vespra
