// SPDX-License-Identifier: MIT
#include "driver/options.h"

#include <algorithm>
#include <iterator>
#include <string>

#include "output/linewriter.h"
#include "spectrum/windows.h"

#ifndef VESPRA_VERSION
#error "VESPRA_VERSION must come from the build (the project version)"
#endif

namespace vespra {

namespace {

// The windows as the help lists them, "0 rectangular, 1 Welch, ...", from
// `first` on, `count` of them; a comma after each but the last window.
std::string window_list(std::size_t first, std::size_t count) {
  std::string s;
  for (std::size_t i = first; i < first + count && i < std::size(kWindows); ++i) {
    if (i > first) s += ' ';
    s += std::to_string(kWindows[i].iwin);
    s += ' ';
    s += kWindows[i].name;
    if (i + 1 < std::size(kWindows)) s += ',';
  }
  return s;
}

// A line of the key table with its value when not given in the last column.
std::string keyline(std::string text, const std::string& dflt) {
  text.resize(std::max<std::size_t>(text.size() + 1, 62), ' ');
  return text + dflt;
}

}  // namespace

std::vector<std::string> help_lines() {
  return {
      "usage: vespra CONFIG_FILE",
      "       vespra --help | -h | --version",
      "",
      "Estimates the spectrum of an unevenly spaced time series (a segment-averaged,",
      "tapered Lomb-Scargle periodogram), fits a red-noise AR(1) model, corrects the",
      "spectrum's bias with a Monte-Carlo ensemble of AR(1) surrogates on the data's",
      "own times, and writes chi-square and Monte-Carlo false-alarm levels and a runs",
      "test to the result file. CONFIG_FILE holds one group &cfg ... / of the keys",
      "below; names are relative to the current directory. vespra.log is kept only",
      "when something went wrong. Exit status: 0 done, 1 the run stopped (also when",
      "CONFIG_FILE is missing), 2 an unknown option.",
      "",
      "  key     meaning                                             when not given",
      "  fnin    data file: time and value per line                  required",
      "  fnout   result file                                         required",
      "  nsim    number of AR(1) surrogates (>= 1)                   required",
      "  ofac    oversampling factor of the frequency grid (> 0)     required",
      "  hifac   highest frequency / mean Nyquist frequency (> 0)    1.0",
      "  n50     number of 50 %-overlapping segments (>= 1)          required",
      keyline("  iwin    window: " + window_list(0, 3), "0"),
      "          " + window_list(3, 2),
      "  mctest  Monte-Carlo false-alarm levels (.true./.false.)     .false.",
      "  rhopre  prescribed lag-1 autocorrelation; < 0 estimates     -99.0",
      "          the persistence time from the data",
      "  tol     non-uniform FFT mode to this relative accuracy      0",
      "          (1e-15 to < 0.1, 1e-9 advised); 0 the exact path",
      "",
      "Example:  &cfg fnin = 'core12.dat', fnout = 'core12.out', nsim = 1000,",
      "               ofac = 4.0, n50 = 3, iwin = 2, mctest = .true. /",
  };
}

std::optional<int> answer_options(const std::vector<std::string>& args, std::ostream& out, std::ostream& err) {
  for (const std::string& arg : args) {
    if (arg.empty() || arg[0] != '-') continue;
    if (arg == "--help" || arg == "-h") {
      for (const std::string& line : help_lines()) writefmt(out, "(A)", {line});
      out.flush();
      return 0;
    }
    if (arg == "--version") {
      writefmt(out, "(A)", {std::string("vespra ") + VESPRA_VERSION});
      out.flush();
      return 0;
    }
    writefmt(err, "(A)", {"vespra: unknown option " + arg + " (to name a configuration file " + arg + ", write ./" + arg + ")"});
    writefmt(err, "(A)", {"usage: vespra CONFIG_FILE   (vespra --help for more)"});
    return kUsageStatus;
  }
  return std::nullopt;
}

}  // namespace vespra
