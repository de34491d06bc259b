// SPDX-License-Identifier: MIT
#include <gtest/gtest.h>

#include <cstdio>
#include <limits>

#include "driver/memory.h"
#include "driver/capturedcontext.h"
#include "spectrum/kernel.h"
#include "spectrum/threadpool.h"
#include "support/testsupport.h"
#include "support/expectstop.h"

namespace vespra {
namespace {

using test::expectstop;

// Figures are whole units, rounded down. The kB give way to MB above 1024, but later units step up
// only past 9999: 1025 MB stays as it is, while 10000 MB is 9.77 GB and reads 9 GB. A negative
// count reads as 0 kB.
TEST(RamFigure, KilobytesStepUpAbove1024AndTheRestBeyondFourDigits) {
  constexpr std::int64_t K = 1024, M = K * K, G = M * K;
  const struct {
    std::int64_t bytes;
    std::int32_t size;
    const char* unit;
  } cases[] = {
      {0, 0, "kB"},
      {1023, 0, "kB"},
      {K * K, 1024, "kB"},  // exactly 1024 kB stays kB
      {K * K + K - 1, 1024, "kB"},
      {K * K + K, 1, "MB"},  // 1025 kB
      {6453600, 6, "MB"},
      {1025 * M, 1025, "MB"},
      {9999 * M + M - 1, 9999, "MB"},
      {10000 * M, 9, "GB"},
      {24 * G + 5 * M, 24, "GB"},
      {24 * G * 1024, 24, "TB"},
      {9999 * G, 9999, "GB"},
      {10000 * G, 9, "TB"},
      {10000 * G * K, 9, "PB"},
      {std::numeric_limits<std::int64_t>::max(), 8191, "PB"},
      {-5, 0, "kB"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.bytes);
    const RamEstimate r = ram_figure(c.bytes);
    EXPECT_EQ(r.size, c.size);
    EXPECT_EQ(r.unit, c.unit);
    // Four digits are all that the %4d field of the printed line holds without widening.
    EXPECT_LE(r.size, 9999);
  }
}

TEST(RunBytes, SaturatesAndGrowsWithEverySize) {
  RunShape s{1000, 1000, 500, 3, 1000, true};
  s.threads = 4;
  s.cols = 6;
  const std::int64_t base = run_bytes(s);
  EXPECT_GT(base, 4 * 1000 * 1000);  // the surrogate matrix alone
  // Each round doubles one size in a fresh copy, so a term missing from the sum can't hide behind
  // the growth of another.
  for (auto grow : {&RunShape::n, &RunShape::nout, &RunShape::npseg, &RunShape::nsim}) {
    RunShape t = s;
    t.*grow *= 2;
    EXPECT_GT(run_bytes(t), base);
  }
  RunShape none = s;
  none.mctest = false;
  EXPECT_LT(run_bytes(none), base);
  // With every size at 2^31 - 1, four bytes per surrogate value alone come to about 2^64, twice
  // what an int64 holds, so the sum must clamp instead of wrapping.
  const std::int64_t big = std::numeric_limits<std::int32_t>::max();
  RunShape huge{big, big, big, big, big, true};
  EXPECT_EQ(run_bytes(huge), std::numeric_limits<std::int64_t>::max());
}

TEST(MemoryEstimate, SetsContextPrintsTheLineAndStopsBeyondThePhysicalMemory) {
  {
    test::CapturedContext cc;
    cc.ctx.cfg.n50 = 3;
    cc.ctx.cfg.nsim = 1000;
    cc.ctx.cfg.mctest = true;
    cc.ctx.threads = 2;
    memory_estimate(cc.ctx, 1000, 400, 500);
    RunShape s{1000, 400, 500, 3, 1000, true};
    s.threads = 2;
    // The estimate depends on the column count of the kernel picked for this machine, so the
    // expected line is computed here rather than written out.
    s.cols = best_kernel().cols;
    const RamEstimate r = ram_figure(run_bytes(s));
    char line[64];
    std::snprintf(line, sizeof line, " Required RAM = %4d %s\n\n\n", static_cast<int>(r.size), r.unit.c_str());
    EXPECT_EQ(cc.console.str(), line);
    EXPECT_EQ(cc.ctx.diag.storage.ramsize, r.size);
    EXPECT_EQ(cc.ctx.diag.storage.ramunit, r.unit);
    EXPECT_TRUE(cc.log.str().empty());
  }
  {
    // 2e9 surrogate spectra of 1e6 frequencies: printed, then refused at once.
    test::CapturedContext cc;
    cc.ctx.cfg.n50 = 1;
    cc.ctx.cfg.nsim = 2000000000;
    cc.ctx.cfg.mctest = true;
    // 4 bytes * 1e6 * 2e9 = 8e15 bytes, or 7275.96 TB, rounded down to 7275. The surrogates dwarf
    // the other arrays, so the figure can be a literal whatever the kernel.
    const RunStop stop = expectstop([&] { memory_estimate(cc.ctx, 2000000, 1000000, 2000000); });
    EXPECT_EQ(cc.console.str(), " Required RAM = 7275 TB\n\n\n");
    EXPECT_STREQ(stop.what(), "Error - Insufficient RAM; memory allocation failed! Setting requires 7275 TB");
  }
}

}  // namespace
}  // namespace vespra

