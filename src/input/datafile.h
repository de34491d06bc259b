// The two passes over the data file: the scan that counts the records and
// derives the sizes of the analysis, and the read that stores the series.
#pragma once

#include <cstdint>
#include <string>

#include "driver/runcontext.h"
#include "spectrum/freqgrid.h"

namespace vespra {

struct ScanResult {
  std::int32_t n = 0;       // N
  std::int32_t nout = 0;    // Nout
  std::int32_t npseg = 0;
  float t1 = 0, tn = 0;
  FreqGrid grid;
};

// Scans the data file, prints the five dimension lines and the empty line on
// ctx.console. Reads n50, ofac and hifac from ctx.cfg. Stops the run when the
// file cannot be opened or holds too little data for the analysis; says on
// ctx.err when the data end at a record that cannot be read.
ScanResult scandata(RunContext& ctx, const std::string& fnin);

// Reads n records into s.t and s.x, which the caller has created with n
// elements.
void readseries(RunContext& ctx, const std::string& fnin, std::int32_t n, Series& s);

}  // namespace vespra
