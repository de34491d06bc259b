// SPDX-License-Identifier: MIT
// Runs that end early: a storage request over the limit, an allocation that
// fails outside the arrays, a frequency grid of one frequency, and a series
// without variance. Each leaves its lines in the kept log, nothing of it on
// the console and no result file.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <new>
#include <sstream>
#include <string>

#include "driver/memory.h"
#include "driver/programrun.h"
#include "spectrum/freqgrid.h"
#include "spectrum/kernel.h"
#include "spectrum/threadpool.h"

namespace fs = std::filesystem;
using namespace vespra::test;

namespace {

// The storage estimate of a run on all threads with the fastest kernel. Its
// figures are checked against what the run allocates in the memory tests;
// here it only has to reach the log and the console.
vespra::RamEstimate figure(std::int64_t n, std::int64_t nout, std::int64_t npseg, std::int64_t n50, std::int64_t nsim,
                           bool mctest) {
  vespra::RunShape s{n, nout, npseg, n50, nsim, mctest};
  s.threads = vespra::usable_threads();
  s.cols = vespra::best_kernel().cols;
  return vespra::ram_figure(vespra::run_bytes(s));
}

std::string estimate(std::int64_t n, std::int64_t nout, std::int64_t npseg, std::int64_t n50, std::int64_t nsim,
                     bool mctest) {
  const vespra::RamEstimate r = figure(n, nout, npseg, n50, nsim, mctest);
  char buf[32];
  std::snprintf(buf, sizeof buf, "%4d %s", static_cast<int>(r.size), r.unit.c_str());
  return buf;
}

std::int64_t consolenout(const std::string& console) {
  const auto at = console.find(" Nout = ");
  return at == std::string::npos ? -1 : std::stoll(console.substr(at + 8));
}

void expectnoresult(const ProgramRun& r) {
  EXPECT_NE(r.status, 0);
  EXPECT_TRUE(r.logkept);
  EXPECT_FALSE(fs::exists("out.txt"));
  EXPECT_EQ(r.console.find("Error"), std::string::npos) << r.console;
  EXPECT_NE(r.err, "");
}

}  // namespace

