// SPDX-License-Identifier: MIT
// The configuration file: group cfg with the ten settings of a run, and the
// checks that keep the analysis away from settings it cannot run with.
#pragma once

#include <istream>
#include <string>
#include <utility>
#include <vector>

#include "mutil/settings.h"
#include "output/diagnostics.h"

namespace vespra {

struct ConfigFile {
  Config cfg;
  std::vector<std::string> missing;  // required keys the group does not assign, in key order
};

// Reads the first group cfg from `in` into a Config that starts from the
// defaults; `filename` is only used in diagnostics. A UTF-8 byte-order mark
// at the start is skipped. A rejected file throws RunStop whose one log line
// (and what()) names the file, the line number and the offending text.
ConfigFile read_config(std::istream& in, const std::string& filename);

// Settings an analysis cannot run with: the configuration check's own texts
// ("nsim = 0 (must be at least 1)"), in key order. Keys named in `missing`
// are not judged (the configuration check reports them as missing).
std::vector<std::string> settings_problems(const Settings& settings, const std::vector<std::string>& missing = {});

// A stop for settings that cannot be analysed; what() is the log line without
// its leading blank, "Error in configuration: " and the problems joined by
// "; ".
class InvalidSettings : public RunStop {
 public:
  InvalidSettings(std::string summary, std::vector<std::string> loglines, std::vector<std::string> problems)
      : RunStop(std::move(summary), std::move(loglines)), problems_(std::move(problems)) {}
  const std::vector<std::string>& problems() const { return problems_; }

 private:
  std::vector<std::string> problems_;
};

// Throws InvalidSettings for the problems of settings_problems and for a
// seed outside 1 .. 2^31 - 2; needs no configuration file.
void check_settings(const Settings& settings);

// Rejects a configuration that misses required keys, holds settings the
// analysis cannot run with or names holding control characters: RunStop with
// one log line that names every missing key and every bad value. An input
// named as one of the run's own files stops at once (InputIsLogStop for the
// log file), naming the run's file it clashes with.
void check_config(const Config& cfg, const std::vector<std::string>& missing);

// Whether two file names, their links followed, denote the same place: the
// same directory entry by any spelling (whether or not the file exists), or
// the same file on disk.
bool same_file(const std::string& a, const std::string& b);
// The same for `runfile`, a fixed name in the current directory whose
// symlink the run replaces rather than follows.
bool names_run_file(const std::string& name, const char* runfile);

}  // namespace vespra
