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

// What a run may still take: the physical memory, and under an
// address-space limit (ulimit -v) or a data-size limit (ulimit -d) what the
// limit leaves beside the mappings the process already holds. No limit (or
// nothing known) is the largest value.
struct MemoryRoom {
  static constexpr std::uint64_t kUnbounded = ~std::uint64_t{0};
  std::uint64_t physical = kUnbounded, address = kUnbounded, data = kUnbounded;
};
MemoryRoom memory_room();

// Address space a run maps beyond its arrays: the stack of each worker
// thread, and a margin for the buffers of its files and console and the
// allocator's own bookkeeping.
std::int64_t unlisted_bytes(std::size_t threads);

// The most threads, up to shape.threads, with which a run of `shape` fits
// `room`: its arrays within the physical memory, its arrays and
// unlisted_bytes() within the room of each limit. 0 when not even one
// thread fits. The more room, the more threads (never fewer).
std::size_t threads_that_fit(const RunShape& shape, const MemoryRoom& room);

// Sets ctx.diag.storage.ramsize / ramunit from the sizes of the first scan,
// n50, nsim, mctest of ctx.cfg and how ctx computes, and prints the console
// line and its two empty lines. A run that needs more than the machine's
// physical memory, or more than a limit leaves, stops there, through
// allocfail with that same figure, rather than after hours or in the
// system's out-of-memory killer. Where a limit holds the run on fewer
// threads than ctx.threads, ctx.threads becomes that number (said once on
// standard error) and the figure is that of the run on them.
void memory_estimate(RunContext& ctx, std::int32_t n, std::int32_t nout, std::int32_t npseg);

// The figure of `shape`, also set as the storage's estimate (which a failed
// creation repeats).
RamEstimate storage_estimate(Storage& storage, const RunShape& shape);
// Stops through allocfail when a run of `shape` fits memory_room() on no
// thread count.
void refuse_beyond_memory(const Storage& storage, const RunShape& shape);

}  // namespace vespra
