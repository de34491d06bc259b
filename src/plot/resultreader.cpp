// SPDX-License-Identifier: MIT
#include "plot/resultreader.h"

#include <charconv>
#include <cmath>
#include <fstream>
#include <optional>
#include <string_view>
#include <system_error>

#include "output/resulttext.h"

namespace vespra::plot {

// Reads a result file in one pass and stops at the first thing that does not fit. Reader::run
// hands lines to header until the column-title line, where title checks the collected column list
// and header values. Later lines go to row, which checks a row completely before it appends it to
// the columns. The order matters because row relies on the column count, the column vectors and
// the scaling factor that title has set. Errors leave as PlotError, from the reader mostly through
// fail, which adds the source and, where known, the line.
const std::vector<std::string>& columnlabels() {
  static const std::vector<std::string> labels = [] {
    std::vector<std::string> v;
    for (const ResultColumn& c : kResultColumns) v.emplace_back(c.label);
    return v;
  }();
  return labels;
}

// The numbers count from 1, so an index into a row is one less. Reader::row demands finite
// positive values in just these columns, so an addition here also narrows which files are
// accepted.
std::vector<int> plottedcolumns(int ncol) {
  std::vector<int> cols = {colgxx, colgxxc, colgredth, colchi90, colchi95, colchi99};
  if (ncol == kAllColumns) {
    cols.push_back(colmc95);
    cols.push_back(colmc99);
  }
  return cols;
}

// Scales a copy, so the stored column stays as read: a value of 2 with a factor of 5 gives 10.
// Reader::row has already made sure that every product is positive and finite.
std::vector<double> ParsedResult::criticallevel() const {
  std::vector<double> v = column(colgredth);
  for (double& x : v) x *= faccrit;
  return v;
}

namespace {

// The keys are matched as exact prefixes, blanks included, and what follows one is its value.
constexpr std::string_view keyfile = "# File = ";
constexpr std::string_view keyhifac = "# HIFAC = ";
constexpr std::string_view keytau = "# Avg. tau = ";
constexpr std::string_view keyprescribed = "# PRESCRIBED avg. autocorr. coeff., rho = ";
constexpr std::string_view keydof = "# Degrees of freedom = ";
constexpr std::string_view keyband = "# 6-dB Bandwidth = ";
constexpr std::string_view keycrit = "# Critical false-alarm level (Varnelt, 1990) = ";
constexpr std::string_view keyfaccrit = "#    ==> corresponding scaling factor for red noise = ";
constexpr std::string_view keycolumns = "# Data Columns:";

// A whole token as a number: fixed or exponent form as the line writer
// prints it (e.g. "-.123457E+01"), or the texts of infinities and NaNs.
std::optional<double> number(std::string_view tok) {
  double v = 0.0;
  const auto [end, ec] = std::from_chars(tok.data(), tok.data() + tok.size(), v);
  // Text left over after the number, as in "1.5x", is refused, and so is a value beyond the range
  // of a double, such as 1E+999. Infinities and NaNs pass, so callers that need a finite value
  // must test for it.
  if (ec != std::errc() || end != tok.data() + tok.size() || tok.empty()) return std::nullopt;
  return v;
}

// The text and line are kept because values are checked only at the column-title line, and a
// message then has to point back to them.
struct HeaderValue {
  std::string text;
  long line = 0;
};

class Reader {
 public:
  explicit Reader(const std::string& source) { r_.source = source; }

  ParsedResult run(std::istream& in) {
    std::string raw;
    long lineno = 0;
    bool indata = false;
    while (std::getline(in, raw)) {
      ++lineno;
      // Lets files with CRLF line ends read like the others.
      if (!raw.empty() && raw.back() == '\r') raw.pop_back();
      const std::string_view line = trim_blanks(raw);
      if (line.empty()) continue;
      if (indata) {
        row(line, lineno);
      } else if (line.front() == '#') {
        // Trims only on the left, because the data file's name may end in blanks that belong to
        // it.
        indata = header(trim_blanks_left(raw), lineno);
      } else {
        fail(lineno, "not a result file: expected a '#' header line");
      }
    }
    // The loop ends on a read error as well as at the end of the file; only this test tells them
    // apart.
    if (in.bad()) throw PlotError("cannot read " + r_.source);
    if (!indata) fail(0, "not a result file: no column-title line");
    // A zero-frequency row is not stored, so a file with rows at 0 and 0.1 alone has one row here
    // and is refused.
    if (r_.rows() < 2)
      fail(0, std::to_string(r_.rows()) + (r_.rows() == 1 ? " data row" : " data rows") +
                  " above frequency 0, at least 2 needed");
    // Moves the result out, so a Reader serves for one file only.
    return std::move(r_);
  }

