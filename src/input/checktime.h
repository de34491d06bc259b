// SPDX-License-Identifier: MIT
// The time axis of the series must be strictly increasing: falling times stop
// the run, equal times are merged into one point holding the mean value.
#pragma once

#include "mutil/series.h"
#include "output/diagnostics.h"

namespace vespra {

// Name of the file that receives the series after duplicate averaging.
inline constexpr const char* kAveragedFile = "TimeSeries.avg";

// Checks the time axis of `series` (drops are logged, then the run stops)
// and averages duplicate times in place (the vectors are shortened; each
// averaged time is logged); returns dupfound. Touches no file.
bool average_duplicates(Diagnostics& diag, Series& series);

// Publishes the series as "TimeSeries.avg" in the current directory, whole,
// with the times as the data file gave them; a failure stops the run.
void write_averaged(const Series& series);

// Both: the averaged file is written when anything was averaged.
bool checktime(Diagnostics& diag, Series& series);

}  // namespace vespra
