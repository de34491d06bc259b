// SPDX-License-Identifier: MIT
// The series of an analysis from arrays held in memory, and the record of
// an analysis' result as the module hands it over.
#pragma once

#include <span>
#include <string>

#include "driver/analyse.h"
#include "mutil/series.h"
#include "output/diagnostics.h"
#include "python/resultrecord.h"

namespace vespra::python {

// What messages call a series given as arrays.
inline constexpr const char* kArraysName = "the series";

// The series of the times t and values x (equal lengths), stored as the data
// file's records are: times measured from the first time in double precision,
// then both in single precision. Stops as the data reader does, with the
// index of the record where the reader names a line: a time or value that is
// not a finite number, a time beyond the single-precision range from the
// first, values too large or too small for single-precision sums. Warns, as
// the reader does, of times that differ but are equal once stored.
Series series_of_arrays(std::span<const double> t, std::span<const double> x, Diagnostics& diag);

// The settings, header quantities and columns of an analysis' result; the
// chi-square columns are formed as the result file forms them.
ResultRecord record_of(const Result& r);

}  // namespace vespra::python
