// SPDX-License-Identifier: MIT
// The vespra-plot command: [OPTIONS] RESULT_FILE [OUTPUT.svg].
#pragma once

#include <filesystem>
#include <ostream>
#include <string>
#include <vector>

namespace vespra::plot {

// The picture's default name: the result file's name with its extension
// replaced by ".svg" (example.out -> example.svg), or with ".svg" appended
// when it has no extension or already ends in ".svg".
std::filesystem::path defaultoutput(const std::filesystem::path& result);

// Runs the command with its arguments (without the program name): help,
// version and a picture written to "-" on `out`, one-line diagnostics on
// `err`. Returns the exit status: 0 done, 1 bad input or output, 2 wrong
// usage.
int plotmain(const std::vector<std::string>& args, std::ostream& out, std::ostream& err);

}  // namespace vespra::plot
