// SPDX-License-Identifier: MIT
#include "driver/options.h"

#include <algorithm>
#include <utility>
#include <iterator>
#include <string>
#include <string_view>

#include "mutil/settings.h"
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
  // Both bounds apply, so a range reaching past the table ends at its last window.
  for (std::size_t i = first; i < first + count && i < std::size(kWindows); ++i) {
    if (i > first) s += ' ';
    s += std::to_string(kWindows[i].iwin);
    s += ' ';
    s += kWindows[i].name;
    // The test looks at the whole table, not at this range: a first part such as window_list(0, 3)
    // ends in a comma when the list goes on in the next line.
    if (i + 1 < std::size(kWindows)) s += ',';
  }
  return s;
}

// A line of the key table with its value when not given in the last column.
std::string keyline(std::string text, const std::string& dflt) {
  // Pads to column 62 but leaves at least one blank: a text of 40 characters grows to 62, one of
  // 70 to 71, so a long meaning shifts its default to the right instead of being cut.
  text.resize(std::max<std::size_t>(text.size() + 1, 62), ' ');
  return text + dflt;
}

}  // namespace

std::vector<std::string> help_lines() {
  std::vector<std::string> lines = {
      "usage: vespra [--report FILE] CONFIG_FILE",
      "       vespra --help | -h | --version",
      "",
      "Estimates the spectrum of an unevenly spaced time series (a segment-averaged,",
      "tapered Lomb-Scargle periodogram), fits a red-noise AR(1) model, corrects the",
      "spectrum's bias with a Monte-Carlo ensemble of AR(1) surrogates on the data's",
      "own times, and writes chi-square and Monte-Carlo false-alarm levels and a runs",
      "test to the result file. CONFIG_FILE holds one group &cfg ... / of the keys",
      "below; names are relative to the current directory. vespra.log is kept only",
      "when something went wrong. Exit status: 0 done, 1 the run stopped (also when",
      "CONFIG_FILE is missing), 2 an unknown option. --report FILE also writes a JSON",
      "report (family-wise levels, calibrated runs test, peaks with their flags).",
      "",
      "  key     meaning                                             when not given",
  };
  for (const SettingFacts& f : kSettingFacts) {
    std::string key = "  ";
    key += f.key;
    // The key column is two blanks and eight characters; resize would cut a longer key.
    key.resize(10, ' ');
    if (std::string_view(f.key) == "iwin") {
      // The windows from their table, three on the key's line.
      lines.push_back(keyline(key + f.meaning + " " + window_list(0, 3), f.dflt));
      lines.push_back("          " + window_list(3, std::size(kWindows) - 3));
    } else {
      lines.push_back(keyline(key + f.meaning, f.dflt));
      // The first character is read directly, so a setting without a second line needs an empty
      // string here, not a null pointer.
      if (*f.more != '\0') lines.push_back(std::string("          ") + f.more);
    }
  }
  for (const char* l : {"", "Example:  &cfg fnin = 'core12.dat', fnout = 'core12.out', nsim = 1000,",
                        "               ofac = 4.0, n50 = 3, iwin = 2, mctest = .true. /"})
    lines.emplace_back(l);
  return lines;
}

// Must run before answer_options, which would refuse --report as unknown. The arguments are
// replaced only on success; after a usage error args is unchanged, though report may already hold
// the first name.
std::optional<int> take_report_option(std::vector<std::string>& args, std::string& report, std::ostream& err) {
  std::vector<std::string> rest;
  bool seen = false;
  for (std::size_t i = 0; i < args.size(); ++i) {
    std::string value;
    // The next argument is taken as the name whatever it looks like: "--report --help" names a
    // file "--help" and prints no help.
    if (args[i] == "--report") {
      if (i + 1 == args.size()) value.clear();
      else value = args[++i];
    } else if (args[i].rfind("--report=", 0) == 0) {
      value = args[i].substr(9);
    } else {
      rest.push_back(args[i]);
      continue;
    }
    // An empty value covers "--report" at the end, "--report=" and an empty argument; a repeated
    // option is reported as such even if its value is empty.
    if (value.empty() || seen) {
      writefmt(err, "(A)", {seen ? "vespra: --report given twice" : "vespra: --report needs a file name"});
      writefmt(err, "(A)", {"usage: vespra [--report FILE] CONFIG_FILE   (vespra --help for more)"});
      return kUsageStatus;
    }
    seen = true;
    report = value;
  }
  args = std::move(rest);
  return std::nullopt;
}

std::optional<int> answer_options(const std::vector<std::string>& args, std::ostream& out, std::ostream& err) {
  for (const std::string& arg : args) {
    // The empty test guards arg[0]. The first argument with a dash decides: "--help --bad" returns
    // 0, "--bad --help" returns 2.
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
    // The ./ prefix works because the argument then no longer starts with a dash.
    writefmt(err, "(A)", {"vespra: unknown option " + arg + " (to name a configuration file " + arg + ", write ./" + arg + ")"});
    writefmt(err, "(A)", {"usage: vespra CONFIG_FILE   (vespra --help for more)"});
    return kUsageStatus;
  }
  return std::nullopt;
}

}  // namespace vespra
