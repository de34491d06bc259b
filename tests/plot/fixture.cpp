#include "plot/fixture.h"

#include <cmath>
#include <cstdio>
#include <random>

#include "output/linewriter.h"

namespace vespra::plot::test {

std::vector<std::string> headerlines(const Fixture& fx) {
  std::vector<Items> h = {
      {"# ", "VESPRA 3.8"},
      {"#"},
      {"# Input:"},
      {"# ------"},
      {"# File = ", fx.datafile},
      {"# OFAC = ", 4.0f},
      {"# HIFAC = ", 1.0f},
      {"# n50 = ", 3},
      {"# Iwin = ", 2},
      {"# Nsim = ", 1000},
      {"#"},
      {"# Initial values:"},
      {"# ---------------"},
      {"# idum = ", -12345},
      {"# Data variance (from data spectrum) = ", 1.23456f},
      {"# Avg. dt = ", 2.5f},
      {"#"},
      {"# Results:"},
      {"# --------"},
      {"# Avg. autocorr. coeff., rho = ", 0.816f},
      {"# Avg. tau = ", fx.tau},
      {"# Degrees of freedom = ", fx.dof},
      {"# 6-dB Bandwidth = ", fx.bandwidth},
      {"# Critical false-alarm level (Varnelt, 1990) = ", 100.0f * (1.0f - fx.alphacrit)},
      {"#    ==> corresponding scaling factor for red noise = ", fx.faccrit},
      {"#"},
      {"# Equality of theoretical and data spectrum: Runs test"},
      {"# ---------------------------------------------------"},
      {"# Test requires IWin = 0"},
      {"# Test requires OFAC = 1.0"},
      {"# Test requires N50 = 1"},
      {"#"},
      {"# Elapsed time [s] = ", 3},
      {"#"},
      {"# Data Columns:"},
      {"# -------------"},
      {"#  1: Freq = frequency"},
      {"#  2: Gxx = spectrum of input data"},
      {"#  3: Gxx_corr = bias-corrected spectrum of input data"},
      {"#  4: Gred_th = theoretical AR(1) spectrum"},
      {"#  5: <Gred> = average spectrum of Nsim AR(1) time series (uncorrected)"},
      {"#  6: CorrFac = Gxx / Gxx_corr"},
      {"#  7: 80%-Chi2 = 80-% false-alarm level (Chi^2)"},
      {"#  8: 90%-Chi2 = 90-% false-alarm level (Chi^2)"},
      {"#  9: 95%-Chi2 = 95-% false-alarm level (Chi^2)"},
      {"# 10: 99%-Chi2 = 99-% false-alarm level (Chi^2)"},
  };
  if (fx.mctest) {
    h.push_back({"# 11: 80%-MC = 80-% false-alarm level (MC)"});
    h.push_back({"# 12: 90%-MC = 90-% false-alarm level (MC)"});
    h.push_back({"# 13: 95%-MC = 95-% false-alarm level (MC)"});
    h.push_back({"# 14: 99%-MC = 99-% false-alarm level (MC)"});
  }
  h.push_back({"#"});
  std::vector<std::string> lines;
  for (const Items& items : h) lines.push_back(freeline(items));
  return lines;
}

std::string titleline(bool mctest) {
  if (mctest)
    return formatlines("(A,11X,A,9X,A,6X,A,8X,A,7X,A,7X,A,6X,A,6X,A,6X,A,7X,A,8X,A,8X,A,8X,A)",
                       {"#  Freq", "Gxx", "Gxx_corr", "Gred_th", "<Gred>", "CorrFac", "80%-Chi2", "90%-Chi2",
                        "95%-Chi2", "99%-Chi2", "80%-MC", "90%-MC", "95%-MC", "99%-MC"})
        .at(0);
  return formatlines("(A,11X,A,9X,A,6X,A,8X,A,7X,A,7X,A,6X,A,6X,A,6X,A)",
                     {"#  Freq", "Gxx", "Gxx_corr", "Gred_th", "<Gred>", "CorrFac", "80%-Chi2", "90%-Chi2",
                      "95%-Chi2", "99%-Chi2"})
      .at(0);
}

std::string rowline(const std::vector<float>& values) {
  Items items(values.begin(), values.end());
  const std::string fmt = "(1X,E12.6," + std::to_string(values.size() - 1) + "(2X,E12.6))";
  return formatlines(fmt, items).at(0);
}

std::string resulttext(const Fixture& fx) {
  std::string s;
  for (const std::string& l : headerlines(fx)) s += l + "\n";
  s += titleline(fx.mctest) + "\n";
  for (const auto& row : fx.rows) s += rowline(row) + "\n";
  return s;
}

Fixture redspectrum(int nout, float fmax, const std::vector<int>& peakrows, bool mctest, unsigned seed) {
  Fixture fx;
  fx.mctest = mctest;
  std::mt19937 gen(seed);
  std::normal_distribution<double> normal;
  const double pi = std::acos(-1.0);
  const double dt = 1.0 / (2.0 * fmax);
  const double rho = std::exp(-dt / fx.tau);
  const double fac[4] = {1.497, 1.945, 2.372, 3.319};  // chi-square quantiles / 4 for 4 degrees of freedom
  for (int j = 0; j < nout; ++j) {
    const double f = fmax * j / (nout - 1);
    const double red = 5.0 * (1 - rho * rho) / (1 - 2 * rho * std::cos(2 * pi * f * dt) + rho * rho);
    double chi = 0;
    for (int k = 0; k < 4; ++k) {
      const double z = normal(gen);
      chi += z * z;
    }
    double gc = red * chi / 4;
    for (int p : peakrows) {
      const int d = std::abs(j - p);
      if (d <= 1) gc = red * (d == 0 ? 20.0 : 6.0);
    }
    const double corr = 1.15 - 0.2 * f / fmax;
    std::vector<float> row = {static_cast<float>(f), static_cast<float>(gc * corr), static_cast<float>(gc),
                              static_cast<float>(red), static_cast<float>(red * corr), static_cast<float>(corr)};
    for (double fk : fac) row.push_back(static_cast<float>(fk * red));
    if (mctest)
      for (double fk : fac) row.push_back(static_cast<float>(fk * 1.04 * red));
    if (j == 0) row[1] = row[2] = 0.0f;  // detrended data have no power at frequency 0
    fx.rows.push_back(row);
  }
  return fx;
}

std::string orbitalrecord(double span, double tau, const std::vector<std::pair<double, double>>& cycles,
                          unsigned seed) {
  std::mt19937 gen(seed);
  std::uniform_real_distribution<double> step(0.5, 1.5);
  std::normal_distribution<double> normal;
  const double pi = std::acos(-1.0);
  std::string text = "# age value\n";
  double noise = normal(gen);
  for (double t = 0;;) {
    double v = noise;
    for (const auto& [period, amplitude] : cycles) v += amplitude * std::cos(2 * pi * t / period);
    char buf[64];
    std::snprintf(buf, sizeof buf, "%.4f %.5f\n", t, v);
    text += buf;
    const double dt = step(gen);
    if (t + dt > span) return text;
    t += dt;
    const double a = std::exp(-dt / tau);
    noise = a * noise + std::sqrt(1 - a * a) * normal(gen);
  }
}

}  // namespace vespra::plot::test
