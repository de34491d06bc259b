// SPDX-License-Identifier: MIT
// Statistical sanity of the whole analysis on synthetic red noise: for AR(1)
// series of known persistence time the bias-corrected spectrum should exceed
// its own 95 % false-alarm levels, chi-square and Monte-Carlo, at about 5 %
// of the frequencies.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <string>

#include "driver/programrun.h"

using namespace vespra::test;

TEST(Statistics, RedNoiseExceedsItsNinetyFivePercentLevelsAboutOneTimeInTwenty) {
  const struct {
    std::int32_t n50, iwin;
    double tau;
  } setups[] = {{1, 0, 2.0}, {2, 2, 4.0}};
  const int series = 100, n = 160;
  for (const auto& su : setups) {
    SCOPED_TRACE("n50 " + std::to_string(su.n50) + " iwin " + std::to_string(su.iwin));
    ScratchDir dir;
    const std::string cfg = "&cfg fnin = 'red.dat', fnout = 'out.txt', ofac = 1.0, hifac = 1.0, n50 = " +
                            std::to_string(su.n50) + ", iwin = " + std::to_string(su.iwin) +
                            ", nsim = 200, mctest = .true. /\n";
    long total = 0, overchi = 0, overmc = 0;
    for (int s = 0; s < series; ++s) {
      writefile("red.dat", ar1datafile(n, su.tau, 1000u * static_cast<std::uint64_t>(su.n50) + static_cast<std::uint64_t>(s)));
      const ProgramRun r = runprogram(cfg, 7001 + s);
      ASSERT_EQ(r.status, 0) << r.err << r.log;
      const auto rows = resultrows(readfile("out.txt"));
      ASSERT_GT(rows.size(), 10u);
      for (std::size_t k = 1; k < rows.size(); ++k) {  // frequency 0 carries no power after detrending
        ASSERT_EQ(rows[k].size(), 14u);
        ++total;
        overchi += rows[k][2] > rows[k][8];
        overmc += rows[k][2] > rows[k][12];
      }
    }
    const double chirate = static_cast<double>(overchi) / static_cast<double>(total);
    const double mcrate = static_cast<double>(overmc) / static_cast<double>(total);
    std::printf("n50 %d iwin %d: %ld frequencies, over 95%% chi2 %.4f, over 95%% MC %.4f\n", su.n50, su.iwin, total,
                chirate, mcrate);
    EXPECT_GT(chirate, 0.02);
    EXPECT_LT(chirate, 0.10);
    EXPECT_GT(mcrate, 0.02);
    EXPECT_LT(mcrate, 0.10);
  }
}
