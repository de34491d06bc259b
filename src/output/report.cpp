// SPDX-License-Identifier: MIT
#include "output/report.h"

#include <charconv>
#include <optional>
#include <system_error>
#include <utility>

#include "mutil/text.h"
#include "output/resulttext.h"

namespace vespra {

// Reads the text of a result file into a Report and serves the columns of any Report. read_report
// runs a Parser, which draws lines from BoundedLines, gathers the header until the column-title
// line, and there checks the column list and fills the settings before the first data row is
// stored. Rows go to `printed`; the accessors look there first and fall back on `single`, the
// columns of an analysis. Malformed input leaves as a ReportFormatError, so a partly filled Report
// is never returned.
std::vector<std::string> runs_test_requirements(const Settings& s) {
  std::vector<std::string> r;
  if (s.iwin != 0) r.emplace_back("IWin = 0");
  if (s.ofac != 1.0f) r.emplace_back("OFAC = 1.0");
  if (s.n50 != 1) r.emplace_back("N50 = 1");
  return r;
}

std::size_t Report::rows() const {
  if (!printed.empty()) return printed[0].size();
  return single.empty() ? 0 : single[0].size();
}

namespace {

// The chi-square level of column `number` (7 .. 10) times column 4.
float chi_factor(const ChiLevels& chi, int number) {
  switch (number) {
    case colchi80: return chi.fac80;
    case colchi90: return chi.fac90;
    case colchi95: return chi.fac95;
    // Stands for column 10; value() asks chi_column() first, so other numbers do not arrive here.
    default: return chi.fac99;
  }
}

bool chi_column(int number) { return number >= colchi80 && number <= colchi99; }

}  // namespace

// Column numbers start at 1 and are not range-checked, nor is j. The chi-square test has to
// precede the plain lookup because those slots of `single` are empty: column 9 is formed as fac95
// times single[3][j].
float Report::value(int col, std::size_t j) const {
  const std::size_t k = static_cast<std::size_t>(col - 1);
  if (!printed.empty()) return static_cast<float>(printed[k][j]);
  if (chi_column(col)) return chi_factor(chi, col) * single[colgredth - 1][j];
  return single[k][j];
}

double Report::number(int col, std::size_t j) const {
  // Taken directly rather than through value(), which would round the file's decimal to single
  // precision.
  if (!printed.empty()) return printed[static_cast<std::size_t>(col - 1)][j];
  return static_cast<double>(value(col, j));
}

std::vector<double> Report::column(int col) const {
  if (!printed.empty()) return printed[static_cast<std::size_t>(col - 1)];
  std::vector<double> v(rows());
  for (std::size_t j = 0; j < v.size(); ++j) v[j] = static_cast<double>(value(col, j));
  return v;
}

void report_fail(const std::string& source, long line, const std::string& what) {
  std::string where = source;
  if (line > 0) where += ":" + std::to_string(line);
  throw ReportFormatError(where + ": " + what);
}

namespace {

std::optional<std::int32_t> whole_number(std::string_view s) {
  std::int32_t v = 0;
  const auto [end, ec] = std::from_chars(s.data(), s.data() + s.size(), v);
  // The whole text must be used up: "12x" stops early, "3000000000" overflows 32 bits, and both
  // give no value, as does a leading plus sign.
  if (s.empty() || ec != std::errc() || end != s.data() + s.size()) return std::nullopt;
  return v;
}

}  // namespace

// Works on the stream buffer directly, so reaching the end does not set the stream's eof flag. A
// last line without '\n' still returns true, and an empty line returns true with `line` empty;
// false means that nothing was left.
bool read_line_bounded(std::istream& in, std::string& line, std::size_t max, bool& toolong) {
  line.clear();
  toolong = false;
  std::streambuf* buf = in.rdbuf();
  if (buf == nullptr) return false;
  using Traits = std::char_traits<char>;
  bool any = false;
  for (;;) {
    const Traits::int_type c = buf->sbumpc();
    if (Traits::eq_int_type(c, Traits::eof())) return any;
    any = true;
    if (Traits::to_char_type(c) == '\n') return true;
    // Tested after the line end, so a line of exactly `max` characters passes. The character that
    // exceeds the bound is already consumed, and the rest of the line stays in the stream.
    if (line.size() >= max) {
      toolong = true;
      return true;
    }
    line.push_back(Traits::to_char_type(c));
  }
}

namespace {

// Lines of a stream, each refused beyond kMaxReportLineBytes and the whole
// beyond a bound, so that an endless or binary input ends with a message
// instead of filling the memory.
class BoundedLines {
 public:
  // Keeps references to the stream and the source name, so both must outlive this object.
  BoundedLines(std::istream& in, const std::string& source, std::uint64_t maxbytes)
      : buf_(in.rdbuf()), in_(in), source_(source), max_(maxbytes) {}

