// SPDX-License-Identifier: MIT
// The settings of an analysis and the values of group cfg (the settings
// and the file names), with their values before reading. Read once, then
// read-only; shared by the configuration reader, the analysis and the result
// file.
#pragma once

#include <cstdint>
#include <string>

namespace vespra {

// The defaults of the settings a configuration may leave out, and the
// bounds of their values: the one place that fixes them. The configuration
// reader and its check, --help, the man page (a test compares it) and the
// Python module read them from here.
inline constexpr float kDefaultHifac = 1.0f;
inline constexpr std::int32_t kDefaultIwin = 0;
inline constexpr bool kDefaultMctest = false;
inline constexpr float kDefaultRhopre = -99.0f;  // negative: the persistence time is estimated
inline constexpr std::int32_t kMinNsim = 1;
inline constexpr std::int32_t kMinN50 = 1;
inline constexpr float kRhopreBelow = 1.0f;      // a prescribed rhopre is at least 0 and below this
inline constexpr float kDefaultTol = 0.0f;       // 0: the exact path
// A tol > 0 is at least kMinTol, where double precision still carries the
// accuracy, and below kTolBelow, beyond which the spectrum is no estimate.
inline constexpr float kMinTol = 1e-15f;
inline constexpr float kTolBelow = 0.1f;

// The keys of group cfg, in the help's order: what each means (with its
// range), and its value when not given ("required" when there is none), as
// the help and the man page print them. The windows of iwin are listed from
// their own table (spectrum/windows.h).
struct SettingFacts {
  const char* key;
  const char* meaning;
  const char* more;   // a second line of the meaning, or ""
  bool required;
  const char* dflt;   // the default as printed; "required" when there is none
};

inline constexpr SettingFacts kSettingFacts[] = {
    {"fnin", "data file: time and value per line", "", true, "required"},
    {"fnout", "result file", "", true, "required"},
    {"nsim", "number of AR(1) surrogates (>= 1)", "", true, "required"},
    {"ofac", "oversampling factor of the frequency grid (> 0)", "", true, "required"},
    {"hifac", "highest frequency / mean Nyquist frequency (> 0)", "", false, "1.0"},
    {"n50", "number of 50 %-overlapping segments (>= 1)", "", true, "required"},
    {"iwin", "window:", "", false, "0"},
    {"mctest", "Monte-Carlo false-alarm levels (.true./.false.)", "", false, ".false."},
    {"rhopre", "prescribed lag-1 autocorrelation; < 0 estimates", "the persistence time from the data", false,
     "-99.0"},
    {"tol", "non-uniform FFT mode to this relative accuracy", "(1e-15 to < 0.1, 1e-9 advised); 0 the exact path", false,
     "0"},
    {"fnages", "file of age models: one age column per model", "(rows in the data file's order)", false, "none"},
};

// What an analysis computes from a series. The seed is not in the
// configuration file: the run takes it from VESPRA_SEED or the clock.
struct Settings {
  std::int32_t nsim = 0;       // number of AR(1) surrogates
  float ofac = 0.0f;           // oversampling factor
  float hifac = kDefaultHifac; // highest frequency / mean Nyquist frequency
  std::int32_t n50 = 0;        // number of 50 %-overlapping segments
  std::int32_t iwin = kDefaultIwin;  // spectral window (spectrum/windows.h)
  bool mctest = kDefaultMctest;      // keep surrogate spectra, Monte-Carlo levels
  float rhopre = kDefaultRhopre;     // prescribed lag-1 autocorrelation; < 0: estimate tau
  float tol = kDefaultTol;           // relative accuracy of the non-uniform FFT mode; 0: the exact path
  std::int32_t seed = 0;       // random stream, 1 .. 2^31 - 2; the result reports -seed as idum
};

struct Config : Settings {
  std::string fnin;            // input data file (used whole, trailing blanks trimmed)
  std::string fnout;           // result file
  std::string fnages;          // age models, one column each; empty: the data file's times alone
};

}  // namespace vespra
