// Whole runs through the library with a fixed seed and clock, compared with
// stored result files: the header line by line (the elapsed time excluded),
// the rows number by number. VESPRA_UPDATE_GOLDEN=1 rewrites the stored files
// after a deliberate change; review the difference before committing it.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <sstream>
#include <string>
#include <vector>

#include "driver/programrun.h"
#include "support/testsupport.h"

namespace fs = std::filesystem;
using namespace vespra;
using namespace vespra::test;

namespace {

const fs::path kData = fs::path(VESPRA_SOURCE_DIR) / "tests" / "driver" / "data";
const fs::path kExample = fs::path(VESPRA_SOURCE_DIR) / "examples" / "example.dat";

std::vector<double> numbers(const std::string& line) {
  std::istringstream in(line);
  std::vector<double> v;
  std::string tok;
  while (in >> tok) v.push_back(std::strtod(tok.c_str(), nullptr));
  return v;
}

void comparewithgolden(const std::string& result, const fs::path& golden) {
  if (const char* up = std::getenv("VESPRA_UPDATE_GOLDEN"); up && std::string(up) == "1") {
    writefile(golden, result);
    GTEST_SKIP() << "rewrote " << golden;
  }
  ASSERT_TRUE(fs::exists(golden)) << golden;
  const auto got = splitlines(result);
  const auto want = splitlines(readfile(golden));
  ASSERT_EQ(got.size(), want.size());
  for (std::size_t i = 0; i < got.size(); ++i) {
    if (want[i].rfind(" # Elapsed time [s] = ", 0) == 0) {
      EXPECT_EQ(got[i].rfind(" # Elapsed time [s] = ", 0), 0u);
      continue;
    }
    if (want[i].rfind(" #", 0) == 0 || want[i].rfind("#", 0) == 0) {
      EXPECT_EQ(got[i], want[i]) << "header line " << i + 1;
      continue;
    }
    EXPECT_EQ(got[i].size(), want[i].size()) << "row line " << i + 1;
    const auto a = numbers(got[i]), b = numbers(want[i]);
    ASSERT_EQ(a.size(), b.size()) << "row line " << i + 1;
    for (std::size_t k = 0; k < a.size(); ++k) {
      const double tol = 1e-5 * std::max(std::fabs(b[k]), 1e-30);
      EXPECT_NEAR(a[k], b[k], tol) << "line " << i + 1 << " column " << k + 1;
    }
  }
}

}  // namespace

TEST(Golden, MonteCarloLevelsWithHanningWindowAndThreeSegments) {
  ScratchDir dir;
  fs::copy_file(kExample, "series.dat");
  const auto r = runprogram(
      "&cfg fnin = 'series.dat', fnout = 'mc.out', nsim = 200, ofac = 4.0, hifac = 1.0,\n"
      " n50 = 3, iwin = 2, mctest = .true. /\n",
      424242);
  ASSERT_EQ(r.status, 0) << r.err;
  comparewithgolden(readfile("mc.out"), kData / "golden_mctest.out");
}

TEST(Golden, RunsTestWithRectangularWindowAndOneSegment) {
  ScratchDir dir;
  fs::copy_file(kExample, "series.dat");
  const auto r = runprogram(
      "&cfg fnin = 'series.dat', fnout = 'runs.out', nsim = 200, ofac = 1.0, hifac = 1.0,\n"
      " n50 = 1, iwin = 0, mctest = .false. /\n",
      97531);
  ASSERT_EQ(r.status, 0) << r.err;
  comparewithgolden(readfile("runs.out"), kData / "golden_runs.out");
}

TEST(Golden, BlackmanHarrisWindowAboveThirtyDegreesOfFreedom) {
  // The window and the Wilson-Hilferty levels the two snapshots above do not
  // reach: 30 segments of the three-term Blackman-Harris window give about 59
  // degrees of freedom. The header (bandwidth, degrees of freedom, critical
  // factor) is compared to the letter.
  ScratchDir dir;
  fs::copy_file(kExample, "series.dat");
  const auto r = runprogram(
      "&cfg fnin = 'series.dat', fnout = 'bh.out', nsim = 100, ofac = 2.0, hifac = 1.0,\n"
      " n50 = 30, iwin = 4, mctest = .false. /\n",
      8642);
  ASSERT_EQ(r.status, 0) << r.err;
  comparewithgolden(readfile("bh.out"), kData / "golden_blackmanharris.out");
}
