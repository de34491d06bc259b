// SPDX-License-Identifier: MIT
// The options a user may give instead of a configuration file: --help, -h
// and --version. They are answered before the run opens its log, so asking
// for help never leaves a file behind.
#pragma once

#include <optional>
#include <ostream>
#include <string>
#include <vector>

namespace vespra {

// The exit status of the usage error: an unknown option.
constexpr int kUsageStatus = 2;

// The usage text that --help prints.
std::vector<std::string> help_lines();

// Answers the command line when its first argument that starts with '-' is
// an option: help or version on `out` (status 0), or a usage error on `err`
// (status 2). Returns nothing when no argument starts with '-': the
// arguments then name the configuration file as usual.
std::optional<int> answer_options(const std::vector<std::string>& args, std::ostream& out, std::ostream& err);

// Takes "--report FILE" (or "--report=FILE") out of args into `report`;
// a usage error on `err` (status 2) when FILE is missing or empty or the
// option is given twice.
std::optional<int> take_report_option(std::vector<std::string>& args, std::string& report, std::ostream& err);

}  // namespace vespra