namespace vespra {
namespace {

TEST(ThreadsThatFit, MoreRoomNeverMeansFewerThreadsAndTooLittleMeansNone) {
  RunShape s{4000, 4001, 2000, 3, 1000, true};
  s.threads = 8;
  s.cols = best_kernel().cols;
  RunShape one = s;
  one.threads = 1;
  // The address and data limits must hold the arrays plus what unlisted_bytes adds for that many
  // threads. These two sums are the exact thresholds for one thread and for all eight.
  const auto need1 = static_cast<std::uint64_t>(run_bytes(one) + unlisted_bytes(1));
  const auto needall = static_cast<std::uint64_t>(run_bytes(s) + unlisted_bytes(8));
  // Every worker's stack costs address space.
  EXPECT_GT(unlisted_bytes(8), unlisted_bytes(1) + 7 * static_cast<std::int64_t>(ThreadPool::kStackBytes) - 1);
  // A default MemoryRoom sets no bound, so the full request is granted.
  EXPECT_EQ(threads_that_fit(s, MemoryRoom{}), 8u);

  // The address-space limit and the data limit alike, from nothing to plenty.
  for (const auto room : {&MemoryRoom::address, &MemoryRoom::data}) {
    std::size_t last = 0;
    // The sweep starts below need1, where no thread fits. Its 256 KiB step is smaller than the 1
    // MiB margin at the end, so the last samples lie above needall and must yield all 8 threads.
    for (std::uint64_t bytes = need1 / 2; bytes <= needall + (1u << 20); bytes += 256 << 10) {
      MemoryRoom r;
      r.*room = bytes;
      const std::size_t t = threads_that_fit(s, r);
      SCOPED_TRACE(bytes);
      EXPECT_GE(t, last);
      // Zero is returned exactly when even one thread does not fit.
      EXPECT_EQ(t == 0, bytes < need1);
      if (t != 0) {
        RunShape chosen = s;
        chosen.threads = t;
        EXPECT_LE(static_cast<std::uint64_t>(run_bytes(chosen) + unlisted_bytes(t)), bytes);
      }
      last = t;
    }
    EXPECT_EQ(last, 8u);
  }
  // The physical memory bounds the arrays alone.
  MemoryRoom small;
  // One byte short of the one-thread arrays gives none, and an exact fit for eight gives eight:
  // the bound is inclusive and leaves out unlisted_bytes.
  small.physical = static_cast<std::uint64_t>(run_bytes(one)) - 1;
  EXPECT_EQ(threads_that_fit(s, small), 0u);
  small.physical = static_cast<std::uint64_t>(run_bytes(s));
  EXPECT_EQ(threads_that_fit(s, small), 8u);
}

}  // namespace
}  // namespace vespra
