// SPDX-License-Identifier: MIT
// Whole runs whose result columns follow from the settings alone: a
// prescribed lag-1 autocorrelation fixes the model spectrum, and one
// surrogate with Monte-Carlo levels makes every level the model spectrum.
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "driver/programrun.h"

using namespace vespra::test;

namespace {

std::string config(const std::string& settings) {
  return "&cfg fnin = 'red.dat', fnout = 'out.txt', ofac = 2.0, hifac = 1.0, n50 = 2, iwin = 1,\n " + settings +
         " /\n";
}

}  // namespace

TEST(WholeRun, PrescribedAutocorrelationFixesTauAndTheModelSpectrum) {
  for (float rhopre : {0.0f, 0.6f}) {
    ScratchDir dir;
    writefile("red.dat", ar1datafile(100, 2.0, 7));
    const ProgramRun r = runprogram(config("nsim = 20, mctest = .false., rhopre = " + std::to_string(rhopre)), 31);
    ASSERT_EQ(r.status, 0) << r.err << r.log;
    EXPECT_FALSE(r.logkept) << r.log;
    const std::string out = readfile("out.txt");

    // The header reports the prescribed value in place of an estimate.
    EXPECT_TRUE(std::isnan(headervalue(out, "# Avg. autocorr. coeff., rho"))) << out;
    EXPECT_FLOAT_EQ(headervalue(out, "PRESCRIBED avg. autocorr. coeff., rho"), rhopre);
    const double avgdt = headervalue(out, "Avg. dt");
    const double varx = headervalue(out, "Data variance");
    const double tau = headervalue(out, "Avg. tau");
    if (rhopre == 0.0f)
      EXPECT_EQ(tau, 0.0);
    else
      EXPECT_LT(relerr(tau, -avgdt / std::log(static_cast<double>(rhopre))), 1e-6);

    // The model spectrum of rho = rhopre, scaled to the data variance; for
    // rho = 0 it is flat at varx / (freq(2) Nout).
    const auto rows = resultrows(out);
    ASSERT_GT(rows.size(), 2u);
    const double pi = 3.14159265358979323846, rho = rhopre;
    const double df = rows[1][0], fnyq = rows.back()[0];
    std::vector<double> g;
    double sum = 0.0;
    for (const auto& row : rows) {
      g.push_back((1 - rho * rho) / (1 - 2 * rho * std::cos(pi * row[0] / fnyq) + rho * rho));
      sum += g.back();
    }
    for (std::size_t k = 0; k < rows.size(); ++k) {
      ASSERT_EQ(rows[k].size(), 10u);
      EXPECT_LT(relerr(rows[k][3], g[k] * varx / (df * sum)), 2e-5) << "rhopre " << rhopre << " row " << k + 1;
    }
  }
}

TEST(WholeRun, OneSurrogateMakesEveryMonteCarloLevelTheModelSpectrum) {
  ScratchDir dir;
  writefile("red.dat", ar1datafile(90, 3.0, 8));
  const ProgramRun r = runprogram(config("nsim = 1, mctest = .true."), 5);
  ASSERT_EQ(r.status, 0) << r.err << r.log;
  EXPECT_EQ(r.console.substr(r.console.size() - 10), " ISim = 1\n");
  const auto rows = resultrows(readfile("out.txt"));
  ASSERT_GT(rows.size(), 2u);
  for (std::size_t k = 0; k < rows.size(); ++k) {
    ASSERT_EQ(rows[k].size(), 14u);
    for (int c = 10; c < 14; ++c) {
      EXPECT_EQ(rows[k][c], rows[k][10]) << "row " << k + 1 << " column " << c + 1;
      EXPECT_LT(relerr(rows[k][c], rows[k][3]), 2e-5) << "row " << k + 1 << " column " << c + 1;
    }
  }
}
