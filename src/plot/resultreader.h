// SPDX-License-Identifier: MIT
// A result file of the analysis as the plot takes it: read by the one
// reader of result files (output/report.h), with the plot's own checks of
// what it draws on logarithmic axes.
#pragma once

#include <cmath>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <istream>
#include <stdexcept>
#include <string>
#include <vector>

#include "output/resultcolumns.h"

namespace vespra::plot {

// A fault in the input or output of vespra-plot. what() is the complete
// one-line message without the program-name prefix.
class PlotError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// The labels of the column-title line, in column order (the result
// columns' own, output/resultcolumns.h, whose numbers colfreq .. colmc99
// pick a column).
const std::vector<std::string>& columnlabels();

// The columns drawn on the logarithmic power axis for a file with `ncol`
// columns (10 or 14); they must hold positive values.
std::vector<int> plottedcolumns(int ncol);

struct ParsedResult {
  std::string source;      // the name the file was read from (for messages)
  std::string datafile;    // "# File = " value: the analysed data file
  double hifac = 0.0;      // "# HIFAC = "; 0 when the header has none
  double ofac = 0.0;       // "# OFAC = "
  long nsim = 0, n50 = 0, iwin = 0;  // "# Nsim = ", "# n50 = ", "# Iwin = "
  long idum = 0;           // "# idum = ": the seed as the header shows it
  double tau = 0.0;        // "# Avg. tau = "
  bool prescribed = false; // the header has "# PRESCRIBED avg. autocorr. coeff., rho = " (rhopre given)
  double dof = 0.0;        // "# Degrees of freedom = "
  double bandwidth = 0.0;  // "# 6-dB Bandwidth = "
  // The false-alarm level for a search of the whole spectrum, in percent,
  // and its factor on the red-noise spectrum (column 4).
  double critpercent = 0.0;  // "# Critical false-alarm level (Varnelt, 1990) = "
  double faccrit = 0.0;      // "#    ==> corresponding scaling factor for red noise = "
  int ncol = 0;            // 10, or 14 with the Monte-Carlo levels
  // Rows with a frequency above 0; the zero-frequency row (period infinite,
  // usually a vanishing power after detrending) is not plotted and dropped.
  // col[k] holds column k + 1.
  std::vector<std::vector<double>> col;
  std::size_t skippedzero = 0;  // 1 when the file had the zero-frequency row
  // Per plotted row, 1 where the row is not judged like the others (the
  // Nyquist row of an evenly spaced record), as a report names them; empty
  // when none is known.
  std::vector<std::uint8_t> excluded;
  // From the JSON report of the same analysis (--report), when given: the
  // family-wise 95 % factor on Gred_th (NaN: none) and, per plotted row of
  // a peak the report lists, its family-wise p-value (NaN: none) and the
  // period of the stronger peak it may be leakage of (0: none).
  bool hasreport = false;
  double familywise95 = std::nan("");
  struct PeakNote {
    std::size_t row;
    double familywise_p;
    double leakage_of;
  };
  std::vector<PeakNote> notes;
  const PeakNote* note(std::size_t row) const {
    for (const PeakNote& n : notes)
      if (n.row == row) return &n;
    return nullptr;
  }

  std::size_t rows() const { return col.empty() ? 0 : col[0].size(); }
  const std::vector<double>& column(int k) const { return col[static_cast<std::size_t>(k - 1)]; }
  // The whole-spectrum level at each plotted frequency: Gred_th times faccrit.
  std::vector<double> criticallevel() const;
  // Whether Gxx_corr at a plotted row passes that level.
  bool abovecritical(std::size_t row) const { return column(colgxxc)[row] > column(colgredth)[row] * faccrit; }
};

// Parses and checks a result file; `source` names it in messages. Throws
// PlotError on anything that cannot be plotted faithfully, a line beyond
// 1 MiB or a file beyond 4 GiB included.
ParsedResult readresult(std::istream& in, const std::string& source);
ParsedResult loadresult(const std::filesystem::path& path);

// Adds what the JSON report at `path` (vespra --report) says of the same
// analysis: the rows it excludes, the family-wise 95 % factor and its
// peaks' notes. Throws PlotError when the file cannot be read, is not such
// a report (at most 64 MiB) or describes another grid than the result's.
void addreport(ParsedResult& r, const std::filesystem::path& path);

}  // namespace vespra::plot
