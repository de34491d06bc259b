// SPDX-License-Identifier: MIT
// The report of one analysis: every value its result file states, whether
// formed from an analysis or read back from a file. The writer prints it
// (output/resultfile.h), the one reader below parses a file back into it,
// and the plot program and the Python module take it from either.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <istream>
#include <optional>
#include <span>
#include <stdexcept>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "mutil/results.h"
#include "mutil/settings.h"
#include "output/resultcolumns.h"

namespace vespra {

// The header lines that carry a value, beside the column table: the text
// each line starts with up to its value, what the value is, and the name
// the Python module gives it.
enum class HeaderKey : int {
  file, ofac, hifac, n50, iwin, nsim, tol, idum, variance, avgdt, rho, rhopre, tau, dof, bandwidth,
  critical, factor, rcritlo, rcrithi, rtest, elapsed,
};
enum class HeaderValue { text, real, whole };

struct HeaderEntry {
  HeaderKey key;
  const char* text;  // as the writer prints it after the leading blank
  HeaderValue value;
  const char* name;  // Python's
};

inline constexpr HeaderEntry kHeaderKeys[] = {
    {HeaderKey::file, "# File = ", HeaderValue::text, "file"},
    {HeaderKey::ofac, "# OFAC = ", HeaderValue::real, "ofac"},
    {HeaderKey::hifac, "# HIFAC = ", HeaderValue::real, "hifac"},
    {HeaderKey::n50, "# n50 = ", HeaderValue::whole, "n50"},
    {HeaderKey::iwin, "# Iwin = ", HeaderValue::whole, "iwin"},
    {HeaderKey::nsim, "# Nsim = ", HeaderValue::whole, "nsim"},
    {HeaderKey::tol, "# Non-uniform FFT mode, tol = ", HeaderValue::real, "tol"},  // only when tol > 0
    {HeaderKey::idum, "# idum = ", HeaderValue::whole, "idum"},
    {HeaderKey::variance, "# Data variance (from data spectrum) = ", HeaderValue::real, "variance"},
    {HeaderKey::avgdt, "# Avg. dt = ", HeaderValue::real, "avg_dt"},
    {HeaderKey::rho, "# Avg. autocorr. coeff., rho = ", HeaderValue::real, "rho"},
    {HeaderKey::rhopre, "# PRESCRIBED avg. autocorr. coeff., rho = ", HeaderValue::real, "rhopre"},
    {HeaderKey::tau, "# Avg. tau = ", HeaderValue::real, "tau"},
    {HeaderKey::dof, "# Degrees of freedom = ", HeaderValue::real, "dof"},
    {HeaderKey::bandwidth, "# 6-dB Bandwidth = ", HeaderValue::real, "bandwidth"},
    {HeaderKey::critical, "# Critical false-alarm level (Varnelt, 1990) = ", HeaderValue::real, "critical_level"},
    {HeaderKey::factor, "#    ==> corresponding scaling factor for red noise = ", HeaderValue::real,
     "critical_factor"},
    {HeaderKey::rcritlo, "# 5-% acceptance region: rcritlo = ", HeaderValue::whole, "rcritlo"},
    {HeaderKey::rcrithi, "#                        rcrithi = ", HeaderValue::whole, "rcrithi"},
    {HeaderKey::rtest, "# r_test = ", HeaderValue::whole, "r_test"},
    {HeaderKey::elapsed, "# Elapsed time [s] = ", HeaderValue::whole, "elapsed"},
};
inline constexpr std::size_t kHeaderKeyCount = std::size(kHeaderKeys);

constexpr bool header_keys_in_order() {
  for (std::size_t i = 0; i < kHeaderKeyCount; ++i)
    if (static_cast<std::size_t>(kHeaderKeys[i].key) != i) return false;
  return true;
}
static_assert(header_keys_in_order());

constexpr const HeaderEntry& header_entry(HeaderKey k) { return kHeaderKeys[static_cast<std::size_t>(k)]; }

// The critical level in percent, as the header states it.
constexpr float critical_percent(float alphacrit) { return 100.0f * (1.0f - alphacrit); }

// The runs test holds only for the rectangular window, no oversampling and
// one segment: the settings it requires, as the header names them when one
// is not met (empty when the test is valid).
std::vector<std::string> runs_test_requirements(const Settings& s);
inline bool runs_test_valid(const Settings& s) { return runs_test_requirements(s).empty(); }

struct Report {
  Settings settings;            // as the header states them; rhopre negative unless prescribed
  std::string file;             // the series analysed, as the header names it
  std::int32_t idum = 0;        // starting value of the random stream
  // The header's quantities: an analysis' single-precision numbers, or the
  // decimals a file prints.
  double varx = 0, avgdt = 0, rho = 0, tau = 0, dof = 0, bandwidth = 0;
  double critpercent = 0, faccrit = 0;  // the critical level in percent and its factor
  bool runsvalid = false;       // the runs test's preconditions hold; only then is `runs` stated
  RunsTest runs{};
  std::optional<std::int32_t> elapsed;  // whole seconds, when known
  // The chi-square factors of an analysis: its levels are these times
  // column 4, formed when asked for and stored nowhere.
  ChiLevels chi{};

