// SPDX-License-Identifier: MIT
// The peaks of a result file as a table for a spreadsheet or a script.
#pragma once

#include <string>

#include "plot/resultreader.h"

namespace vespra::plot {

// CSV with a header row: one row per peak, in order of frequency. A peak is
// a run of consecutive frequencies above 0 where Gxx_corr exceeds the 95 %
// chi-square level, given at its row of the largest ratio to that level
// (the row the picture labels): frequency, period, Gxx_corr, its ratios to
// the 95 and 99 % chi-square levels and, in a 14-column file, to the 95 and
// 99 % Monte-Carlo levels, and whether it passes the critical level for a
// search of the whole spectrum (true/false). Numbers with six significant
// digits, as the result file gives them.
std::string peakscsv(const ParsedResult& r);

}  // namespace vespra::plot
