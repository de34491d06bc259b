// The configuration file: group cfg with the nine settings of a run, and the
// checks that keep the analysis away from settings it cannot run with.
#pragma once

#include <istream>
#include <string>

#include "mutil/config.h"

namespace vespra {

// Reads the first group cfg from `in` into a Config that starts from the
// defaults; `filename` is only used in diagnostics. A rejected file throws
// RunStop whose one log line (and what()) names the file, the line number and
// the offending text.
Config read_config(std::istream& in, const std::string& filename);

// Rejects settings the analysis cannot run with, names holding control
// characters, and an input named as one of the run's own files; throws
// RunStop (InputIsLogStop for the log file) with one log line naming the key
// and the value, and the run's file it clashes with.
void check_config(const Config& cfg);

// Whether two file names denote the same file: the same lexically normalised
// absolute path, or, when both exist, the same file on disk (links).
bool same_file(const std::string& a, const std::string& b);

}  // namespace vespra
