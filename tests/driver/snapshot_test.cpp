// SPDX-License-Identifier: MIT
// Whole runs through the library with a fixed seed and clock, compared with
// snapshots of earlier result files: the header line by line (the elapsed
// time excluded), the rows number by number.
//
// A snapshot is the program's own output when it was taken, not an
// independent truth: it catches any change of what the program computes.
// Whether its numbers are right is checked elsewhere, against oracles of
// their own (the textbook periodogram, the double-precision AR(1) spectrum,
// the chi-square quantiles, analyse() against the executable).
// VESPRA_UPDATE_SNAPSHOTS=1 retakes them after a deliberate change: review
// the difference line by line, and keep only what the change explains.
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

void comparewithsnapshot(const std::string& result, const fs::path& snapshot) {
  if (const char* up = std::getenv("VESPRA_UPDATE_SNAPSHOTS"); up && std::string(up) == "1") {
    writefile(snapshot, result);
    GTEST_SKIP() << "rewrote " << snapshot;
  }
  ASSERT_TRUE(fs::exists(snapshot)) << snapshot;
  const auto got = splitlines(result);
  const auto want = splitlines(readfile(snapshot));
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

TEST(Snapshot, MonteCarloLevelsWithHanningWindowAndThreeSegments) {
  ScratchDir dir;
  fs::copy_file(kExample, "series.dat");
  const auto r = runprogram(
      "&cfg fnin = 'series.dat', fnout = 'mc.out', nsim = 200, ofac = 4.0, hifac = 1.0,\n"
      " n50 = 3, iwin = 2, mctest = .true. /\n",
      424242);
  ASSERT_EQ(r.status, 0) << r.err;
  comparewithsnapshot(readfile("mc.out"), kData / "snapshot_mctest.out");
}

TEST(Snapshot, RunsTestWithRectangularWindowAndOneSegment) {
  ScratchDir dir;
  fs::copy_file(kExample, "series.dat");
  const auto r = runprogram(
      "&cfg fnin = 'series.dat', fnout = 'runs.out', nsim = 200, ofac = 1.0, hifac = 1.0,\n"
      " n50 = 1, iwin = 0, mctest = .false. /\n",
      97531);
  ASSERT_EQ(r.status, 0) << r.err;
  comparewithsnapshot(readfile("runs.out"), kData / "snapshot_runs.out");
}

TEST(Snapshot, BlackmanHarrisWindowAboveThirtyDegreesOfFreedom) {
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
  comparewithsnapshot(readfile("bh.out"), kData / "snapshot_blackmanharris.out");
}