  bool next(std::string& line, long& lineno) {
    line.clear();
    if (buf_ == nullptr) return false;
    using Traits = std::char_traits<char>;
    bool any = false;
    for (;;) {
      const Traits::int_type c = buf_->sbumpc();
      if (Traits::eq_int_type(c, Traits::eof())) break;
      any = true;
      // Line ends count too, and the total runs on over all calls. An input of exactly max_ bytes
      // is accepted.
      if (++bytes_ > max_)
        report_fail(source_, 0, "longer than " + std::to_string(max_) + " bytes: not a result file");
      if (Traits::to_char_type(c) == '\n') {
        ++lineno;
        return true;
      }
      // lineno counts finished lines, hence the + 1 for the one being read.
      if (line.size() >= kMaxReportLineBytes)
        report_fail(source_, lineno + 1,
                    "line longer than 1 MiB (" + std::to_string(kMaxReportLineBytes) + " bytes): not a result file");
      line.push_back(Traits::to_char_type(c));
    }
    // Separates the true end from a last line without '\n', which is still counted and handed out.
    if (!any) return false;
    ++lineno;
    return true;
  }

  // Without a buffer next() returns false at once, which would otherwise look like an empty input.
  bool bad() const { return buf_ == nullptr || in_.bad(); }

 private:
  std::streambuf* buf_;
  std::istream& in_;
  const std::string& source_;
  std::uint64_t max_;
  std::uint64_t bytes_ = 0;
};

class Parser {
 public:
  Parser(const std::string& source, const ReportChecks& checks) : source_(source), checks_(checks) {}

  // Good for one call per Parser: the result is moved out of r_ at the end, and the header state
  // is not reset.
  Report run(std::istream& in, std::uint64_t maxbytes) {
    BoundedLines lines(in, source_, maxbytes);
    std::string raw;
    long lineno = 0;
    bool indata = false;
    while (lines.next(raw, lineno)) {
      std::string_view s = raw;
      // Drops the '\r' of a CRLF line end before header() sees the line, since a file name is kept
      // with its trailing characters.
      if (!s.empty() && s.back() == '\r') s.remove_suffix(1);
      const std::string_view line = trim_blanks(s);
      if (line.empty()) continue;
      // Once the title line was seen, '#' has no special meaning and such a line is judged as a
      // data row.
      if (indata)
        row(line, lineno);
      else if (line.front() == '#')
        indata = header(trim_blanks_left(s), lineno);
      else
        fail(lineno, "not a result file: expected a '#' header line");
    }
    // Asked first, so that a failed read is not reported as a missing header or missing rows.
    if (lines.bad()) throw ReportFormatError("cannot read " + source_);
    if (!indata) fail(0, "not a result file: no column-title line");
    if (r_.printed.empty() || r_.printed[0].empty()) fail(0, "no data rows");
    return std::move(r_);
  }

 private:
  const std::string& source_;
  const ReportChecks& checks_;
  Report r_;
  // A line number above 0 is what marks a key as present, see has().
  HeaderSeen seen_;
  bool incolumns_ = false;
  std::vector<std::pair<int, std::string>> list_;
  bool listlong_ = false;
  std::size_t ncol_ = 0;
  std::vector<double> values_;

  [[noreturn]] void fail(long line, const std::string& what) const { report_fail(source_, line, what); }

  static std::size_t index(HeaderKey k) { return static_cast<std::size_t>(k); }
  bool has(HeaderKey k) const { return seen_.line[index(k)] > 0; }

  // One '#' line; true when it was the column-title line, which ends the header.
  bool header(std::string_view s, long lineno) {
    for (const HeaderEntry& e : kHeaderKeys) {
      const std::string_view text = e.text;
      if (s.substr(0, text.size()) != text) continue;
      // A key given twice keeps its first value, as the writer gives each once.
      if (!has(e.key)) {
        const std::string_view value = s.substr(text.size());
        // The file name follows the literal directly; keep it exactly.
        seen_.line[index(e.key)] = lineno;
        // Numbers are trimmed because the conversions must consume the whole text.
        seen_.text[index(e.key)] = std::string(e.value == HeaderValue::text ? value : trim_blanks(value));
      }
      return false;
    }
    if (trim_blanks(s) == "# Data Columns:") {
      incolumns_ = true;
      return false;
    }
    if (incolumns_)
      if (auto entry = column_list_entry(s)) {
        // More entries than any result has can only be refused: not kept.
        if (list_.size() < static_cast<std::size_t>(kAllColumns)) list_.push_back(std::move(*entry));
        else listlong_ = true;
        return false;
      }
    // The title line is recognised by its first two words, "#" and the label of column 1; title()
    // checks the remaining words. Other unknown '#' lines are passed over.
    const auto tok = blank_separated(s);
    if (tok.size() >= 2 && tok[0] == "#" && tok[1] == result_column(colfreq).label) {
      title(tok, lineno);
      return true;
    }
    return false;
  }