 private:
  ParsedResult r_;
  std::optional<HeaderValue> file_, hifac_, tau_, dof_, band_, crit_, faccrit_;
  bool incolumns_ = false;
  // The number and label of each entry in file order, which title compares with the expected list.
  std::vector<std::pair<int, std::string>> list_;
  std::optional<double> prevfreq_;

  [[noreturn]] void fail(long line, const std::string& what) const {
    std::string where = r_.source;
    if (line > 0) where += ":" + std::to_string(line);
    throw PlotError(where + ": " + what);
  }

  // The first occurrence wins; a repeated header line is ignored.
  static void keep(std::optional<HeaderValue>& slot, std::string text, long line) {
    if (!slot) slot = HeaderValue{std::move(text), line};
  }

  // One '#' line; true when it was the column-title line, which ends the header.
  bool header(std::string_view s, long lineno) {
    if (s.substr(0, keyfile.size()) == keyfile) {
      // The name follows the literal directly; keep it exactly.
      keep(file_, std::string(s.substr(keyfile.size())), lineno);
    } else if (s.substr(0, keyhifac.size()) == keyhifac) {
      keep(hifac_, std::string(trim_blanks(s.substr(keyhifac.size()))), lineno);
    } else if (s.substr(0, keytau.size()) == keytau) {
      keep(tau_, std::string(trim_blanks(s.substr(keytau.size()))), lineno);
    } else if (s.substr(0, keyprescribed.size()) == keyprescribed) {
      r_.prescribed = true;
    } else if (s.substr(0, keydof.size()) == keydof) {
      keep(dof_, std::string(trim_blanks(s.substr(keydof.size()))), lineno);
    } else if (s.substr(0, keyband.size()) == keyband) {
      keep(band_, std::string(trim_blanks(s.substr(keyband.size()))), lineno);
    } else if (s.substr(0, keycrit.size()) == keycrit) {
      keep(crit_, std::string(trim_blanks(s.substr(keycrit.size()))), lineno);
    } else if (s.substr(0, keyfaccrit.size()) == keyfaccrit) {
      keep(faccrit_, std::string(trim_blanks(s.substr(keyfaccrit.size()))), lineno);
    } else if (trim_blanks(s) == keycolumns) {
      // Lines are tried as list entries only from here on, so an earlier line of similar form is
      // not taken for one.
      incolumns_ = true;
    } else if (incolumns_ && column_list_entry(s)) {
      list_.push_back(*column_list_entry(s));
    } else {
      // A line that fits none of the forms above is the column-title line if "#" and the first
      // label open it; otherwise it is passed over.
      const auto tok = blank_separated(s);
      if (tok.size() >= 2 && tok[0] == "#" && tok[1] == columnlabels()[0]) {
        title(tok, lineno);
        return true;
      }
    }
    return false;
  }

  void title(const std::vector<std::string_view>& tok, long lineno) {
    const auto& labels = columnlabels();
    const int n = static_cast<int>(list_.size());
    // Each loop below stops at the first mismatch, and the length test before it keeps the indices
    // within bounds.
    bool listok = n == kChi2Columns || n == kAllColumns;
    for (int k = 0; listok && k < n; ++k)
      listok = list_[static_cast<std::size_t>(k)].first == k + 1 &&
               list_[static_cast<std::size_t>(k)].second == labels[static_cast<std::size_t>(k)];
    if (list_.empty()) fail(0, "not a result file: no column list before the column-title line");
    if (!listok)
      fail(0, "column list is neither the " + std::to_string(kChi2Columns) + "- nor the " + std::to_string(kAllColumns) +
                  "-column list of a result file");
    // The leading "#" is a token of its own, so a list of 10 columns needs 11 tokens.
    bool titleok = static_cast<int>(tok.size()) == n + 1;
    for (int k = 0; titleok && k < n; ++k)
      titleok = tok[static_cast<std::size_t>(k) + 1] == labels[static_cast<std::size_t>(k)];
    if (!titleok) fail(lineno, "column-title line does not match the " + std::to_string(n) + "-column list");
    r_.ncol = n;
    // Gives every column an empty vector, which row then indexes without a further check.
    r_.col.assign(static_cast<std::size_t>(n), {});

    if (!file_) fail(0, "header line '" + std::string(keyfile) + "' missing");
    r_.datafile = file_->text;
    // Only the words about the critical level use it; a file without it is
    // still drawn.
    if (hifac_) r_.hifac = finitenumber(hifac_, keyhifac);
    // The title shows these; a value that is not a finite number is no
    // result of the analysis.
    r_.tau = finitenumber(tau_, keytau);
    r_.dof = finitenumber(dof_, keydof);
    r_.bandwidth = finitenumber(band_, keyband);
    r_.critpercent = headernumber(crit_, keycrit);
    r_.faccrit = headernumber(faccrit_, keyfaccrit);
    // The level is drawn on the logarithmic axis and named by its percentage.
    if (!(r_.critpercent > 0.0 && r_.critpercent < 100.0))
      fail(crit_->line, "value of '" + std::string(keycrit) + "' is not a percentage between 0 and 100: " +
                            crit_->text);
    // Infinity is above 0 and needs the second test.
    if (!(r_.faccrit > 0.0) || !std::isfinite(r_.faccrit))
      fail(faccrit_->line, "value of '" + std::string(keyfaccrit) + "' is not a positive number: " + faccrit_->text);
  }