TEST(Failures, StorageRequestOverTheLimitEndsTheRunWithTheEstimate) {
  const std::int64_t n = 100, n50 = 1;
  const struct {
    const char* what;
    std::int64_t nsim;
    bool mctest;
    // Largest request that still succeeds, in bytes, from N, Nout, npseg.
    std::function<std::int64_t(std::int64_t, std::int64_t, std::int64_t)> limit;
    const char* progress;  // what the console shows of the ensemble before the stop
  } cases[] = {
      {"series t/x", 10, false, [](std::int64_t nn, std::int64_t, std::int64_t) { return 4 * nn - 1; }, ""},
      // The data series and the ten surrogates packed for the sums of the
      // first pass, padded to whole panels of the kernel.
      {"packed values of a pass", 10, false,
       [](std::int64_t, std::int64_t, std::int64_t npseg) {
         const auto cols = static_cast<std::int64_t>(vespra::best_kernel().cols);
         return 4 * npseg * n50 * ((11 + cols - 1) / cols * cols) - 1;
       },
       " ISim = 1\n"},
      {"surrogate matrix", 5000, true, [](std::int64_t, std::int64_t nout, std::int64_t) { return 4 * 5000 * nout - 1; },
       ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    ScratchDir dir;
    writefile("red.dat", ar1datafile(static_cast<int>(n), 2.0, 3));
    const std::string cfg = "&cfg fnin = 'red.dat', fnout = 'out.txt', ofac = 1.0, hifac = 1.0, n50 = 1, iwin = 0,"
                            " rhopre = 0.5, nsim = " +
                            std::to_string(c.nsim) + ", mctest = " + (c.mctest ? ".true." : ".false.") + " /\n";
    // A first, unlimited run gives the grid size that the limit is set from.
    const ProgramRun full = runprogram(cfg, 1);
    ASSERT_EQ(full.status, 0) << full.err << full.log;
    const std::int64_t nout = consolenout(full.console);
    const std::int64_t npseg = vespra::segment_length(static_cast<std::int32_t>(n), static_cast<std::int32_t>(n50));
    fs::remove("out.txt");

    vespra::ProgramIo io;
    io.alloclimit = static_cast<std::size_t>(c.limit(n, nout, npseg));
    const ProgramRun r = runprogram(cfg, 1, io);
    expectnoresult(r);
    const std::string ram = estimate(n, nout, npseg, n50, c.nsim, c.mctest);
    EXPECT_EQ(r.log,
              " Error - Insufficient RAM; memory allocation failed!\n"
              "         Setting requires " +
                  ram + "\n");
    // The console ends with the memory estimate and its two empty lines.
    const std::string tail = " Required RAM = " + ram + "\n\n\n" + c.progress;
    ASSERT_GE(r.console.size(), tail.size());
    EXPECT_EQ(r.console.substr(r.console.size() - tail.size()), tail) << r.console;
  }
}

TEST(Failures, AnAllocationThatFailsOutsideTheArraysEndsInInsufficientRam) {
  ScratchDir dir;
  writefile("red.dat", ar1datafile(100, 2.0, 3));
  writefile("run.cfg", "&cfg fnin = 'red.dat', fnout = 'out.txt', ofac = 1.0, n50 = 1, nsim = 10 /\n");
  std::ostringstream console, err;
  vespra::ProgramIo io;
  io.console = &console;
  io.err = &err;
  // The seed is drawn once the series is read: an allocation there stands
  // for any allocation outside the arrays.
  io.seedsource = []() -> std::int32_t { throw std::bad_alloc(); };
  io.clockms = [] { return 5000; };
  EXPECT_EQ(vespra::program({"run.cfg"}, io), 1);
  EXPECT_FALSE(fs::exists("out.txt"));
  const std::int64_t nout = consolenout(console.str());
  const std::string ram = estimate(100, nout, 100, 1, 10, false);
  const vespra::RamEstimate r = figure(100, nout, 100, 1, 10, false);
  // Standard error has the stop as one line, its figure without the field's blanks.
  const std::string line =
      "Error - Insufficient RAM; memory allocation failed! Setting requires " + std::to_string(r.size) + " " + r.unit;
  EXPECT_EQ(readfile("vespra.log"), " Error - Insufficient RAM; memory allocation failed!\n         Setting requires " +
                                        ram + "\n");
  EXPECT_EQ(err.str(), line + "\n");
}

TEST(Failures, GridOfOneFrequencyAndSeriesWithoutVariance) {
  std::string constant, line;
  for (int i = 0; i < 12; ++i) {
    constant += std::to_string(i) + " 0\n";
    line += std::to_string(i) + " " + std::to_string(2 * i - 3) + "\n";
  }
  const struct {
    const char* what;
    std::string data;
    float hifac;
    const char* log;
  } cases[] = {
      {"one frequency", constant, 0.1f,
       "  Error - frequency grid of red.dat has fewer than two frequencies: Nout = 1\n"},
      {"constant", constant, 1.0f,
       "  Error - all 12 values of red.dat are equal (x = 0.00000000E+00): a constant series has no spectrum\n"},
      {"straight line", line, 1.0f,
       "  Error - the values of red.dat lie on a straight line: their detrended variance, 0.00000000E+00, is below "
       "the rounding level of the values, 2.05204742E-11\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    ScratchDir dir;
    writefile("red.dat", c.data);
    const ProgramRun r = runprogram("&cfg fnin = 'red.dat', fnout = 'out.txt', ofac = 1.0, hifac = " +
                                        std::to_string(c.hifac) + ", n50 = 1, iwin = 0, nsim = 5 /\n",
                                    1);
    expectnoresult(r);
    EXPECT_EQ(r.log, c.log);
    EXPECT_EQ(r.console.find("ISim"), std::string::npos) << r.console;
  }
}
