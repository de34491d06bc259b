// SPDX-License-Identifier: MIT
#include "significance/mcsort.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <vector>

#include "other/NRUTIL/nrutil.h"

namespace vespra {

namespace {

constexpr std::int32_t kInsertionBelow = 15;  // r - l < 15: straight insertion
constexpr std::int32_t kStack = 50;

}  // namespace

void sort(std::span<float> arr) { sort_with_stack(arr, kStack); }

void sort_with_stack(std::span<float> arr, std::int32_t nstack) {
  // The partition works on positions 1 .. n (at(i) is arr[i - 1]): the
  // bounds l and r, the midpoint (l + r) / 2 and the pairs on the stack are
  // all positions, and position 0 is never touched, so no bound can wrap
  // below the start of the array.
  auto at = [&arr](std::int32_t i) -> float& { return arr[static_cast<std::size_t>(i - 1)]; };
  std::vector<std::int32_t> stack(static_cast<std::size_t>(std::max(nstack, 0)) + 1);
  std::int32_t top = 0;  // number of integers on the stack
  std::int32_t l = 1;
  std::int32_t r = static_cast<std::int32_t>(arr.size());
  for (;;) {
    if (r - l < kInsertionBelow) {
      for (std::int32_t j = l + 1; j <= r; ++j) {
        const float a = at(j);
        std::int32_t i = j - 1;
        for (; i >= l; --i) {
          if (at(i) <= a) break;
          at(i + 1) = at(i);
        }
        at(i + 1) = a;
      }
      if (top == 0) return;
      r = stack[static_cast<std::size_t>(top--)];
      l = stack[static_cast<std::size_t>(top--)];
      continue;
    }
    const std::int32_t k = (l + r) / 2;
    swapval(at(k), at(l + 1));
    swapmask(at(l), at(r), at(l) > at(r));
    swapmask(at(l + 1), at(r), at(l + 1) > at(r));
    swapmask(at(l), at(l + 1), at(l) > at(l + 1));
    // The median of three bounds both scans: arr(l) <= a <= arr(r).
    std::int32_t i = l + 1;
    std::int32_t j = r;
    const float a = at(l + 1);
    for (;;) {
      do ++i;
      while (at(i) < a);
      do --j;
      while (at(j) > a);
      if (j < i) break;
      swapval(at(i), at(j));
    }
    at(l + 1) = at(j);
    at(j) = a;
    // Continue with the smaller part so that the stack stays logarithmic.
    top += 2;
    if (top > nstack) nrerror("sort: NSTACK too small");
    if (r - i + 1 >= j - l) {
      stack[static_cast<std::size_t>(top)] = r;
      stack[static_cast<std::size_t>(top - 1)] = i;
      r = j - 1;
    } else {
      stack[static_cast<std::size_t>(top)] = j - 1;
      stack[static_cast<std::size_t>(top - 1)] = l;
      l = i;
    }
  }
}

void order_ranks(std::span<float> col, const McRanks& rk) {
  // Without NaN the order is strict and weak, and every rank holds a unique
  // value whatever the order of equal ones; a NaN, or a -0 beside +0 (equal
  // but not the same bits), makes what lands at a rank depend on the
  // algorithm, so such a column takes the sort.
  if (std::any_of(col.begin(), col.end(), [](float v) { return v != v || (v == 0.0f && std::signbit(v)); })) {
    sort(col);
    return;
  }
  // Each selection leaves the values above its rank beyond it, so the next
  // (higher) rank is searched there only.
  std::size_t from = 0;
  for (const std::int32_t r : {rk.i80, rk.i90, rk.i95, rk.i99}) {
    const std::size_t at = static_cast<std::size_t>(r - 1);
    if (at < from || at >= col.size()) continue;
    std::nth_element(col.begin() + static_cast<std::ptrdiff_t>(from), col.begin() + static_cast<std::ptrdiff_t>(at),
                     col.end());
    from = at + 1;
  }
}

McRanks mcranks(std::int32_t nsim) {
  // The product is exact in double, so the ranks follow the stored
  // single-precision constants (0.9f lies just below 0.9).
  auto rank = [nsim](float level) {
    const auto k = static_cast<std::int32_t>(static_cast<double>(nsim) * static_cast<double>(level));
    return std::max<std::int32_t>(k, 1);
  };
  return {rank(0.8f), rank(0.9f), rank(0.95f), rank(0.99f)};
}

void mc_percentiles(std::span<float> grr, std::int32_t nsim, std::span<const float> corr, std::span<float> ci80,
                   std::span<float> ci90, std::span<float> ci95, std::span<float> ci99, const TaskRunner& tasks) {
  const std::size_t nout = corr.size();
  if (nsim < 1) {
    const float nan = std::numeric_limits<float>::quiet_NaN();
    for (auto ci : {ci80, ci90, ci95, ci99}) std::fill(ci.begin(), ci.end(), nan);
    return;
  }
  const std::size_t rows = static_cast<std::size_t>(nsim);
  const McRanks rk = mcranks(nsim);
  constexpr std::size_t kColumnsPerTask = 16;
  const auto sortgroup = [&](std::size_t g) {
    for (std::size_t j = g * kColumnsPerTask; j < std::min(nout, (g + 1) * kColumnsPerTask); ++j)
      order_ranks(grr.subspan(j * rows, rows), rk);
  };
  const std::size_t ngroups = (nout + kColumnsPerTask - 1) / kColumnsPerTask;
  run_tasks(tasks, ngroups, sortgroup);
  for (std::size_t j = 0; j < nout; ++j) {
    const float* col = grr.data() + j * rows;
    ci80[j] = col[rk.i80 - 1] / corr[j];
    ci90[j] = col[rk.i90 - 1] / corr[j];
    ci95[j] = col[rk.i95 - 1] / corr[j];
    ci99[j] = col[rk.i99 - 1] / corr[j];
  }
}

}  // namespace vespra
