// SPDX-License-Identifier: MIT
// The JSON report of an analysis: its settings, version and seed, the
// header's values, the family-wise factors, both runs tests, the rows not
// judged like the others, and every peak above the 95 % chi-square level
// with its verdicts and flags. The result file stays as it is; this is
// where what it does not state is written down.
#pragma once

#include <string>

#include "output/peaks.h"
#include "output/report.h"

namespace vespra {

// The peaks the report lists: the runs of Gxx_corr above the 95 %
// chi-square level, excluded rows never in one (output/peaks.h).

std::vector<PeakRun> report_peaks(const Report& r);

// The document, one line, ending in a line end.
std::string json_report(const Report& r);

}  // namespace vespra
