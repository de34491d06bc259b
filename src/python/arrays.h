// SPDX-License-Identifier: MIT
// The series of an analysis from arrays held in memory.
#pragma once

#include <cstdint>
#include <span>
#include <string>

#include "driver/analyse.h"
#include "mutil/series.h"
#include "output/diagnostics.h"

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
// `index` gives each point's index in the arrays the user passed (points
// dropped before, such as masked ones, left out); empty: the points' own.
// Messages name those indices.
Series series_of_arrays(std::span<const double> t, std::span<const double> x, Diagnostics& diag,
                        std::span<const std::int64_t> index = {});

}  // namespace vespra::python
