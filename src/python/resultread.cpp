// SPDX-License-Identifier: MIT
#include "python/resultread.h"

#include <charconv>
#include <functional>
#include <optional>
#include <utility>

#include "mutil/text.h"
#include "output/resultcolumns.h"
#include "output/resulttext.h"

namespace vespra::python {

namespace {

// One field of every result column, in column order.
std::vector<std::string> column_field(const char* ResultColumn::*field) {
  std::vector<std::string> v;
  for (const ResultColumn& c : kResultColumns) v.emplace_back(c.*field);
  return v;
}

}  // namespace

// Built on the first call and kept for the life of the program, so the returned reference stays
// valid. The parser compares both the column list and the title line with these labels.
const std::vector<std::string>& result_labels() {
  static const std::vector<std::string> labels = column_field(&ResultColumn::label);
  return labels;
}

const std::vector<std::string>& result_names() {
  static const std::vector<std::string> names = column_field(&ResultColumn::name);
  return names;
}

namespace {

// Accepts a decimal number only if it fills the whole text and fits 32 bits: "12" gives 12, while
// "12x", "+5", "1.0" and an empty text give nothing.
std::optional<std::int32_t> integer(std::string_view s) {
  std::int32_t v = 0;
  const auto [end, ec] = std::from_chars(s.data(), s.data() + s.size(), v);
  if (s.empty() || ec != std::errc() || end != s.data() + s.size()) return std::nullopt;
  return v;
}

// What the header holds, each the value text and its line, before checking.
struct HeaderValue {
  // The line number is kept because values are converted only at the title line, when an error
  // must still point back to where the value stood.
  std::string text;
  long line = 0;
};

// The values index Parser::values_, and `count` gives that array its size, so it has to stay last.
enum class Key {
  file, ofac, hifac, n50, iwin, nsim, idum, variance, avgdt, rho, rhopre, tau, dof, bandwidth,
  critical, factor, rcritlo, rcrithi, rtest, elapsed, count
};

// The header lines as the writer spells them, each up to its value.
constexpr std::pair<Key, std::string_view> kKeys[] = {
    {Key::file, "# File = "},
    {Key::ofac, "# OFAC = "},
    {Key::hifac, "# HIFAC = "},
    {Key::n50, "# n50 = "},
    {Key::iwin, "# Iwin = "},
    {Key::nsim, "# Nsim = "},
    {Key::idum, "# idum = "},
    {Key::variance, "# Data variance (from data spectrum) = "},
    {Key::avgdt, "# Avg. dt = "},
    {Key::rho, "# Avg. autocorr. coeff., rho = "},
    {Key::rhopre, "# PRESCRIBED avg. autocorr. coeff., rho = "},
    {Key::tau, "# Avg. tau = "},
    {Key::dof, "# Degrees of freedom = "},
    {Key::bandwidth, "# 6-dB Bandwidth = "},
    {Key::critical, "# Critical false-alarm level (Varnelt, 1990) = "},
    {Key::factor, "#    ==> corresponding scaling factor for red noise = "},
    {Key::rcritlo, "# 5-% acceptance region: rcritlo = "},
    {Key::rcrithi, "#                        rcrithi = "},
    {Key::rtest, "# r_test = "},
    {Key::elapsed, "# Elapsed time [s] = "},
};

// The literal doubles as the name of the field in error messages.
std::string_view key_text(Key k) {
  for (const auto& [key, text] : kKeys)
    if (key == k) return text;
  return {};
}

// Reads one result file in a single pass. Header lines are collected as text until the
// column-title line; title() then checks the column list and converts the header values, and each
// later line that is not blank is a data row. The first error throws, so a record is returned only
// when the whole text was accepted. run() moves the record out, so a Parser serves for one text.
class Parser {
 public:
  explicit Parser(std::string source) : source_(std::move(source)) {}

  ResultRecord run(std::string_view text) {
    long lineno = 0;
    bool indata = false;
    while (!text.empty()) {
      const std::size_t end = text.find('\n');
      std::string_view raw = text.substr(0, end);
      text.remove_prefix(end == std::string_view::npos ? text.size() : end + 1);
      ++lineno;
      // Lines ending in CR LF are read like those ending in LF alone.
      if (!raw.empty() && raw.back() == '\r') raw.remove_suffix(1);
      const std::string_view line = trim_blanks(raw);
      if (line.empty()) continue;
      // Once the title line has been seen, a line starting with '#' is no longer a header line but
      // is read as a row.
      if (indata)
        row(line, lineno);
      else if (line.front() == '#')
        indata = header(trim_blanks_left(raw), lineno);
      else
        fail(lineno, "not a result file: expected a '#' header line");
    }
    if (!indata) fail(0, "not a result file: no column-title line");
    if (r_.columns.empty() || r_.columns[0].empty()) fail(0, "no data rows");
    return std::move(r_);
  }

 private:
  std::string source_;
  ResultRecord r_;
  // Empty for a key whose header line has not been met.
  std::optional<HeaderValue> values_[static_cast<int>(Key::count)];
  bool incolumns_ = false;
  // The entries of the column list, number and label, in the order they were read.
  std::vector<std::pair<int, std::string>> list_;
  // Set by title() before the first row is read; row() measures each row against it.
  std::size_t ncol_ = 0;

  [[noreturn]] void fail(long line, const std::string& what) const {
    std::string where = source_;
    if (line > 0) where += ":" + std::to_string(line);
    throw ResultFormatError(where + ": " + what);
  }

  std::optional<HeaderValue>& slot(Key k) { return values_[static_cast<int>(k)]; }

