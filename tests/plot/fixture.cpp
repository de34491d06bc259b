// SPDX-License-Identifier: MIT
#include "plot/fixture.h"

#include <cmath>
#include <cstdio>

#include "output/linewriter.h"
#include "output/resultfile.h"
#include "support/synthetic.h"

namespace vespra::plot::test {

// Builds made-up input for the plotting tests: result files in the writer's own format, and raw
// records of cycles in noise. A Fixture's rows are turned into columns and passed through
// result_lines, and the whole text, the header and the title line are all taken from that output,
// so they follow the writer when its format changes. redspectrum fills a Fixture with a random
// spectrum that can go down this path, while orbitalrecord stands apart and returns two-column
// text. The seed passed in sets the noise in both.
std::vector<std::string> resultlines(const Fixture& fx) {
  struct Columns {
    std::vector<float> freq, gxx, gxxc, gredth, grravg, corr, ci80, ci90, ci95, ci99;
  } c;
  for (const Row& r : fx.rows) {
    c.freq.push_back(r.freq), c.gxx.push_back(r.gxx), c.gxxc.push_back(r.gxxc), c.gredth.push_back(r.gredth);
    c.grravg.push_back(r.grravg), c.corr.push_back(r.corr);
    if (fx.mctest) c.ci80.push_back(r.ci80), c.ci90.push_back(r.ci90), c.ci95.push_back(r.ci95), c.ci99.push_back(r.ci99);
  }
  Report d;
  d.file = fx.datafile;
  d.settings.nsim = 1000, d.settings.ofac = 4.0f, d.settings.hifac = 1.0f, d.settings.n50 = 3, d.settings.iwin = 2;
  d.settings.mctest = fx.mctest;
  d.settings.rhopre = fx.rhopre;
  d.idum = -12345, d.varx = 1.23456f, d.avgdt = 2.5f, d.rho = 0.816f, d.tau = fx.tau, d.bandwidth = fx.bandwidth;
  d.dof = fx.dof;
  d.chi = {fx.dof, fx.fac80, fx.fac90, fx.fac95, fx.fac99};
  d.critpercent = critical_percent(fx.alphacrit);
  d.faccrit = fx.faccrit;
  d.elapsed = 3;
  // Columns go by position: the four empty ones keep their places, and the ci columns go behind
  // them.
  d.single = {c.freq, c.gxx, c.gxxc, c.gredth, c.grravg, c.corr, {}, {}, {}, {}};
  if (fx.mctest) d.single.insert(d.single.end(), {c.ci80, c.ci90, c.ci95, c.ci99});
  std::vector<std::string> lines = result_lines(d);
  // The writer escapes control characters; a result file from elsewhere
  // may hold any bytes in the name, which the picture must survive.
  for (std::string& l : lines)
    if (l.rfind(" # File = ", 0) == 0) l = " # File = " + fx.datafile;
  return lines;
}

std::string resulttext(const Fixture& fx) {
  std::string s;
  for (const std::string& l : resultlines(fx)) s += l + "\n";
  return s;
}

namespace {

// The title starts in the first column, unlike the " # File = " line, which begins with a blank.
bool istitle(const std::string& line) { return line.rfind("#  Freq", 0) == 0; }

}  // namespace

// Keeps what stands before the title line, without the title itself; if no line matched,
// everything would be kept.
std::vector<std::string> headerlines(const Fixture& fx) {
  std::vector<std::string> lines = resultlines(fx);
  std::size_t k = 0;
  while (k < lines.size() && !istitle(lines[k])) ++k;
  lines.resize(k);
  return lines;
}

std::string titleline(bool mctest) {
  Fixture fx;
  fx.mctest = mctest;
  for (const std::string& l : resultlines(fx))
    if (istitle(l)) return l;
  return "";
}

// Six values give the format "(1X,E12.6,5(2X,E12.6))". The list must not be empty, as size() - 1
// would wrap around.
std::string rowline(const std::vector<float>& values) {
  Items items(values.begin(), values.end());
  const std::string fmt = "(1X,E12.6," + std::to_string(values.size() - 1) + "(2X,E12.6))";
  return formatlines(fmt, items).at(0);
}

// Needs nout of at least 2, because the frequency grid divides by nout - 1 to end exactly at fmax.
Fixture redspectrum(int nout, float fmax, const std::vector<int>& peakrows, bool mctest, unsigned seed) {
  Fixture fx;
  fx.mctest = mctest;
  vespra::test::TestRng rng(seed);
  const double pi = std::acos(-1.0);
  // Makes fmax the Nyquist frequency: 0.2 gives a step of 2.5.
  const double dt = 1.0 / (2.0 * fmax);
  const double rho = std::exp(-dt / fx.tau);
  const float mcfac[4] = {1.04f * fx.fac80, 1.04f * fx.fac90, 1.04f * fx.fac95, 1.04f * fx.fac99};
  for (int j = 0; j < nout; ++j) {
    const double f = fmax * j / (nout - 1);
    // Spectrum of an AR(1) process, falling from frequency 0 to fmax. With rho = 0.5 it would run
    // from 5 * 0.75 / 0.25 = 15 down to 5 * 0.75 / 2.25 = 1.67.
    const double red = 5.0 * (1 - rho * rho) / (1 - 2 * rho * std::cos(2 * pi * f * dt) + rho * rho);
    double chi = 0;  // chi-square with 4 degrees of freedom
    for (int k = 0; k < 4; ++k) {
      const double z = rng.normal();
      chi += z * z;
    }
    // Four degrees of freedom have mean 4, so the division makes the noise scatter around red.
    double gc = red * chi / 4;
    for (int p : peakrows) {
      const int d = std::abs(j - p);
      // Replaces the noise after it was drawn, so peaks leave the other rows unchanged. The last
      // match wins: with peaks {10, 11}, row 10 ends at 6 times red, not 20.
      if (d <= 1) gc = red * (d == 0 ? 20.0 : 6.0);
    }
    // Falls linearly from 1.15 at frequency 0 to 0.95 at fmax.
    const double corr = 1.15 - 0.2 * f / fmax;
    Row r;
    r.freq = static_cast<float>(f);
    r.gxx = static_cast<float>(gc * corr), r.gxxc = static_cast<float>(gc);
    r.gredth = static_cast<float>(red), r.grravg = static_cast<float>(red * corr), r.corr = static_cast<float>(corr);
    r.ci80 = mcfac[0] * r.gredth, r.ci90 = mcfac[1] * r.gredth, r.ci95 = mcfac[2] * r.gredth, r.ci99 = mcfac[3] * r.gredth;
    if (j == 0) r.gxx = r.gxxc = 0.0f;  // detrended data have no power at frequency 0
    fx.rows.push_back(r);
  }
  return fx;
}

std::string orbitalrecord(double span, double tau, const std::vector<std::pair<double, double>>& cycles,
                          unsigned seed) {
  const auto noise = vespra::test::uneven_ar1(static_cast<std::size_t>(span), tau, seed);  // mean step 1
  const double pi = std::acos(-1.0);
  std::string text = "# age value\n";
  for (std::size_t i = 0; i < noise.t.size(); ++i) {
    double v = noise.x[i];
    // Each cycle has its crest at time 0: period 100 and amplitude 2 add -2 at time 50.
    for (const auto& [period, amplitude] : cycles) v += amplitude * std::cos(2 * pi * noise.t[i] / period);
    char buf[64];
    std::snprintf(buf, sizeof buf, "%.4f %.5f\n", noise.t[i], v);
    text += buf;
  }
  return text;
}

}  // namespace vespra::plot::test
