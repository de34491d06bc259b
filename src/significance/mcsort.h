// SPDX-License-Identifier: MIT
// Sorting of the surrogate spectra and the Monte-Carlo false-alarm levels.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>

#include "mutil/tasks.h"

namespace vespra {

// Ascending in-place quicksort (median of three, insertion below 16
// elements, explicit stack of 50 integers). Stack overflow ends the run
// through nrerror.
void sort(std::span<float> arr);

// The same sort with a pending-range stack of nstack integers; the overflow
// report can be exercised with a small stack.
void sort_with_stack(std::span<float> arr, std::int32_t nstack);

// 1-based ranks of the 80/90/95/99 % levels in a sorted column of nsim
// values, at least 1.
struct McRanks {
  std::int32_t i80, i90, i95, i99;
};
McRanks mcranks(std::int32_t nsim);

// Reorders a column so that the value at each (1-based) rank of rk is the one
// that sorting the column would put there: chained selections, a few times
// cheaper than the sort. A column with a NaN is sorted instead.
void order_ranks(std::span<float> col, const McRanks& rk);

// grr holds nsim x nout values column by column (column j is
// grr[j*nsim .. j*nsim+nsim-1], nout = corr.size()). Orders every column in
// place by order_ranks and sets each level to the value at its rank divided
// by corr(j). With nsim < 1 there is no value to take and the levels are NaN.
//
// The columns are ordered as numbered tasks through `tasks` (ntasks, task),
// which may run them in any order or at once: every task orders columns of
// its own. Without it they run one after the other.
void mc_percentiles(std::span<float> grr, std::int32_t nsim, std::span<const float> corr, std::span<float> ci80,
                   std::span<float> ci90, std::span<float> ci95, std::span<float> ci99,
                   const TaskRunner& tasks = {});

}  // namespace vespra
