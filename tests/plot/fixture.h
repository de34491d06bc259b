// SPDX-License-Identifier: MIT
// Result files for the plot tests, written by the analysis' own result-file
// writer from hand-made columns, so that their layout is the real one.
#pragma once

#include <string>
#include <utility>
#include <vector>

namespace vespra::plot::test {

// One frequency's values; the chi-square columns are the writer's, its
// factors times gredth.
struct Row {
  float freq = 0, gxx = 0, gxxc = 0, gredth = 0, grravg = 0, corr = 1;
  float ci80 = 0, ci90 = 0, ci95 = 0, ci99 = 0;  // the Monte-Carlo levels, with mctest
};

struct Fixture {
  std::string datafile = "example.dat";
  float tau = 12.3456f;
  float rhopre = -99.0f;  // at least 0: the header names the autocorrelation as prescribed
  float dof = 3.56f;
  float bandwidth = 0.0234f;
  // Chi-square quantiles over dof for 4 degrees of freedom (80, 90, 95, 99 %).
  float fac80 = 1.497f, fac90 = 1.945f, fac95 = 2.372f, fac99 = 3.319f;
  float alphacrit = 0.009f;  // the header shows 100 (1 - alphacrit) %
  float faccrit = 3.2f;
  bool mctest = false;  // 14 columns instead of 10
  std::vector<Row> rows;  // row 1 usually at frequency 0
};

// Every line of the result file, from the analysis' writer.
std::vector<std::string> resultlines(const Fixture& fx);
std::string resulttext(const Fixture& fx);
// The header lines before the column-title line, and the title line itself.
std::vector<std::string> headerlines(const Fixture& fx);
std::string titleline(bool mctest);
// A data row of these values (10 or 14) in the file's layout.
std::string rowline(const std::vector<float>& values);

// A plausible analysis result: an AR(1) spectrum over `nout` frequencies
// from 0 to `fmax`, scattered like a chi-square variable, with strong narrow
// peaks (20 times the red noise) at the rows listed in `peakrows`.
Fixture redspectrum(int nout, float fmax, const std::vector<int>& peakrows, bool mctest, unsigned seed);

// The text of a data file for the analysis: a record of about `span` time
// units at uneven spacing (0.5 to 1.5), unit-variance AR(1) noise with
// persistence time `tau` plus cosines of the given (period, amplitude).
std::string orbitalrecord(double span, double tau, const std::vector<std::pair<double, double>>& cycles,
                          unsigned seed);

}  // namespace vespra::plot::test
