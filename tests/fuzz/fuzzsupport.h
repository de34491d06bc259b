// SPDX-License-Identifier: MIT
// What the fuzz targets share: a scratch working directory on a memory file
// system for the files a reader writes, and diagnostics into strings.
#pragma once

#include <cstddef>
#include <cstdint>
#include <sstream>

#include "output/diagnostics.h"

namespace vespra::fuzz {

// Makes a fresh directory (under /dev/shm when there is one) the working
// directory, once per process.
void enter_scratch_directory();

// Diagnostics whose streams are emptied for every input.
struct Sinks {
  std::ostringstream log, console, err;
  Diagnostics diag;
  Sinks() {
    diag.log = &log;
    diag.console = &console;
    diag.err = &err;
  }
};

}  // namespace vespra::fuzz

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size);
