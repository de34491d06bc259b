// SPDX-License-Identifier: MIT
// The analysis of one run, in its fixed order of steps.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "driver/runcontext.h"

namespace vespra {

// Runs the analysis on an open log; a stop is thrown as RunStop. tstart is
// the clock reading taken before the log was opened.
void run(RunContext& ctx, const std::vector<std::string>& args, std::int32_t tstart);

}  // namespace vespra