  void title(const std::vector<std::string_view>& tok, long lineno) {
    const std::size_t n = list_.size();
    if (n == 0) fail(0, "not a result file: no column list before the column-title line");
    // Just 10 or 14 entries are accepted: a list of 12 fails even when its numbers and labels are
    // in order.
    bool listok = !listlong_ && (n == static_cast<std::size_t>(kChi2Columns) || n == static_cast<std::size_t>(kAllColumns));
    for (std::size_t k = 0; listok && k < n; ++k)
      listok = list_[k].first == static_cast<int>(k) + 1 && list_[k].second == kResultColumns[k].label;
    if (!listok)
      fail(0, "column list is neither the " + std::to_string(kChi2Columns) + "- nor the " +
                  std::to_string(kAllColumns) + "-column list of a result file");
    // The leading "#" is a word of its own, so 10 columns need 11 words.
    bool titleok = tok.size() == n + 1;
    for (std::size_t k = 0; titleok && k < n; ++k) titleok = tok[k + 1] == kResultColumns[k].label;
    if (!titleok) fail(lineno, "column-title line does not match the " + std::to_string(n) + "-column list");
    ncol_ = n;
    // One empty column for each entry; row() appends to them, and run() finds a file without rows
    // by the first one being empty.
    r_.printed.assign(n, {});
    r_.settings.mctest = n == static_cast<std::size_t>(kAllColumns);
    quantities();
    // Called after quantities(), so the check sees the filled settings and values, but no rows
    // yet.
    if (checks_.header) checks_.header(r_, seen_);
  }

  const std::string& required(HeaderKey k) const {
    // An absent key has no line to point at, hence 0.
    if (!has(k)) fail(0, "header line '" + std::string(header_entry(k).text) + "' missing");
    return seen_.text[index(k)];
  }

  double real(HeaderKey k) const {
    const std::string& v = required(k);
    const std::optional<double> x = decimal_to_double(v);
    // Points at the line where the key stood, although the conversion happens only at the title
    // line.
    if (!x) fail(seen_.line[index(k)], "value of '" + std::string(header_entry(k).text) + "' is not a number: " + v);
    return *x;
  }

  std::int32_t whole(HeaderKey k) const {
    const std::string& v = required(k);
    const std::optional<std::int32_t> x = whole_number(v);
    if (!x)
      fail(seen_.line[index(k)], "value of '" + std::string(header_entry(k).text) + "' is not a whole number: " + v);
    return *x;
  }

  void quantities() {
    Settings& c = r_.settings;
    r_.file = required(HeaderKey::file);
    c.ofac = static_cast<float>(real(HeaderKey::ofac));
    c.hifac = static_cast<float>(real(HeaderKey::hifac));
    c.n50 = whole(HeaderKey::n50);
    c.iwin = whole(HeaderKey::iwin);
    c.nsim = whole(HeaderKey::nsim);
    if (has(HeaderKey::tol)) c.tol = static_cast<float>(real(HeaderKey::tol));
    r_.idum = whole(HeaderKey::idum);
    r_.varx = real(HeaderKey::variance);
    r_.avgdt = real(HeaderKey::avgdt);
    // A prescribed coefficient takes precedence and makes the model's line optional; without it
    // that line is required.
    if (has(HeaderKey::rhopre)) {
      r_.rho = real(HeaderKey::rhopre);
      c.rhopre = static_cast<float>(r_.rho);
    } else {
      r_.rho = real(HeaderKey::rho);
    }
    r_.tau = real(HeaderKey::tau);
    r_.dof = real(HeaderKey::dof);
    r_.bandwidth = real(HeaderKey::bandwidth);
    r_.critpercent = real(HeaderKey::critical);
    r_.faccrit = real(HeaderKey::factor);
    // The runs test is stated only when its preconditions hold.
    r_.runsvalid = has(HeaderKey::rcritlo) || has(HeaderKey::rcrithi) || has(HeaderKey::rtest);
    if (r_.runsvalid) {
      r_.runs.rcritlo = whole(HeaderKey::rcritlo);
      r_.runs.rcrithi = whole(HeaderKey::rcrithi);
      r_.runs.rtest = whole(HeaderKey::rtest);
    }
    if (has(HeaderKey::elapsed)) r_.elapsed = whole(HeaderKey::elapsed);
  }

  void row(std::string_view line, long lineno) {
    const auto tok = blank_separated(line);
    if (tok.size() != ncol_)
      fail(lineno, std::to_string(tok.size()) + " values in the row, expected " + std::to_string(ncol_));
    // Scratch space reused from row to row. The values reach `printed` only after the whole row
    // has converted and passed the check, which keeps all columns equally long.
    values_.resize(ncol_);
    for (std::size_t k = 0; k < ncol_; ++k) {
      const std::optional<double> x = decimal_to_double(tok[k]);
      if (!x) fail(lineno, "column " + std::to_string(k + 1) + " is not a number: " + std::string(tok[k]));
      values_[k] = *x;
    }
    // The words are views into the current line and the values lie in the scratch row, so a check
    // must copy what it wants to keep.
    if (checks_.row) checks_.row(values_, tok, lineno);
    for (std::size_t k = 0; k < ncol_; ++k) r_.printed[k].push_back(values_[k]);
  }
};

}  // namespace

Report read_report(std::istream& in, const std::string& source, const ReportChecks& checks, std::uint64_t maxbytes) {
  // The Parser refers to `source` and `checks` without copying them, which holds because it lives
  // only within this statement.
  return Parser(source, checks).run(in, maxbytes);
}

}  // namespace vespra
