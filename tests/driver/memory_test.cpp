#include <gtest/gtest.h>

#include <limits>

#include "driver/memory.h"
#include "driver/capturedcontext.h"
#include "support/testsupport.h"

namespace vespra {
namespace {

struct RamCase {
  const char* label;
  std::int64_t n, nout, npseg, n50, nsim;
  bool mctest;
  std::int32_t size;
  const char* unit;
};

// Expected figures worked by hand from the element count of every array.
const RamCase kRamCases[] = {
    {"worked example with mctest", 1000, 400, 500, 3, 1000, true, 6, "MB"},     // 6302 kB
    {"worked example without mctest", 1000, 400, 500, 3, 1000, false, 4, "MB"},  // 4735 kB
    {"exactly 1024 kB stays kB", 0, 0, 65536, 0, 0, false, 1024, "kB"},
    {"1025 kB becomes MB", 0, 0, 65600, 0, 0, false, 1, "MB"},
    {"just below 1024 kB truncates", 0, 0, 65535, 0, 0, false, 1023, "kB"},
    {"series term 3N", 1000, 0, 0, 0, 0, false, 11, "kB"},
    {"frequency terms 11 Nout + Nout", 0, 1000, 0, 0, 0, false, 46, "kB"},
    {"level arrays 4 Nout with mctest", 0, 1000, 0, 0, 0, true, 58, "kB"},
    {"surrogate matrix nsim Nout", 0, 1000, 0, 0, 10, true, 97, "kB"},
    {"segment tables", 0, 10, 100, 5, 0, false, 41, "kB"},
    // 2 Nout npseg n50 alone is 6e12 elements: far beyond 32 bits.
    {"beyond 32 bits", 2000000, 1000000, 1000000, 3, 1000, true, 22892116, "MB"},
    {"beyond 64 bits saturates", std::numeric_limits<std::int32_t>::max(), std::numeric_limits<std::int32_t>::max(),
     std::numeric_limits<std::int32_t>::max(), std::numeric_limits<std::int32_t>::max(),
     std::numeric_limits<std::int32_t>::max(), true, std::numeric_limits<std::int32_t>::max(), "MB"},
};

TEST(RamEstimate, FiguresAndUnits) {
  for (const RamCase& c : kRamCases) {
    SCOPED_TRACE(c.label);
    const RamEstimate r = ram_estimate(c.n, c.nout, c.npseg, c.n50, c.nsim, c.mctest);
    EXPECT_EQ(r.size, c.size);
    EXPECT_EQ(r.unit, c.unit);
  }
}

struct ConsoleCase {
  const char* label;
  std::int32_t n, nout, npseg, n50, nsim;
  bool mctest;
  const char* line;
  std::int32_t size;
  const char* unit;
};

TEST(MemoryEstimate, SetsContextAndPrintsLineWithTwoEmptyLines) {
  const ConsoleCase cases[] = {
      {"MB", 1000, 400, 500, 3, 1000, true, " Required RAM =    6 MB", 6, "MB"},
      {"kB", 1000, 0, 0, 1, 0, false, " Required RAM =   11 kB", 11, "kB"},
      {"too wide for four columns", 2000000, 1000000, 1000000, 3, 1000, true, " Required RAM = **** MB", 22892116,
       "MB"},
  };
  for (const ConsoleCase& c : cases) {
    SCOPED_TRACE(c.label);
    test::CapturedContext cc;
    cc.ctx.cfg.n50 = c.n50;
    cc.ctx.cfg.nsim = c.nsim;
    cc.ctx.cfg.mctest = c.mctest;
    memory_estimate(cc.ctx, c.n, c.nout, c.npseg);
    EXPECT_EQ(cc.console.str(), std::string(c.line) + "\n\n\n");
    EXPECT_EQ(cc.ctx.diag.storage.ramsize, c.size);
    EXPECT_EQ(cc.ctx.diag.storage.ramunit, c.unit);
    EXPECT_TRUE(cc.log.str().empty());
  }
}

}  // namespace
}  // namespace vespra