  double headernumber(const std::optional<HeaderValue>& v, std::string_view key) const {
    if (!v) fail(0, "header line '" + std::string(key) + "' missing");
    const auto x = number(v->text);
    if (!x) fail(v->line, "value of '" + std::string(key) + "' is not a number: " + v->text);
    return *x;
  }

  double finitenumber(const std::optional<HeaderValue>& v, std::string_view key) const {
    const double x = headernumber(v, key);
    if (!std::isfinite(x)) fail(v->line, "value of '" + std::string(key) + "' is not a finite number: " + v->text);
    return x;
  }

  void row(std::string_view line, long lineno) {
    const auto tok = blank_separated(line);
    if (static_cast<int>(tok.size()) != r_.ncol)
      fail(lineno, std::to_string(tok.size()) + " values in the row, expected " + std::to_string(r_.ncol));
    std::vector<double> v(tok.size());
    for (std::size_t k = 0; k < tok.size(); ++k) {
      const auto x = number(tok[k]);
      if (!x) fail(lineno, "column " + std::to_string(k + 1) + " is not a number: " + std::string(tok[k]));
      v[k] = *x;
    }
    const double f = v[0];
    if (!std::isfinite(f) || f < 0.0) fail(lineno, "invalid frequency: " + std::string(tok[0]));
    // Equal frequencies are refused as well, so the stored ones strictly increase.
    if (prevfreq_ && !(f > *prevfreq_))
      fail(lineno, "frequency " + std::string(tok[0]) + " is not above the previous row's");
    // Set before the return for frequency 0, so that a second row at 0 fails the test above.
    prevfreq_ = f;
    if (f == 0.0) {
      // Only the first row can get here; its period is infinite and its
      // power after detrending is usually zero: not drawn.
      r_.skippedzero = 1;
      return;
    }
    // The other columns need only be numbers; an infinity or a NaN is accepted there.
    for (int c : plottedcolumns(r_.ncol)) {
      const double x = v[static_cast<std::size_t>(c - 1)];
      const std::string what = columnlabels()[static_cast<std::size_t>(c - 1)] + " (column " +
                               std::to_string(c) + ")";
      const std::string text(tok[static_cast<std::size_t>(c - 1)]);
      if (!std::isfinite(x)) fail(lineno, what + " is not a finite number: " + text);
      if (x <= 0.0) fail(lineno, what + " is not positive: " + text);
    }
    // The critical level is drawn too: Gred_th times the scaling factor must
    // stay a positive finite number.
    const double crit = v[colgredth - 1] * r_.faccrit;
    if (!std::isfinite(crit) || !(crit > 0.0))
      fail(lineno, columnlabels()[colgredth - 1] + " (column " + std::to_string(colgredth) + ") " +
                       std::string(tok[colgredth - 1]) + " times the scaling factor " +
                       faccrit_->text + " is not a positive finite number");
    // Comes after all the checks, so the columns keep equal lengths and one index means the same
    // row in each.
    for (std::size_t k = 0; k < v.size(); ++k) r_.col[k].push_back(v[k]);
  }
};

}  // namespace

ParsedResult readresult(std::istream& in, const std::string& source) { return Reader(source).run(in); }

ParsedResult loadresult(const std::filesystem::path& path) {
  std::error_code ec;
  // Opening a directory can succeed on Linux and fail only when read, so it is ruled out first. A
  // path that does not exist gives false here and is reported by the open below.
  if (std::filesystem::is_directory(path, ec)) throw PlotError("cannot open " + path.string() + ": a directory");
  std::ifstream in(path, std::ios::binary);
  if (!in) throw PlotError("cannot open " + path.string());
  return readresult(in, path.string());
}

}  // namespace vespra::plot