  // The columns in file order, result_columns(settings.mctest): an
  // analysis fills `single` (the chi-square levels' slots left empty), a
  // file read back fills `printed`, every column.
  std::vector<std::vector<float>> single;
  std::vector<std::vector<double>> printed;

  // What an analysis adds beyond the file (a file read back has none): the
  // rows not judged like the others (output/peaks.h; empty: unknown), the
  // family-wise Monte-Carlo level (with mctest) and the calibrated runs test.
  std::vector<std::uint8_t> excluded;
  std::optional<FamilywiseLevels> familywise;
  std::optional<RunsCalibrated> runscal;
  // Possible leakage: (row of a peak above the 95 % chi-square level, row
  // of the stronger peak whose least-squares sinusoid alone reaches half of
  // the data's Gxx there), in the weaker peak's row order.
  std::vector<std::pair<std::size_t, std::size_t>> leakage;
  std::vector<float> times;  // of the series analysed, from its first time; empty for a file

  bool prescribed() const { return !(settings.rhopre < 0.0f); }
  // The lag-1 autocorrelation the header states: the prescribed one, else the model's.
  double stated_rho() const { return prescribed() ? static_cast<double>(settings.rhopre) : rho; }
  int ncol() const { return settings.mctest ? kAllColumns : kChi2Columns; }
  std::size_t rows() const;
  // Column `number` at row j, as the file prints it (single precision) and
  // as a double (a file's decimal, or the single-precision value).
  float value(int number, std::size_t j) const;
  double number(int number, std::size_t j) const;
  // A whole column as doubles.
  std::vector<double> column(int number) const;
};

// A text that is not a result file; what() names the source and, where
// there is one, the line ("r.out:21: ...").
class ReportFormatError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// The bounds of what is read as a result file: a line as long as the data
// reader's longest, and a whole file of at most kMaxReportBytes.
inline constexpr std::size_t kMaxReportLineBytes = std::size_t{1} << 20;

// Reads one line of `in` (without its line end) of at most `max` characters:
// false at the end of the stream; a longer line sets `toolong` and stops
// there, so that an endless line (/dev/zero) never fills the memory.
bool read_line_bounded(std::istream& in, std::string& line, std::size_t max, bool& toolong);
inline constexpr std::uint64_t kMaxReportBytes = std::uint64_t{4} << 30;

// What a face checks beyond the reader while a file is read: the header
// once it is complete (with the lines and texts of its values), then each
// row with its line and words. A check throws through report_fail.
struct HeaderSeen {
  long line[kHeaderKeyCount] = {};       // 0 when the key is absent
  std::string text[kHeaderKeyCount];     // the value's text
};
struct ReportChecks {
  std::function<void(const Report&, const HeaderSeen&)> header;
  std::function<void(std::span<const double>, std::span<const std::string_view>, long line)> row;
};
[[noreturn]] void report_fail(const std::string& source, long line, const std::string& what);

// Parses a result file from `in`; `source` names it in messages. Refuses a
// line longer than kMaxReportLineBytes or a file beyond `maxbytes` before
// reading further.
Report read_report(std::istream& in, const std::string& source, const ReportChecks& checks = {},
                   std::uint64_t maxbytes = kMaxReportBytes);

}  // namespace vespra
