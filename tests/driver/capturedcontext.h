// SPDX-License-Identifier: MIT
// A run context whose streams are captured in strings, with a fixed seed and
// clock.
#pragma once

#include <sstream>

#include "driver/runcontext.h"

namespace vespra::test {

struct CapturedContext {
  std::ostringstream console, log, err;
  RunContext ctx;
  CapturedContext() {
    ctx.diag.console = &console;
    ctx.diag.log = &log;
    ctx.diag.err = &err;
    ctx.seedsource = [] { return 12345; };
    ctx.clockms = [] { return 0; };
  }
  CapturedContext(const CapturedContext&) = delete;
  CapturedContext& operator=(const CapturedContext&) = delete;
};

}  // namespace vespra::test
