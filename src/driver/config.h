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

// Rejects settings the analysis cannot run with; throws RunStop with one log
// line naming the key and the value.
void check_config(const Config& cfg);

}  // namespace vespra
