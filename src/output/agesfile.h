// SPDX-License-Identifier: MIT
// The result file of an age ensemble: its own commented header (the models
// K and samples N, the settings, the seed and each member's idum, the choice
// of the grid, the levels and the peaks of the median spectrum), a title
// line naming the columns, and one row per frequency: freq, the quantiles
// q025 q25 q50 q75 q975 of Gxx_corr over the members, the median of each
// level (named as the level) and the share of members passing it
// (pass_ and the level's name). The writer lays it out, the one reader
// below parses it back for the plot program and the Python module.
#pragma once

#include <array>
#include <cstdint>
#include <istream>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "mutil/settings.h"

namespace vespra {

// The first line of every ensemble result: how a reader tells it from a
// single record's.
inline constexpr std::string_view kAgesFirstLine = "# VESPRA age-ensemble result";

inline constexpr const char* kAgesQuantileColumns[] = {"q025", "q25", "q50", "q75", "q975"};

// How the member seeds are derived, as the header states it.
inline constexpr const char* kMemberSeedRule =
    "seed_k = 1 + (splitmix64(Seed * 2^32 + k) mod (2^31 - 2)), k = 0 .. K-1; idum_k = -seed_k";

struct AgesPeakRow {
  float freq = 0, gxxc = 0, period = 0, period_lo = 0, period_hi = 0;
  std::vector<float> passing;  // per level
};

struct AgesReport {
  Settings settings;           // seed: the ensemble's
  std::string file;            // the values' series
  std::string agesfile;        // the file of the age models, when there is one
  std::int32_t k = 0, n = 0;
  std::int32_t gridmember = 0; // 1-based
  float span = 0, df = 0, bandwidth = 0;
  std::int32_t nfreq = 0;
  std::vector<std::int32_t> idum;  // per member
  std::vector<std::string> levels;
  std::vector<AgesPeakRow> peaks;
  std::optional<std::int32_t> elapsed;

  std::vector<float> freq;
  std::array<std::vector<float>, 5> quantiles;  // per kAgesQuantileColumns
  std::vector<std::vector<float>> median, share;  // per level

  // The names of the row's columns in order.
  std::vector<std::string> columns() const;
};

// Every line of the file, without line ends. Throws std::invalid_argument
// when the columns differ in length.
std::vector<std::string> ages_lines(const AgesReport& r);

// Whether a file whose first line is `line` is an ensemble result.
inline bool is_ages_result(std::string_view line) { return line == kAgesFirstLine; }

// Parses an ensemble result (ReportFormatError, output/report.h, naming the
// source and line of what is wrong).
AgesReport read_ages_report(std::istream& in, const std::string& source);

}  // namespace vespra
