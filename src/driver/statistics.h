// SPDX-License-Identifier: MIT
// The statistics of a result, one entry each: what it needs of the
// analysis, when it is formed, what it adds to the result and to the
// report, and the header keys and columns it states (whose names the
// Python module gives them, output/report.h and output/resultcolumns.h).
// A statistic is a file of its own (stat_*.cpp) with the function that
// makes its entry, and one line in the table of statistics.cpp.
// analyse() forms each at its stage, report_of() lets each add its part,
// both in table order.
#pragma once

#include <span>
#include <vector>

#include "driver/analyse.h"
#include "output/report.h"

namespace vespra {

// When a statistic is formed: from the segments alone, before any work (so
// that a statistic that cannot be formed stops the run before it), or once
// the ensemble has made the spectra.
enum class StatisticStage { segments, spectra };

// What a statistic may take of the analysis; the spectra are empty at the
// segments stage.
struct StatisticInputs {
  const Settings& settings;
  std::int32_t npseg;
  Diagnostics& diag;
  const TaskRunner& tasks;
  std::span<const float> gxxc, gredth, corr;
  std::span<float> surrogates;    // every surrogate spectrum with mctest, column after column; may be reordered
  std::span<float> mclevels[4];   // the Monte-Carlo levels' arrays, created by the analysis with mctest
  std::span<const float> gredavg;          // <Gred>, the surrogates' average spectrum
  std::span<const std::uint8_t> excluded;  // 1 for each row not judged like the others
};

struct Statistic {
  const char* name;
  const char* needs;                 // what of the analysis it takes
  StatisticStage stage;
  std::span<const HeaderKey> keys;   // the header lines it states
  std::span<const int> columns;      // the result columns it states
  // Forms its values into the result; stops the run (RunStop) when it cannot.
  void (*form)(const StatisticInputs& in, Result& r);
  // Adds its values to the report; the result's columns may be moved out.
  void (*report)(Result& r, Report& out);
};

// The entries, each made in its own file.
Statistic chi_square_levels();
Statistic familywise_level();
Statistic monte_carlo_levels();
Statistic critical_level();
Statistic runs_test();
Statistic calibrated_runs_test();

std::span<const Statistic> statistics();

// Forms every statistic of `stage` into r, in table order.
void form_statistics(StatisticStage stage, const StatisticInputs& in, Result& r);

}  // namespace vespra
