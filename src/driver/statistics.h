// SPDX-License-Identifier: MIT
// The statistics of a result, one entry each: what it needs of the
// analysis, what it adds to the report, the header keys and columns it
// states (whose names the Python module gives them, output/report.h and
// output/resultcolumns.h). report_of() forms the report from the analysis'
// own quantities and then lets each entry add its part, in table order.
#pragma once

#include <span>

#include "driver/analyse.h"
#include "output/report.h"

namespace vespra {

struct Statistic {
  const char* name;
  const char* needs;                 // what of the analysis it takes
  std::span<const HeaderKey> keys;   // the header lines it states
  std::span<const int> columns;      // the result columns it states
  // Adds its values to the report; the result's columns may be moved out.
  void (*report)(Result& r, Report& out);
};

std::span<const Statistic> statistics();

}  // namespace vespra
