// SPDX-License-Identifier: MIT
#include "driver/memory.h"

#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <limits>
#include <span>

#include "ensemble/methods.h"
#include "mutil/checked.h"
#include "spectrum/kernel.h"
#include "spectrum/specplan.h"
#include "spectrum/strided.h"
#include "spectrum/threadpool.h"

namespace vespra {

namespace {

constexpr std::int64_t kMax = std::numeric_limits<std::int64_t>::max();

// Byte counts of non-negative sizes saturate instead of overflowing.
constexpr std::int64_t satadd(std::int64_t a, std::int64_t b) { return saturating_add(a, b); }
constexpr std::int64_t satmul(std::int64_t a, std::int64_t b) { return saturating_mul(a, b); }

std::int64_t from_size(std::size_t v) {
  return v > static_cast<std::size_t>(kMax) ? kMax : static_cast<std::int64_t>(v);
}

std::size_t to_size(std::int64_t v) { return v < 0 ? 0 : static_cast<std::size_t>(v); }

// Bytes a column of one formatted result row, held with the others until
// the file is written: 14 characters, the line end included; the rows are
// kept in blocks of many, whose strings add next to nothing.
constexpr std::int64_t kColumnBytes = 14;

std::uint64_t physical_bytes() {
  const long pages = sysconf(_SC_PHYS_PAGES), pagesize = sysconf(_SC_PAGESIZE);
  if (pages > 0 && pagesize > 0) return static_cast<std::uint64_t>(pages) * static_cast<std::uint64_t>(pagesize);
  return std::numeric_limits<std::uint64_t>::max();
}

// A soft resource limit in bytes; MemoryRoom::kUnbounded for none.
std::uint64_t soft_limit(int resource) {
  rlimit lim{};
  if (getrlimit(resource, &lim) != 0 || lim.rlim_cur == RLIM_INFINITY) return MemoryRoom::kUnbounded;
  return static_cast<std::uint64_t>(lim.rlim_cur);
}

// What the process has mapped now: all of its address space, and its data
// and stack mappings (what the data-size limit counts, and its main stack).
struct Mapped {
  std::uint64_t total = 0, data = 0;
};

Mapped mapped_now() {
  Mapped m;
  std::FILE* f = std::fopen("/proc/self/statm", "r");
  if (f == nullptr) return m;
  unsigned long long size = 0, resident = 0, shared = 0, text = 0, lib = 0, data = 0;
  const long page = sysconf(_SC_PAGESIZE);
  if (std::fscanf(f, "%llu %llu %llu %llu %llu %llu", &size, &resident, &shared, &text, &lib, &data) == 6 && page > 0) {
    m.total = size * static_cast<std::uint64_t>(page);
    m.data = data * static_cast<std::uint64_t>(page);
  }
  std::fclose(f);
  return m;
}

std::uint64_t room_below(std::uint64_t limit, std::uint64_t used) {
  if (limit == MemoryRoom::kUnbounded) return limit;
  return limit > used ? limit - used : 0;
}

// What the run maps that its arrays do not count, whatever its threads:
// the buffers of the data file, the result, the log and the console, the
// formatted strings of a line, and what the allocator keeps beside the
// blocks it hands out.
constexpr std::int64_t kUnlistedBytes = std::int64_t{4} << 20;
// A worker thread's stack with its guard page and what the C library keeps
// for the thread beside it.
constexpr std::int64_t kThreadBytes = static_cast<std::int64_t>(ThreadPool::kStackBytes) + (std::int64_t{64} << 10);

}  // namespace

std::int64_t run_bytes(const RunShape& s) {
  const std::int64_t f = sizeof(float);
  const std::int64_t n = std::max<std::int64_t>(s.n, 0), nout = std::max<std::int64_t>(s.nout, 0);
  const std::int64_t nsim = std::max<std::int64_t>(s.nsim, 0);
  // t, x and red; the seven per-frequency arrays and, with mctest, the four
  // levels; the surrogate matrix.
  std::int64_t fixed = satmul(f, satmul(3, n));
  fixed = satadd(fixed, satmul(f, satmul(s.mctest ? 11 : 7, nout)));
  fixed = satadd(fixed, satmul(f, satmul(s.mctest ? nsim : 1, nout)));

  const PlanShape plan{to_size(n), to_size(s.npseg), to_size(nout), to_size(s.n50), std::max<std::size_t>(s.threads, 1),
                       std::max<std::size_t>(s.cols, 1)};
  std::int64_t nb = 0;
  if (s.tol > 0.0f) {
    // The mode's plan, and the work space of each thread, which keeps it
    // from series to series. The segments built at once are released
    // before the first pass, but their storage stays with the threads'
    // heaps, in the resident memory of the run: it is counted beside them.
    const NufftFootprint nf = nufft_footprint(plan, s.tol, s.mctest);
    nb = std::min(from_size(nf.batch), nsim);
    fixed = satadd(fixed, satadd(from_size(nf.plan), from_size(nf.building)));
    fixed = satadd(fixed, satmul(from_size(plan.threads), from_size(nf.per_thread)));
  } else {
    fixed = satadd(fixed, from_size(plan_bytes(plan)));
    // The work space of the largest pass stays with the plan: the first,
    // which takes the data spectrum beside a batch of surrogates.
    nb = s.batch != 0 ? from_size(s.batch) : from_size(advised_batch(plan, !s.mctest));
    nb = std::min(nb, nsim);
    fixed = satadd(fixed, from_size(pass_bytes(plan, to_size(std::max<std::int64_t>(nb, 0) + 1))));
  }

  // The ensemble: the two factors of the recursion, the other series of a
  // batch and (without mctest) their work rows, and the batch's lists.
  std::int64_t ensemble = satmul(f, satmul(2, n));
  if (nb > 1) {
    ensemble = satadd(ensemble, satmul(f, satmul(nb - 1, n)));
    if (!s.mctest) ensemble = satadd(ensemble, satmul(f, satmul(nb - 1, nout)));
  }
  const std::int64_t perslot = f + static_cast<std::int64_t>(sizeof(std::span<const float>) + sizeof(StridedView));
  ensemble = satadd(ensemble, satmul(perslot, nb));
  // The result's rows, formatted before the file is written, once the
  // analysis has released everything but the result's own columns.
  const std::int64_t rows = satmul(satmul(kColumnBytes, s.mctest ? 14 : 10), nout);
  const std::int64_t columns = satmul(f, satmul(s.mctest ? 10 : 6, nout));
  return std::max(satadd(fixed, ensemble), satadd(columns, rows));
}

RamEstimate ram_figure(std::int64_t bytes) {
  static const char* const units[] = {"kB", "MB", "GB", "TB", "PB", "EB"};
  std::int64_t size = std::max<std::int64_t>(bytes, 0) / 1024;
  std::size_t u = 0;
  // kB become MB above 1024 kB; the larger units step up only when
  // four digits no longer hold the figure, so that 1.9 GB reads 1945 MB.
  while ((u == 0 ? size > 1024 : size > 9999) && u + 1 < std::size(units)) {
    size /= 1024;
    ++u;
  }
  return {static_cast<std::int32_t>(size), units[u]};
}

std::int64_t record_bound() {
  std::uint64_t bytes = physical_bytes();
  for (const int resource : {RLIMIT_AS, RLIMIT_DATA}) bytes = std::min(bytes, soft_limit(resource));
  return static_cast<std::int64_t>(std::min<std::uint64_t>(bytes / kRecordBytes, std::numeric_limits<std::int32_t>::max()));
}

MemoryRoom memory_room() {
  const Mapped now = mapped_now();
  MemoryRoom room;
  room.physical = physical_bytes();
  room.address = room_below(soft_limit(RLIMIT_AS), now.total);
  room.data = room_below(soft_limit(RLIMIT_DATA), now.data);
  return room;
}

std::int64_t unlisted_bytes(std::size_t threads) {
  const std::int64_t workers = threads > 1 ? from_size(threads - 1) : 0;
  return satadd(kUnlistedBytes, satmul(workers, kThreadBytes));
}

std::size_t threads_that_fit(const RunShape& shape, const MemoryRoom& room) {
  RunShape s = shape;
  for (std::size_t t = std::max<std::size_t>(shape.threads, 1); t >= 1; --t) {
    s.threads = t;
    const std::int64_t bytes = run_bytes(s);
    const auto arrays = static_cast<std::uint64_t>(bytes);
    const auto mapped = static_cast<std::uint64_t>(satadd(bytes, unlisted_bytes(t)));
    if (arrays <= room.physical && mapped <= room.address && mapped <= room.data) return t;
  }
  return 0;
}

void memory_estimate(RunContext& ctx, std::int32_t n, std::int32_t nout, std::int32_t npseg) {
  RunShape shape{n, nout, npseg, ctx.cfg.n50, ctx.cfg.nsim, ctx.cfg.mctest};
  shape.tol = ctx.cfg.tol;
  shape.threads = shape.tol > 0.0f ? std::max(ctx.threads, 1u) : ctx.spectra.threads(std::max(ctx.threads, 1u));
  shape.cols = ctx.spectra.columns();
  shape.batch = ctx.spectra.batch;
  const std::size_t fit = threads_that_fit(shape, memory_room());
  if (fit != 0 && fit < shape.threads) {
    const std::string line = freeline({"vespra: the memory limit holds the run on", static_cast<std::int32_t>(fit), "of",
                                       static_cast<std::int32_t>(shape.threads), "threads"});
    writefmt(*ctx.diag.err, "(A)", {line.substr(1)});
    shape.threads = fit;
    ctx.threads = static_cast<unsigned>(fit);
  }
  const RamEstimate r = storage_estimate(ctx.diag.storage, shape);
  if (shape.tol > 0.0f) ctx.diag.out({"Non-uniform FFT mode, tol =", shape.tol});
  ctx.diag.outfmt("(1X,A14,1X,I4,1X,A2,/,/)", {"Required RAM =", r.size, r.unit});
  if (fit == 0) allocfail(ctx.diag.storage, 'a');
}

RamEstimate storage_estimate(Storage& storage, const RunShape& shape) {
  const RamEstimate r = ram_figure(run_bytes(shape));
  storage.ramsize = r.size;
  storage.ramunit = r.unit;
  return r;
}

void refuse_beyond_memory(const Storage& storage, const RunShape& shape) {
  if (threads_that_fit(shape, memory_room()) == 0) allocfail(storage, 'a');
}

}  // namespace vespra
