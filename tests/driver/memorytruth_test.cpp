// SPDX-License-Identifier: MIT
// The printed estimate against what a run really holds: every allocation of
// this test program is counted (its own executable, so that no other test
// runs under the counting operator new), and the most bytes live at once
// during a whole run must be the estimate, within the small allocations that
// no array accounts for.
#include <gtest/gtest.h>
#include <malloc.h>

#include <atomic>
#include <cstdint>
#include <cstdlib>
#include <new>
#include <string>

#include "driver/memory.h"
#include "driver/programrun.h"
#include "spectrum/freqgrid.h"
#include "spectrum/kernel.h"

namespace {

std::atomic<std::int64_t> live{0}, peak{0};

void* counted(std::size_t n) {
  void* p = std::malloc(n == 0 ? 1 : n);
  if (!p) throw std::bad_alloc();
  const std::int64_t now = live.fetch_add(static_cast<std::int64_t>(malloc_usable_size(p))) +
                           static_cast<std::int64_t>(malloc_usable_size(p));
  std::int64_t was = peak.load();
  while (now > was && !peak.compare_exchange_weak(was, now)) {
  }
  return p;
}

void uncounted(void* p) {
  if (!p) return;
  live.fetch_sub(static_cast<std::int64_t>(malloc_usable_size(p)));
  std::free(p);
}

}  // namespace

void* operator new(std::size_t n) { return counted(n); }
void* operator new[](std::size_t n) { return counted(n); }
void operator delete(void* p) noexcept { uncounted(p); }
void operator delete[](void* p) noexcept { uncounted(p); }
void operator delete(void* p, std::size_t) noexcept { uncounted(p); }
void operator delete[](void* p, std::size_t) noexcept { uncounted(p); }

namespace {

using namespace vespra::test;

TEST(MemoryTruth, TheEstimateIsWhatTheRunHoldsAtMost) {
  struct Case {
    const char* what;
    int n;
    const char* settings;
    std::int32_t nsim, n50;
    bool mctest;
    unsigned threads;
    const char* kernel;
    float tol = 0.0f;
  } cases[] = {
      {"every spectrum kept, one thread", 3000, "ofac = 4.0, hifac = 1.0, n50 = 3, iwin = 2", 300, 3, true, 1, ""},
      {"every spectrum kept, four threads", 3000, "ofac = 4.0, hifac = 1.0, n50 = 3, iwin = 2", 300, 3, true, 4, ""},
      {"one work row, passes bound by memory", 4000, "ofac = 2.0, hifac = 1.0, n50 = 1, iwin = 0", 200, 1, false, 2,
       ""},
      {"few surrogates: the formatted rows are the most", 3000, "ofac = 8.0, hifac = 1.0, n50 = 2, iwin = 1", 3, 2,
       false, 1, "portable"},
#ifdef VESPRA_HAVE_FFTW
      {"the non-uniform FFT mode, every spectrum kept", 3000, "ofac = 4.0, hifac = 1.0, n50 = 3, iwin = 2", 300, 3,
       true, 4, "", 1e-9f},
      {"the non-uniform FFT mode, one work row", 4000, "ofac = 2.0, hifac = 1.0, n50 = 1, iwin = 0", 200, 1, false, 2,
       "", 1e-9f},
#endif
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ScratchDir dir;
    writefile("red.dat", ar1datafile(c.n, 2.0, 3));
    const std::string cfg = std::string("&cfg fnin = 'red.dat', fnout = 'out.txt', ") + c.settings +
                            ", nsim = " + std::to_string(c.nsim) + ", mctest = " + (c.mctest ? "T" : "F") +
                            (c.tol > 0.0f ? ", tol = 1e-9" : "") + " /\n";
    vespra::ProgramIo io;
    const std::string threads = std::to_string(c.threads);
    io.getenv = [&threads](const char* name) -> const char* {
      return std::string(name) == "VESPRA_THREADS" ? threads.c_str() : nullptr;
    };
    io.spectra = vespra::planned_method(0, &vespra::kernel_named(c.kernel));
    const std::int64_t before = live.load();
    peak.store(before);
    const ProgramRun r = runprogram(cfg, 7, io);
    ASSERT_EQ(r.status, 0) << r.err << r.log;
    const std::int64_t held = peak.load() - before;

    const auto at = r.console.find(" Nout = ");
    ASSERT_NE(at, std::string::npos);
    vespra::RunShape s{c.n, std::stoll(r.console.substr(at + 8)), vespra::segment_length(c.n, c.n50), c.n50, c.nsim,
                       c.mctest};
    s.threads = c.threads;
    s.cols = vespra::kernel_named(c.kernel).cols;
    s.tol = c.tol;
    const std::int64_t est = vespra::run_bytes(s);
    // The console prints that figure.
    const vespra::RamEstimate fig = vespra::ram_figure(est);
    char line[64];
    std::snprintf(line, sizeof line, " Required RAM = %4d %s\n", static_cast<int>(fig.size), fig.unit.c_str());
    EXPECT_NE(r.console.find(line), std::string::npos) << r.console;
    // Streams, names and the pool's threads are outside the arrays.
    EXPECT_LE(held, est + 256 * 1024) << "estimate " << est;
    // The mode's estimate counts its segment builds beside its passes (the
    // resident memory keeps them, this count does not), and its fine grids
    // come from FFTW's own allocator: up to a quarter of the estimate here.
    EXPECT_GE(held, est - est / (c.tol > 0.0f ? 3 : 20)) << "estimate " << est;
  }
}

}  // namespace
