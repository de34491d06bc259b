// SPDX-License-Identifier: MIT
// The picture of a result file: the bias-corrected spectrum with the
// red-noise model and the false-alarm levels on a logarithmic power axis.
#pragma once

#include <span>
#include <string>
#include <vector>

#include "plot/resultreader.h"

namespace vespra::plot {

struct PlotOptions {
  bool logfrequency = false;  // frequency axis logarithmic from the first frequency above 0
  std::string unit;           // the record's time unit for the labels; empty: none named
};

// A text for a reader: at most `sig` significant digits, no trailing zeros,
// fixed point from 1e-4 to below 1e6 and "1.5e-7" style beyond.
std::string numlabel(double v, int sig = 4);

// A percentage close to 100 with enough decimals to tell it from 100:
// 99.7506 -> "99.75", 99.975 -> "99.975", 95 -> "95".
std::string percentlabel(double p);

// A run of consecutive plotted rows where Gxx_corr exceeds the 95 %
// chi-square level; `peak` is the row of the largest ratio of the two.
struct PeakRun {
  std::size_t first = 0, last = 0, peak = 0;
  double ratio = 0.0;
};
std::vector<PeakRun> peakruns(const ParsedResult& r);
// The same runs of Gxx_corr above any level, row by row (the rows of
// frequencies above 0; the spans have one length).
std::vector<PeakRun> peakruns(std::span<const double> gxxc, std::span<const double> level);

// The standalone SVG document (1000 x 520 user units, scalable): the plot
// frame on the left, the legend and the list of peaks in a column on its
// right, so that neither covers data.
std::string plotsvg(const ParsedResult& r, const PlotOptions& options = {});

}  // namespace vespra::plot
