// The picture of a result file: the bias-corrected spectrum with the
// red-noise model and the false-alarm levels on a logarithmic power axis.
#pragma once

#include <string>
#include <vector>

#include "plot/resultfile.h"

namespace vespra::plot {

// A text for a reader: at most `sig` significant digits, no trailing zeros,
// fixed point from 1e-4 to below 1e6 and "1.5e-7" style beyond.
std::string numlabel(double v, int sig = 4);

// A run of consecutive plotted rows where Gxx_corr exceeds the 95 %
// chi-square level; `peak` is the row of the largest ratio of the two.
struct PeakRun {
  std::size_t first = 0, last = 0, peak = 0;
  double ratio = 0.0;
};
std::vector<PeakRun> peakruns(const ResultFile& r);

// The standalone SVG document (800 x 500 user units, scalable).
std::string plotsvg(const ResultFile& r);

}  // namespace vespra::plot
