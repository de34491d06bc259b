// SPDX-License-Identifier: MIT
// Helpers for whole runs through program() in a scratch directory: the run
// itself with an injected seed and clock, and readers for the header values
// and rows of the result file.
#pragma once

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <sstream>
#include <string>
#include <vector>

#include "driver/program.h"
#include "support/synthetic.h"
#include "support/testsupport.h"

namespace vespra::test {

struct ProgramRun {
  int status = -1;
  std::string console, err, log;
  bool logkept = false;
};

// Writes run.cfg and runs the program on it in the current directory, with
// the seed, a fixed clock and the console captured; the rest of `io` (an
// allocation limit, an environment, a batch size, the path) as given.
inline ProgramRun runprogram(const std::string& cfgtext, std::int32_t seed, ProgramIo io = {}) {
  writefile("run.cfg", cfgtext);
  std::ostringstream console, err;
  io.console = &console;
  io.err = &err;
  io.seedsource = [seed] { return seed; };
  io.clockms = [] { return 5000; };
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
