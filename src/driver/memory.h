// SPDX-License-Identifier: MIT
// The storage estimate of the run, printed before any array is created and
// repeated by allocfail when a creation fails.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "driver/runcontext.h"

namespace vespra {

struct RamEstimate {
  std::int32_t size;
  std::string unit;  // "kB", "MB", "GB", "TB", "PB" or "EB"
};

// What fixes the arrays of a run: the sizes of the first scan, n50, nsim and
// mctest, and how the run computes (threads, the kernel's columns, the
// surrogates per batch, 0 for the plan's choice).
struct RunShape {
  std::int64_t n = 0, nout = 0, npseg = 0, n50 = 0, nsim = 0;
  bool mctest = false;
  std::size_t threads = 1, cols = 1, batch = 0;
  float tol = 0.0f;  // > 0: the non-uniform FFT mode, whose plan and work spaces replace the exact path's
};

// Bytes of the arrays that the run creates, where they are most at once:
// during the ensemble (the series, the per-frequency arrays, the surrogate
// matrix, the spectrum plan with the work space of a pass (in the
// non-uniform FFT mode its plan and one work space per thread), the
// surrogates of a batch) or while the result is written (the result's columns and their
// formatted rows). Saturates instead of overflowing.
std::int64_t run_bytes(const RunShape& shape);

// A count of bytes in kB, in MB above 1024 kB (exactly 1024 kB stays kB), and
// in the next unit up (GB, TB, PB, EB) whenever the figure would need more
// than four digits: never more than four digits.
RamEstimate ram_figure(std::int64_t bytes);

// Bytes of memory a record of the data file costs at least: 8 while the scan
// holds it, 12 in the run's arrays t, x and red.
inline constexpr std::int64_t kRecordBytes = 20;

// The most records the memory of this run can hold: the physical memory, or
// less under an address-space or data-size limit, at kRecordBytes a record.
std::int64_t record_bound();

// Sets ctx.diag.storage.ramsize / ramunit from the sizes of the first scan,
// n50, nsim, mctest of ctx.cfg and how ctx computes, and prints the console
// line and its two empty lines. A run that needs more than the machine's
// physical memory stops there, through allocfail with that same figure,
// rather than after hours or in the system's out-of-memory killer.
void memory_estimate(RunContext& ctx, std::int32_t n, std::int32_t nout, std::int32_t npseg);

// The figure of `shape`, also set as the storage's estimate (which a failed
// creation repeats).
RamEstimate storage_estimate(Storage& storage, const RunShape& shape);
// Stops through allocfail when a run of `shape` needs more than the
// physical memory.
void refuse_beyond_memory(const Storage& storage, const RunShape& shape);

}  // namespace vespra
