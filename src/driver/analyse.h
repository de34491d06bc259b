// SPDX-License-Identifier: MIT
// The analysis as a library: one function from an in-memory series and its
// settings to every number of the result file.
//
// analyse() takes a series whose times are measured from its first time (as
// the data reader stores them, the origin in Series::t0) and runs the whole
// analysis: the time-axis check and duplicate averaging, the data spectrum,
// the persistence time, the Monte-Carlo ensemble and the bias correction, the
// Monte-Carlo and chi-square levels, the critical level and the runs test. It
// opens no file, looks at no directory, reads no clock and writes only to the
// streams of services.diag; the command-line program and the Python module
// are thin faces over it.
//
// Failures are exceptions, each with the program's own diagnostic:
//   - InvalidSettings (driver/config.h): settings that cannot be analysed;
//     what() is the program's "Error in configuration: ..." text;
//   - OutOfMemory (output/diagnostics.h): storage could not be created;
//   - Cancelled (driver/services.h): services.cancelled said so;
//   - RunStop (output/diagnostics.h): every other stop of the analysis
//     (a descending time axis, a grid or segments too small, constant
//     values, a failed numerical search); what() is its one-line summary.
// All derive from std::exception; OutOfMemory and InvalidSettings from
// RunStop; the faces pick their own errors by these types, never by text.
// Warnings are structured (output/diagnostics.h: kind, segment, values):
// each is noted in services.diag, which writes its log lines, and the
// result lists them; one that forces a value (a forced tau, a zero
// correction factor) sets services.diag.errflag to 2, which keeps the log.
// The memory the run will take is checked at the entry, before any array
// is created (OutOfMemory beyond the physical memory).
//
// write_result() writes the program's result file from a Result, without a
// run: given the same series, settings and seed, the file is the one the
// program writes, byte for byte, apart from the elapsed-time line, which
// prints the `telapsed` it is given.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "driver/services.h"
#include "mutil/results.h"
#include "mutil/series.h"
#include "mutil/settings.h"
#include "output/linewriter.h"
#include "output/report.h"
#include "output/resultfile.h"
#include "spectrum/freqgrid.h"

namespace vespra {

struct Result {
  Settings settings;           // as given, seed included
  std::string name;            // the series analysed, as the header names it (series.name at the end)
  std::int32_t n = 0;          // points of the series analysed, after duplicate averaging
  std::int32_t merged = 0;     // points merged by duplicate averaging, 0 when none
  FreqGrid grid;               // of the series analysed; grid.nfreq values per column

  std::int32_t idum = 0;       // starting value of the random stream: -seed
  float varx = 0.0f;           // data variance, from the data spectrum
  float avgdt = 0.0f;          // mean sampling interval
  float rho = 0.0f;            // lag-1 autocorrelation of the model at avgdt
  float tau = 0.0f;            // persistence time
  float bandwidth = 0.0f;      // 6-dB bandwidth
  ChiLevels chi{};             // degrees of freedom and the chi-square factors
  CritLevel crit{};            // critical false-alarm level and its factor
  RunsTest runs{};             // reported only for iwin 0, ofac 1 and n50 1
  std::int32_t errflag = 0;    // 0, or 2 when a warning went to the log
  std::vector<Warning> warnings;  // every warning noted for the series, in order

  // The per-frequency columns; the Monte-Carlo levels only with mctest.
  std::vector<float> freq, gxx, gxxc, gredth, grravg, corr;
  std::vector<float> ci80, ci90, ci95, ci99;

  // Beyond the result file: 1 for each row not judged like the others
  // (output/peaks.h excluded_rows), the family-wise Monte-Carlo level (with
  // mctest; its factor(q) times Gred_th is the level, p_value(ratio) a
  // peak's family-wise p-value) and the calibrated runs test.
  std::vector<std::uint8_t> excluded;
  std::optional<FamilywiseLevels> familywise;
  RunsCalibrated runscal{};
  // Possible leakage among the peaks above the 95 % chi-square level:
  // (weaker peak's row, stronger peak's row; the 20 strongest peaks are
  // tried as the stronger one), where the least-squares
  // sinusoid of the data at the stronger peak's frequency, analysed alone
  // with the same segments, window and grid, has at the weaker peak's row
  // at least half of the data's Gxx there. The times analysed (after
  // duplicate averaging) go with it, for the sampling's spectral window.
  std::vector<std::pair<std::size_t, std::size_t>> leakage;
  std::vector<float> times;
};

// Whether the program keeps the log of this analysis: a value was forced or
// the data were noted (errflag); what else the log holds goes with it.
inline bool log_kept(const Result& r) { return r.errflag != 0; }

// The whole analysis of `series` (its name used in diagnostics and the
// header). services.diag must have its three streams set.
Result analyse(Series series, const Settings& settings, Services& services);
// The same on a prescribed frequency grid: its df, highest frequency and
// count of frequencies replace the series' own (its segments stay the
// series' own, and their checks apply), so that several series share one
// grid. analyse(s, st, sv, g) with g the series' own grid is analyse(s, st, sv).
Result analyse(Series series, const Settings& settings, Services& services, const FreqGrid& grid);

// Stops when the grid of a series of n points (called `name`) cannot be
// analysed: more frequencies than can be indexed, or segments of fewer than
// five points.
void check_segments(const FreqGrid& grid, std::int32_t n, std::int32_t n50, const std::string& name);

// The console's line of duplicate averaging, `merged` of n0 points merged
// into n: the program prints it, the Python module warns it.
inline Items averaged_line(std::int32_t merged, std::int32_t n0, std::int32_t n) {
  return {merged, merged == 1 ? "duplicate time averaged: N =" : "duplicate times averaged: N =", n0, "->", n};
}

// The program's progress line for surrogate isim: "ISim =" at the first and
// at every fiftieth, on the console of `diag`, which is flushed after it.
void progress_line(const Diagnostics& diag, std::int32_t isim);

// The report of `r`, with the elapsed whole seconds `telapsed` when known:
// every value the result file states, each statistic adding its own
// (driver/statistics.h). The columns are moved out of r.
Report report_of(Result r, std::optional<std::int32_t> telapsed);

// Every line of the result file of `r`, without line ends.
std::vector<std::string> result_file_lines(const Result& r, std::int32_t telapsed);

// Writes the result file `fnout` as the program does (whole or not at all,
// a link followed; a result holding a value that is not finite is refused):
// a RunStop names what went wrong.
void write_result(const std::string& fnout, const Result& r, std::int32_t telapsed);

}  // namespace vespra