  // One '#' line; true when it was the column-title line, which ends the header.
  bool header(std::string_view s, long lineno) {
    for (const auto& [key, text] : kKeys) {
      if (s.substr(0, text.size()) != text) continue;
      // A key given twice keeps its first value, as the writer gives each once.
      if (!slot(key)) {
        const std::string_view value = s.substr(text.size());
        // The file name follows the literal directly; keep it exactly.
        slot(key) = HeaderValue{std::string(key == Key::file ? value : trim_blanks(value)), lineno};
      }
      return false;
    }
    if (trim_blanks(s) == "# Data Columns:") {
      incolumns_ = true;
      return false;
    }
    // Entries count only after the "# Data Columns:" line, so similar text earlier in the header
    // is not taken for the list.
    if (incolumns_)
      if (auto entry = column_list_entry(s)) {
        list_.push_back(std::move(*entry));
        return false;
      }
    // The title line is known by its first two words, '#' and the first label; title() checks the
    // rest. Other '#' lines are ignored.
    const auto tok = blank_separated(s);
    if (tok.size() >= 2 && tok[0] == "#" && tok[1] == result_labels()[0]) {
      title(tok, lineno);
      return true;
    }
    return false;
  }

  void title(const std::vector<std::string_view>& tok, long lineno) {
    const auto& labels = result_labels();
    const std::size_t n = list_.size();
    if (n == 0) fail(0, "not a result file: no column list before the column-title line");
    bool listok = n == 10 || n == 14;
    // Entries must be numbered from 1 without gaps and carry the known labels in order; 10 columns
    // are the first 10 of the 14 labels.
    for (std::size_t k = 0; listok && k < n; ++k)
      listok = list_[k].first == static_cast<int>(k) + 1 && list_[k].second == labels[k];
    if (!listok) fail(0, "column list is neither the 10- nor the 14-column list of a result file");
    // One word more than there are columns, for the leading '#'.
    bool titleok = tok.size() == n + 1;
    for (std::size_t k = 0; titleok && k < n; ++k) titleok = tok[k + 1] == labels[k];
    if (!titleok) fail(lineno, "column-title line does not match the " + std::to_string(n) + "-column list");
    ncol_ = n;
    r_.columns.assign(n, {});
    // The file's column count decides this setting: the four extra columns are there only with
    // mctest.
    r_.cfg.mctest = n == 14;
    // Converted here, with the header complete, so a missing or malformed value is reported before
    // any row is read.
    quantities();
  }

  // Returns a reference into values_, valid as long as the parser; a missing line is reported
  // without a line number, as there is none to name.
  const HeaderValue& required(Key k) {
    if (!slot(k)) fail(0, "header line '" + std::string(key_text(k)) + "' missing");
    return *slot(k);
  }

  float real(Key k) {
    const HeaderValue& v = required(k);
    const std::optional<float> x = decimal_to_float(v.text);
    if (!x) fail(v.line, "value of '" + std::string(key_text(k)) + "' is not a number: " + v.text);
    return *x;
  }

  std::int32_t whole(Key k) {
    const HeaderValue& v = required(k);
    const std::optional<std::int32_t> x = integer(v.text);
    if (!x) fail(v.line, "value of '" + std::string(key_text(k)) + "' is not a whole number: " + v.text);
    return *x;
  }

  void quantities() {
    Config& c = r_.cfg;
    c.fnin = required(Key::file).text;
    c.ofac = real(Key::ofac);
    c.hifac = real(Key::hifac);
    c.n50 = whole(Key::n50);
    c.iwin = whole(Key::iwin);
    c.nsim = whole(Key::nsim);
    r_.idum = whole(Key::idum);
    r_.variance = real(Key::variance);
    r_.avgdt = real(Key::avgdt);
    // A prescribed coefficient fills both the setting and the record's rho, as record_of does;
    // without one, cfg.rhopre keeps its default and rho must be given.
    if (slot(Key::rhopre)) {
      c.rhopre = real(Key::rhopre);
      r_.rho = c.rhopre;
    } else {
      if (!slot(Key::rho)) fail(0, "header line '" + std::string(key_text(Key::rho)) + "' missing");
      r_.rho = real(Key::rho);
    }
    r_.tau = real(Key::tau);
    r_.dof = real(Key::dof);
    r_.bandwidth = real(Key::bandwidth);
    r_.critical_level = real(Key::critical);
    r_.critical_factor = real(Key::factor);
    // The runs test is printed only when its preconditions hold.
    r_.runs_valid = slot(Key::rcritlo) || slot(Key::rcrithi) || slot(Key::rtest);
    // One of the three lines is enough to make all three required, so a partly present runs test
    // is an error.
    if (r_.runs_valid) {
      r_.rcritlo = whole(Key::rcritlo);
      r_.rcrithi = whole(Key::rcrithi);
      r_.rtest = whole(Key::rtest);
    }
    // Optional: without the line the record's elapsed stays empty, and to_dict gives None.
    if (slot(Key::elapsed)) r_.elapsed = whole(Key::elapsed);
  }

  void row(std::string_view line, long lineno) {
    const auto tok = blank_separated(line);
    // Each accepted row adds one value to every column, which keeps the columns equal in length; 9
    // values under a 10-column title stop the reading.
    if (tok.size() != ncol_)
      fail(lineno, std::to_string(tok.size()) + " values in the row, expected " + std::to_string(ncol_));
    for (std::size_t k = 0; k < ncol_; ++k) {
      const std::optional<double> x = decimal_to_double(tok[k]);
      if (!x) fail(lineno, "column " + std::to_string(k + 1) + " is not a number: " + std::string(tok[k]));
      r_.columns[k].push_back(*x);
    }
  }
};

}  // namespace

// A new Parser for each call, so nothing carries over from one text to the next.
ResultRecord parse_result(std::string_view text, const std::string& source) { return Parser(source).run(text); }

}  // namespace vespra::python
