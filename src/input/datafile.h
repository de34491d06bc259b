// SPDX-License-Identifier: MIT
// The data file, read once in one pass (so that a FIFO or a pipe serves as
// well as a file): the scan holds the records and derives the sizes of the
// analysis, and the read hands the records to the series the driver created.
#pragma once

#include <cstddef>
#include <cstdint>
#include <limits>
#include <string>
#include <vector>

#include "mutil/series.h"
#include "output/diagnostics.h"
#include "spectrum/freqgrid.h"

namespace vespra {

// The largest |value| must lie within 10^-15 .. 10^15: beyond, the sums of
// squares and the spectra leave the single-precision range.
inline constexpr int kMaxDecade = 15;
inline constexpr double kMaxValue = 1.0e15;
inline constexpr double kMinValue = 1.0e-15;

// The most records a scan holds by default: N is a 32-bit count.
inline constexpr std::int64_t kMaxRecords = std::numeric_limits<std::int32_t>::max();

// How much is read past the end of the data to count the lines left unread.
inline constexpr std::size_t kMaxRestBytes = std::size_t{64} << 20;

struct ScanResult {
  std::int32_t n = 0;    // N
  double t0 = 0.0;       // the first time as the file gives it
  float tn = 0;          // the last time as stored, measured from t0 (the first is 0)
  FreqGrid grid;         // npseg and Nout (nfreq) among the rest
  // The n records as stored (times from t0), until readseries takes them.
  std::vector<float> times, values;
  std::int32_t nout() const { return grid.nfreq; }
};

// The stored time of a record: its time measured from the first time, in
// single precision.
inline float stored_time(double t, double t0) { return static_cast<float>(t - t0); }

// The stored time t as the file gave it: t0 + t with the fewest significant
// digits, nine at least, that read back to the same stored time.
WideReal file_time(double t0, float t);

// The checks of the data reader, shared with readers of series held in
// memory; `name` names the data, `at` and the like where a record stands
// ("data.dat, line 5", or an index).
//
// A number as the reader's messages show it: the fewest significant digits,
// nine at least, that read back to it.
std::string exact_text(double v);
// The stored time of a record with time t and value x: stops on a time or
// value that is not a finite number and on a time beyond the single-precision
// range from t0.
float checked_record(double t, double x, double t0, const std::string& timeat, const std::string& valueat);
// Stops when the largest |value|, maxabs, lies outside what single-precision
// sums take (kMinValue .. kMaxValue).
void check_magnitude(double maxabs, const std::string& name, const std::string& at);
// Warns of `merged` times that differ as `held` ("in the file") but are
// equal once stored, the first at `at` with time t.
void warn_merged_times(Diagnostics& diag, std::int64_t merged, const std::string& name, const std::string& held,
                       const std::string& at, double t);

// Scans the data file, holding its records, derives the grid for the
// settings n50, ofac and hifac and prints the five dimension lines and the
// empty line on the console. Stops the run when the file cannot be opened
// or read, holds a number that cannot be used, an empty cell, a decimal comma
// it cannot read, two decimal marks, a header without "#", a gap before more
// records, a line longer than kMaxLineBytes, more than `maxrecords` records,
// one number per line or fewer than two records (whether the segments are
// long enough is the analysis' rule, check_segment_length). Warns (standard
// error and the kept log) of records that span two lines, of times that
// differ in the file but not once stored, and of data that end before the
// file does.
ScanResult scandata(Diagnostics& diag, const std::string& fnin, std::int32_t n50, float ofac, float hifac,
                    std::int64_t maxrecords = kMaxRecords);

// Moves the records of the scan into s.t and s.x, which the caller has
// created with scan.n elements, and sets s.t0; the file is not read again.
void readseries(ScanResult& scan, Series& s);

// Stops the run on values that carry no spectrum: all equal, or on a
// straight line to within the rounding of single precision. `name` is the
// data file named in the message.
void check_values(const Series& s, const std::string& name);

}  // namespace vespra
