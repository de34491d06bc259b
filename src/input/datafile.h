// The two passes over the data file: the scan that counts the records and
// derives the sizes of the analysis, and the read that stores the series.
#pragma once

#include <cstdint>
#include <string>

#include "mutil/series.h"
#include "output/diagnostics.h"
#include "spectrum/freqgrid.h"

namespace vespra {

struct ScanResult {
  std::int32_t n = 0;  // N
  float t1 = 0, tn = 0;
  FreqGrid grid;       // npseg and Nout (nfreq) among the rest
  std::int32_t nout() const { return grid.nfreq; }
};

// Scans the data file, derives the grid for the settings n50, ofac and hifac
// and prints the five dimension lines and the empty line on the console.
// Stops the run when the file cannot be opened or holds too little data for
// the analysis; says on diag.err when the data end at a record that cannot be
// read.
ScanResult scandata(const Diagnostics& diag, const std::string& fnin, std::int32_t n50, float ofac, float hifac);

// Reads n records into s.t and s.x, which the caller has created with n
// elements.
void readseries(const std::string& fnin, std::int32_t n, Series& s);

}  // namespace vespra
