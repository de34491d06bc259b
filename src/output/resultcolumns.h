// SPDX-License-Identifier: MIT
// The columns of the result file: the one place that names them. The writer
// lists and titles them from here, the plot's reader recognises them from
// here, and the tests and the install test read them from here (the install
// test parses the table below, one column a line).
#pragma once

#include <cstddef>
#include <span>

namespace vespra {

struct ResultColumn {
  int number;           // 1-based, as the column list numbers it
  const char* name;     // a name fit for code and tables (Python's, for one)
  const char* label;    // in the column list and the title line
  const char* meaning;  // in the column list
  bool montecarlo;      // written only with the Monte-Carlo levels (mctest)
  int gap;              // blanks before the label in the title line
};

inline constexpr ResultColumn kResultColumns[] = {
    {1, "freq", "Freq", "frequency", false, 0},
    {2, "gxx", "Gxx", "spectrum of input data", false, 11},
    {3, "gxx_corr", "Gxx_corr", "bias-corrected spectrum of input data", false, 9},
    {4, "gred_th", "Gred_th", "theoretical AR(1) spectrum", false, 6},
    {5, "gred_avg", "<Gred>", "average spectrum of Nsim AR(1) time series (uncorrected)", false, 8},
    {6, "corrfac", "CorrFac", "Gxx / Gxx_corr", false, 7},
    {7, "chi2_80", "80%-Chi2", "80-% false-alarm level (Chi^2)", false, 7},
    {8, "chi2_90", "90%-Chi2", "90-% false-alarm level (Chi^2)", false, 6},
    {9, "chi2_95", "95%-Chi2", "95-% false-alarm level (Chi^2)", false, 6},
    {10, "chi2_99", "99%-Chi2", "99-% false-alarm level (Chi^2)", false, 6},
    {11, "mc_80", "80%-MC", "80-% false-alarm level (MC)", true, 7},
    {12, "mc_90", "90%-MC", "90-% false-alarm level (MC)", true, 8},
    {13, "mc_95", "95%-MC", "95-% false-alarm level (MC)", true, 8},
    {14, "mc_99", "99%-MC", "99-% false-alarm level (MC)", true, 8},
};

// Columns of a result without and with the Monte-Carlo levels.
inline constexpr int kChi2Columns = 10;
inline constexpr int kAllColumns = static_cast<int>(std::size(kResultColumns));

// The column numbers, for code that picks a column.
enum ResultColumnNumber : int {
  colfreq = 1, colgxx, colgxxc, colgredth, colgredavg, colcorr,
  colchi80, colchi90, colchi95, colchi99,
  colmc80, colmc90, colmc95, colmc99,
};

// The columns a result has, with or without the Monte-Carlo levels.
constexpr std::span<const ResultColumn> result_columns(bool mctest) {
  return std::span<const ResultColumn>(kResultColumns).first(mctest ? kAllColumns : kChi2Columns);
}

// Numbered in order, the Monte-Carlo columns last.
constexpr bool columns_in_order() {
  for (int i = 0; i < kAllColumns; ++i)
    if (kResultColumns[i].number != i + 1 || kResultColumns[i].montecarlo != (i >= kChi2Columns)) return false;
  return colmc99 == kAllColumns;
}
static_assert(columns_in_order());

// Column `number` (1 .. 14).
constexpr const ResultColumn& result_column(int number) {
  return kResultColumns[static_cast<std::size_t>(number - 1)];
}

}  // namespace vespra
