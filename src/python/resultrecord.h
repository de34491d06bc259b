// SPDX-License-Identifier: MIT
// A result as the Python module hands it over: the settings, the header's
// quantities and the per-frequency columns, whether it comes from an
// analysis or from a result file read back.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "mutil/settings.h"

namespace vespra::python {

struct ResultRecord {
  Config cfg;  // fnin is the header's "File"; rhopre is negative unless prescribed
  std::int32_t idum = 0;
  float variance = 0, avgdt = 0, rho = 0, tau = 0, dof = 0, bandwidth = 0;
  float critical_level = 0;   // in percent, as the header prints it
  float critical_factor = 0;  // on the theoretical red-noise spectrum
  // The runs test; only meaningful (and only in a file) when its
  // preconditions hold.
  bool runs_valid = false;
  std::int32_t rtest = 0, rcritlo = 0, rcrithi = 0;
  std::optional<std::int32_t> elapsed;  // whole seconds, when known
  // The columns in file order, 10 or 14 of them, each Nout values. Values
  // read from a file are the printed decimals; an analysis gives its
  // single-precision numbers exactly.
  std::vector<std::vector<double>> columns;
};

}  // namespace vespra::python
