// The storage estimate of the run, printed before any array is created and
// repeated by allocfail when a creation fails.
#pragma once

#include <cstdint>
#include <string>

#include "driver/runcontext.h"

namespace vespra {

struct RamEstimate {
  std::int32_t size;
  std::string unit;  // "kB" or "MB"
};

// Single-precision elements of every array of the run, in kB, or in MB above
// 1024 kB. Computed in 64 bits (saturating), so no input can overflow it; the
// size is clamped to the 32-bit range.
RamEstimate ram_estimate(std::int64_t n, std::int64_t nout, std::int64_t npseg, std::int64_t n50, std::int64_t nsim,
                        bool mctest);

// Bytes of memory a record of the data file costs at least: 8 while the scan
// holds it, 12 in the run's arrays t, x and red.
inline constexpr std::int64_t kRecordBytes = 20;

// The most records the memory of this run can hold: the physical memory, or
// less under an address-space or data-size limit, at kRecordBytes a record.
std::int64_t record_bound();

// Sets ctx.diag.storage.ramsize / ramunit from the sizes of the first scan and n50,
// nsim, mctest of ctx.cfg, and prints the console line and its two empty
// lines.
void memory_estimate(RunContext& ctx, std::int32_t n, std::int32_t nout, std::int32_t npseg);

}  // namespace vespra
