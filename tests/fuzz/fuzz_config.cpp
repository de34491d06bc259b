// SPDX-License-Identifier: MIT
// The configuration reader and its checks on arbitrary bytes: every input is
// either read into a Config that the checks accept, or refused by a RunStop
// with one log line; nothing else may happen.
#include <cstdlib>
#include <sstream>
#include <string>

#include "driver/config.h"
#include "fuzz/fuzzsupport.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  vespra::fuzz::enter_scratch_directory();
  std::istringstream in(std::string(reinterpret_cast<const char*>(data), size));
  try {
    const vespra::ConfigFile file = vespra::read_config(in, "fuzz.cfg");
    vespra::check_config(file.cfg, file.missing);
    const vespra::Config& cfg = file.cfg;
    // An accepted file names its files without trailing blanks or controls.
    for (const std::string* name : {&cfg.fnin, &cfg.fnout})
      for (const char c : *name)
        if (static_cast<unsigned char>(c) < 0x20) std::abort();
    if (cfg.fnin.empty() || cfg.fnin.back() == ' ' || cfg.fnout.empty() || cfg.fnout.back() == ' ') std::abort();
  } catch (const vespra::RunStop& stop) {
    if (stop.loglines().size() != 1) std::abort();
  }
  return 0;
}
