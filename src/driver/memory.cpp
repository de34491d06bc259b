#include "driver/memory.h"

#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <limits>

namespace vespra {

namespace {

constexpr std::int64_t kMax = std::numeric_limits<std::int64_t>::max();
constexpr std::int64_t kMin = std::numeric_limits<std::int64_t>::min();

std::int64_t satadd(std::int64_t a, std::int64_t b) {
  std::int64_t r;
  if (__builtin_add_overflow(a, b, &r)) return a < 0 ? kMin : kMax;
  return r;
}

std::int64_t satmul(std::int64_t a, std::int64_t b) {
  std::int64_t r;
  if (__builtin_mul_overflow(a, b, &r)) return (a < 0) != (b < 0) ? kMin : kMax;
  return r;
}

std::int32_t clamp32(std::int64_t v) {
  if (v > std::numeric_limits<std::int32_t>::max()) return std::numeric_limits<std::int32_t>::max();
  if (v < std::numeric_limits<std::int32_t>::min()) return std::numeric_limits<std::int32_t>::min();
  return static_cast<std::int32_t>(v);
}

}  // namespace

RamEstimate ram_estimate(std::int64_t n, std::int64_t nout, std::int64_t npseg, std::int64_t n50, std::int64_t nsim,
                        bool mctest) {
  // M counts the surrogate matrix and, with mctest, the four level arrays.
  const std::int64_t m = mctest ? satmul(nout, satadd(nsim, 4)) : nout;
  std::int64_t e = satmul(3, n);
  e = satadd(e, satmul(11, nout));
  e = satadd(e, satmul(4, npseg));
  e = satadd(e, satmul(2, satmul(nout, n50)));
  e = satadd(e, satmul(2, satmul(satmul(nout, npseg), n50)));
  e = satadd(e, m);
  const std::int64_t bytes = satmul(4, e);
  std::int64_t size = bytes / 1024;
  if (size > 1024) return {clamp32(size / 1024), "MB"};
  return {clamp32(size), "kB"};
}

std::int64_t record_bound() {
  std::uint64_t bytes = std::numeric_limits<std::uint64_t>::max();
  const long pages = sysconf(_SC_PHYS_PAGES), pagesize = sysconf(_SC_PAGESIZE);
  if (pages > 0 && pagesize > 0) bytes = static_cast<std::uint64_t>(pages) * static_cast<std::uint64_t>(pagesize);
  for (const int resource : {RLIMIT_AS, RLIMIT_DATA}) {
    rlimit lim{};
    if (getrlimit(resource, &lim) == 0 && lim.rlim_cur != RLIM_INFINITY)
      bytes = std::min<std::uint64_t>(bytes, static_cast<std::uint64_t>(lim.rlim_cur));
  }
  return static_cast<std::int64_t>(std::min<std::uint64_t>(bytes / kRecordBytes, std::numeric_limits<std::int32_t>::max()));
}

void memory_estimate(RunContext& ctx, std::int32_t n, std::int32_t nout, std::int32_t npseg) {
  const RamEstimate r = ram_estimate(n, nout, npseg, ctx.cfg.n50, ctx.cfg.nsim, ctx.cfg.mctest);
  ctx.diag.storage.ramsize = r.size;
  ctx.diag.storage.ramunit = r.unit;
  ctx.diag.outfmt("(1X,A14,1X,I4,1X,A2,/,/)", {"Required RAM =", r.size, r.unit});
}

}  // namespace vespra
