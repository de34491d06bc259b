// The time axis of the series must be strictly increasing: falling times stop
// the run, equal times are merged into one point holding the mean value.
#pragma once

#include "mutil/series.h"
#include "output/diagnostics.h"

namespace vespra {

// Name of the file that receives the series after duplicate averaging.
inline constexpr const char* kAveragedFile = "TimeSeries.avg";

// Checks the time axis of `series` (drops are logged), averages duplicate
// times in place (the vectors are shortened), writes "TimeSeries.avg" when it
// did; returns dupfound.
bool checktime(const Diagnostics& diag, Series& series);

}  // namespace vespra
