// SPDX-License-Identifier: MIT
// The picture of a result file: the bias-corrected spectrum with the
// red-noise model and the false-alarm levels on a logarithmic power axis.
#pragma once

#include <optional>
#include <span>
#include <string>
#include <vector>

#include "output/peaks.h"
#include "plot/resultreader.h"

namespace vespra::plot {

// The canvas' width in user units; its height follows the content, or the
// aspect ratio asked for.
constexpr double canvaswidth = 1000;

// The run's settings as the result file's header gives them.
struct RunSettings {
  long nsim = 0, n50 = 0, iwin = 0;
  double ofac = 0.0;
  long idum = 0;  // the seed, as "# idum = " shows it
};

// Which peaks are labelled in the frame.
struct LabelChoice {
  enum Kind { strongest, level, ratio, periods, none } kind = strongest;
  std::string levelname;         // with `level`: chi2_95, chi2_99, mc_95, mc_99 or critical
  double minratio = 0.0;         // with `ratio`: the least ratio to the 95 % chi-square level
  std::vector<double> periodlist;  // with `periods`
};

struct PlotOptions {
  bool logfrequency = false;  // frequency axis logarithmic from the first frequency above 0
  std::string unit;           // the record's time unit for the labels; empty: none named
  std::optional<std::string> title;    // replaces the title line; "" leaves it out
  std::optional<RunSettings> settings; // a line of the settings under the title
  std::string ylabel;                  // the power axis' title; empty: "power"
  bool bandwidthbar = false;           // a bar as wide as the 6-dB bandwidth in the frame
  LabelChoice labels;
  bool legendbelow = false;  // the legend under the plot instead of beside it
  double aspect = 0.0;       // canvas height over width; 0: as the content needs
};

// A text for a reader: at most `sig` significant digits, no trailing zeros,
// fixed point from 1e-4 to below 1e6 and "1.5e-7" style beyond.
std::string numlabel(double v, int sig = 4);

// A percentage close to 100 with enough decimals to tell it from 100:
// 99.7506 -> "99.75", 99.975 -> "99.975", 95 -> "95".
std::string percentlabel(double p);

// A run of consecutive plotted rows where Gxx_corr exceeds the 95 %
// chi-square level, none of the result's excluded rows in it; `peak` is
// its row of the largest Gxx_corr (the library's one peak finder,
// output/peaks.h).
using PeakRun = vespra::PeakRun;
std::vector<PeakRun> peakruns(const ParsedResult& r);
// The same runs of Gxx_corr above any level, row by row (the rows of
// frequencies above 0; the spans have one length; rows flagged in
// `excluded`, when given, are never in a run).
std::vector<PeakRun> peakruns(std::span<const double> gxxc, std::span<const double> level,
                              std::span<const std::uint8_t> excluded = {});

// The standalone SVG document (1000 x 520 user units by default, scalable):
// the plot frame on the left, the legend and the list of peaks in a column
// on its right (the legend under the frame with `legendbelow`), so that
// neither covers data. Throws PlotError when the options cannot be drawn
// for this result (a level the file lacks, a period outside the axis, a
// canvas too flat for the plot).
std::string plotsvg(const ParsedResult& r, const PlotOptions& options = {});
// The same, counting in `unlabelled` the peaks that `options.labels` chose
// (other than by default) and that found no free spot or came after the
// most the frame takes.
std::string plotsvg(const ParsedResult& r, const PlotOptions& options, std::size_t& unlabelled);

// How many labels a choice other than the default places at most.
constexpr std::size_t maxchosenlabels = 30;

// The window's name for a header's Iwin ("Hanning" for 2).
std::string windowname(long iwin);

}  // namespace vespra::plot
