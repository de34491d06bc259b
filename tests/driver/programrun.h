// Helpers for whole runs through program() in a scratch directory: a
// synthetic red-noise data file, the run itself with an injected seed and
// clock, and readers for the header values and rows of the result file.
#pragma once

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <sstream>
#include <string>
#include <vector>

#include "driver/program.h"
#include "mutil/series.h"
#include "support/testsupport.h"

namespace vespra::test {

// splitmix64: a generator of the tests' own, independent of the program's.
class TestRng {
 public:
  explicit TestRng(std::uint64_t seed) : s_(seed) {}
  double uniform() {  // in (0, 1)
    std::uint64_t z = (s_ += 0x9E3779B97F4A7C15ull);
    z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
    z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
    z ^= z >> 31;
    return (static_cast<double>(z >> 11) + 0.5) / 9007199254740992.0;
  }
  double normal() {  // Box-Muller, one deviate per call
    const double pi = 3.14159265358979323846;
    return std::sqrt(-2.0 * std::log(uniform())) * std::cos(2.0 * pi * uniform());
  }

 private:
  std::uint64_t s_;
};

// Unit-variance AR(1) series with persistence time tau on uneven times
// (spacing uniform in 0.5 .. 1.5), as the text of a data file.
inline std::string ar1datafile(int n, double tau, std::uint64_t seed) {
  TestRng rng(seed);
  std::string text = "# synthetic red noise\n";
  double t = 0.0, x = rng.normal();
  for (int i = 0; i < n; ++i) {
    if (i > 0) {
      const double dt = 0.5 + rng.uniform();
      const double a = std::exp(-dt / tau);
      t += dt;
      x = a * x + std::sqrt(1.0 - a * a) * rng.normal();
    }
    char buf[64];
    std::snprintf(buf, sizeof buf, "%.5f %.6f\n", t, x);
    text += buf;
  }
  return text;
}

// Uneven times (steps minstep .. minstep + stepwidth) and an AR(1)-like
// series with coefficient phi, from a small linear congruential generator.
inline Series unevenseries(int n, double minstep, double stepwidth, double phi, std::uint32_t seed) {
  Series s;
  std::uint32_t state = seed;
  auto uniform = [&state] {
    state = state * 1664525u + 1013904223u;
    return (static_cast<double>(state >> 8) + 0.5) / 16777216.0;
  };
  double t = 0.0, v = 0.0;
  for (int i = 0; i < n; ++i) {
    t += minstep + stepwidth * uniform();
    v = phi * v + (uniform() - 0.5);
    s.t.push_back(static_cast<float>(t));
    s.x.push_back(static_cast<float>(v));
  }
  return s;
}

struct ProgramRun {
  int status = -1;
  std::string console, err, log;
  bool logkept = false;
};

// Writes run.cfg and runs the program on it in the current directory.
inline ProgramRun runprogram(const std::string& cfgtext, std::int32_t seed,
                             std::size_t alloclimit = static_cast<std::size_t>(-1)) {
  writefile("run.cfg", cfgtext);
  std::ostringstream console, err;
  ProgramIo io;
  io.console = &console;
  io.err = &err;
  io.seedsource = [seed] { return seed; };
  io.clockms = [] { return 5000; };
  io.alloclimit = alloclimit;
  ProgramRun r;
  r.status = program({"run.cfg"}, io);
  r.console = console.str();
  r.err = err.str();
  r.logkept = std::filesystem::exists("vespra.log");
  if (r.logkept) r.log = readfile("vespra.log");
  return r;
}

// The number after the first header line that contains `label` and "=";
// NaN when there is no such line.
inline double headervalue(const std::string& result, const std::string& label) {
  for (const std::string& line : splitlines(result)) {
    const auto at = line.find(label);
    if (line.rfind(" #", 0) != 0 || at == std::string::npos) continue;
    const auto eq = line.find('=', at + label.size() - 1);
    if (eq != std::string::npos) return std::strtod(line.c_str() + eq + 1, nullptr);
  }
  return std::nan("");
}

// The data rows of a result file, one vector of column values per frequency.
inline std::vector<std::vector<double>> resultrows(const std::string& result) {
  std::vector<std::vector<double>> rows;
  for (const std::string& line : splitlines(result)) {
    const auto first = line.find_first_not_of(' ');
    if (first == std::string::npos || line[first] == '#') continue;
    std::istringstream in(line);
    std::vector<double> row;
    std::string tok;
    while (in >> tok) row.push_back(std::strtod(tok.c_str(), nullptr));
    rows.push_back(row);
  }
  return rows;
}

inline double relerr(double a, double b) { return std::fabs(a - b) / std::max(std::fabs(b), 1e-30); }

}  // namespace vespra::test
