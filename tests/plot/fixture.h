// Result files for the plot tests, written in the analysis' exact layout
// (free-format header, column list, column-title line, E12.6 rows) with the
// program's own line writer.
#pragma once

#include <string>
#include <utility>
#include <vector>

namespace vespra::plot::test {

struct Fixture {
  std::string datafile = "example.dat";
  float tau = 12.3456f;
  float dof = 3.56f;
  float bandwidth = 0.0234f;
  float alphacrit = 0.009f;  // the header shows 100 (1 - alphacrit) %
  float faccrit = 3.2f;
  bool mctest = false;                 // 14 columns instead of 10
  std::vector<std::vector<float>> rows;  // 10 or 14 values each, row 1 at frequency 0
};

// The header lines (up to and including the closing "#" after the column
// list), the column-title line and the data rows.
std::vector<std::string> headerlines(const Fixture& fx);
std::string titleline(bool mctest);
std::string rowline(const std::vector<float>& values);
std::string resulttext(const Fixture& fx);

// A plausible analysis result: an AR(1) spectrum over `nout` frequencies
// from 0 to `fmax`, scattered like a chi-square variable, with strong narrow
// peaks (20 times the red noise) at the rows listed in `peakrows`.
Fixture redspectrum(int nout, float fmax, const std::vector<int>& peakrows, bool mctest, unsigned seed);

// The text of a data file for the analysis: a record of `span` time units
// at uneven spacing (0.5 to 1.5), unit-variance AR(1) noise with persistence
// time `tau` plus cosines of the given (period, amplitude).
std::string orbitalrecord(double span, double tau, const std::vector<std::pair<double, double>>& cycles,
                          unsigned seed);

}  // namespace vespra::plot::test
