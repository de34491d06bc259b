// SPDX-License-Identifier: MIT
// The analysis of a record over an ensemble of age models: one value series
// and K chronologies of its N samples. Each member (the values on the ages of
// one model) is analysed as analyse() analyses a record, with its own
// persistence time, red noise and levels, and all members on one frequency
// grid, that of the member with the median span; the ensemble reports, per
// frequency, the quantiles of Gxx_corr over the members, the median of each
// level and the share of members in which Gxx_corr passes it, and per peak
// of the median spectrum the spread of its period and its pass shares.
//
// Member k (0-based) runs with its own seed, member_seed(seed, k), and on
// nothing but the shared grid: the ensemble does not depend on how its
// members are spread over threads, processes or machines.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <span>
#include <string>
#include <vector>

#include "driver/analyse.h"
#include "output/agesfile.h"

namespace vespra {

// ages[k][i]: the age of sample i (0 .. N-1) in model k (0 .. K-1).
using AgeModels = std::vector<std::vector<double>>;

// The seed of member k: 1 + (splitmix64(seed * 2^32 + k) mod (2^31 - 2)),
// where splitmix64(z) adds 0x9E3779B97F4A7C15 to z and then mixes it as
// z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9, z = (z ^ (z >> 27)) *
// 0x94D049BB133111EB, z ^ (z >> 31), all modulo 2^64. Its idum is -seed_k.
std::int32_t member_seed(std::int32_t seed, std::int32_t k);

// Stops (RunStop) on an ensemble that cannot be analysed, naming the model
// (1-based) and the row (1-based): no model, a model of another length than
// the n values, an age that is not finite, an age below the one before it.
void check_age_models(const AgeModels& ages, std::size_t n, const std::string& name);

// The member whose grid the ensemble shares: the spans (last age minus
// first) in ascending order, ties by model index, and the member at index
// (K - 1) / 2 of that order.
std::size_t grid_member(const AgeModels& ages);

// The series of one member: the values on its ages, measured from its first
// age as the data reader measures times.
Series member_series(std::span<const double> ages, std::span<const float> x, const std::string& name);

// The shared grid: that of the grid member's series.
FreqGrid ensemble_grid(const AgeModels& ages, const Settings& st);

// What member k's series is called: "NAME, age model K" (K from 1).
std::string member_name(const std::string& name, std::int32_t k);

// One member: analyse() of member_series on `grid` with the seed
// member_seed(st.seed, k).
Result analyse_member(std::span<const double> ages, std::span<const float> x, const Settings& st, std::int32_t k,
                      const FreqGrid& grid, Services& sv, const std::string& name);

// A level the ensemble compares each member's Gxx_corr with, by the name the
// result columns give it. A member whose result lacks the level (the
// Monte-Carlo levels without mctest) leaves it out of the ensemble.
struct AgeLevel {
  const char* name;
  bool (*present)(const Result& r);
  float (*at)(const Result& r, std::size_t j);  // the level at frequency row j
};
std::span<const AgeLevel> age_levels();

// The quantiles of Gxx_corr the ensemble reports, and their column names.
inline constexpr double kAgeQuantiles[] = {0.025, 0.25, 0.5, 0.75, 0.975};
inline constexpr const char* kAgeQuantileNames[] = {"q025", "q25", "q50", "q75", "q975"};
inline constexpr std::size_t kAgeQuantileCount = std::size(kAgeQuantiles);

// The q-quantile (0 <= q <= 1) of v by linear interpolation between the
// order statistics: h = (n - 1) q, v(floor h) + (h - floor h) (v(floor h + 1)
// - v(floor h)), v sorted ascending.
double quantile(std::vector<double> v, double q);

struct AgePeak {
  std::size_t row = 0;        // the frequency row of the peak in the median spectrum
  float freq = 0.0f;
  float gxxc = 0.0f;          // the median Gxx_corr there
  // The period of each member's largest Gxx_corr within one bandwidth of
  // the peak: its median and its 2.5 and 97.5 % quantiles.
  float period = 0.0f, period_lo = 0.0f, period_hi = 0.0f;
  // Per level (AgeEnsemble::levels): the share of members with a Gxx_corr
  // above the level within one bandwidth of the peak.
  std::vector<float> passing;
};

struct AgeEnsemble {
  Settings settings;          // the ensemble's seed
  std::string name;
  std::int32_t k = 0, n = 0;  // models and samples
  std::size_t gridmember = 0; // 0-based
  float span = 0.0f;          // its span, as the analysis holds it (last time from the first)
  FreqGrid grid;
  float bandwidth = 0.0f;     // the 6-dB bandwidth on the shared grid
  std::vector<Result> members;   // empty when summarised from columns
  std::vector<std::int32_t> idum;  // per member

  std::vector<float> freq;
  std::array<std::vector<float>, kAgeQuantileCount> gxxc;  // per kAgeQuantiles
  std::vector<std::string> levels;                          // the levels every member has, table order
  std::vector<std::vector<float>> median_level, pass_share; // per level, per frequency
  std::vector<AgePeak> peaks;
};

// The ensemble of analysed members (all on one grid, that of member
// `gridmember`, whose span is `span`). Throws
// std::invalid_argument when there are none or their grids differ.
AgeEnsemble summarise_ages(std::vector<Result> members, const Settings& st, std::size_t gridmember,
                           float span, const std::string& name);

// The members' values as columns: Gxx_corr per member and, per level,
// the level per member ([level][member][row]); all of one length.
struct AgeColumns {
  std::vector<std::vector<float>> gxxc;
  std::vector<std::vector<std::vector<float>>> levels;
};

// Fills the quantiles, median levels, pass shares and peaks of `e` from the
// columns; e.freq, e.levels (one per column set) and e.bandwidth must be set.
void summarise_columns(AgeEnsemble& e, const AgeColumns& c);

// The whole analysis of an age ensemble: checks the models, picks the grid,
// analyses each member (its series called member_name(name, k)) and
// summarises. With one thread the members run in turn, `started` called
// before member k is analysed; with more they run side by side on the
// threads of sv, one thread each, and `started` is called for each in turn
// once all are done, before its captured lines are passed on (so the
// lines and any stop are those of a run in turn).
AgeEnsemble analyse_ages(const AgeModels& ages, std::span<const float> x, const Settings& st, Services& sv,
                         const std::string& name, const std::function<void(std::int32_t k)>& started = {});

// What the ensemble's result file states (output/agesfile.h); `agesfile`
// names the file of the models, when there is one.
AgesReport ages_report(const AgeEnsemble& e, const std::string& agesfile, std::optional<std::int32_t> telapsed);

// Writes the ensemble's result file `fnout` whole or not at all; a value that
// is not finite is refused (NonFiniteResult) before anything is written.
void write_ages_result(ResultFile& file, const AgesReport& r);

}  // namespace vespra
