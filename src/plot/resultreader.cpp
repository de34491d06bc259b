// SPDX-License-Identifier: MIT
#include "plot/resultreader.h"

#include <cmath>
#include <fstream>
#include <optional>
#include <string_view>
#include <system_error>
#include <utility>

#include "output/json.h"
#include "output/report.h"

namespace vespra::plot {

// Loads a result file into a ParsedResult that is fit for logarithmic axes, and can add the
// findings of a JSON report to it. loadresult opens the file and readresult parses it through
// read_report, which is given the callbacks of PlotChecks for the header and the rows; the values
// are then copied over and a leading zero-frequency row is dropped. addreport runs afterwards on
// that result, because it matches the report's rows against the frequencies already loaded. Column
// numbers are one-based throughout, so column c sits at index c - 1.
const std::vector<std::string>& columnlabels() {
  static const std::vector<std::string> labels = [] {
    std::vector<std::string> v;
    for (const ResultColumn& c : kResultColumns) v.emplace_back(c.label);
    return v;
  }();
  return labels;
}

// PlotChecks::row demands positive values in exactly these columns, so a column newly drawn on the
// power axis belongs here too. The Monte-Carlo columns are added only when the file has them.
std::vector<int> plottedcolumns(int ncol) {
  std::vector<int> cols = {colgxx, colgxxc, colgredth, colchi90, colchi95, colchi99};
  if (ncol == kAllColumns) {
    cols.push_back(colmc95);
    cols.push_back(colmc99);
  }
  return cols;
}

std::vector<double> ParsedResult::criticallevel() const {
  // A copy, so that scaling leaves the stored Gred_th column as it was read.
  std::vector<double> v = column(colgredth);
  for (double& x : v) x *= faccrit;
  return v;
}

namespace {

// The plot's own checks beside the reader's: what it draws on logarithmic
// axes must be positive and finite, the frequencies increasing.
class PlotChecks {
 public:
  // Keeps a reference, so the source string must outlive this object.
  explicit PlotChecks(const std::string& source) : source_(source) {}

  ReportChecks checks() {
    // Both callbacks capture this: the object must stay alive and in place while the report is
    // read.
    return {[this](const Report& r, const HeaderSeen& seen) { header(r, seen); },
            [this](std::span<const double> v, std::span<const std::string_view> tok, long line) { row(v, tok, line); }};
  }

 private:
  const std::string& source_;
  // The header check fills this, the factor and its text, and the row check uses them, so the
  // header has to be seen before the first row.
  int ncol_ = 0;
  double faccrit_ = 0.0;
  std::string factext_;
  // Empty until the first row, which therefore has no predecessor to be compared with.
  std::optional<double> prevfreq_;

  [[noreturn]] void fail(long line, const std::string& what) const { report_fail(source_, line, what); }

  static std::string key(HeaderKey k) { return header_entry(k).text; }
  static std::size_t at(HeaderKey k) { return static_cast<std::size_t>(k); }

  void header(const Report& r, const HeaderSeen& seen) {
    ncol_ = r.ncol();
    // The title shows these; a value that is not a finite number is no
    // result of the analysis.
    for (const auto& [k, v] : {std::pair{HeaderKey::tau, r.tau}, std::pair{HeaderKey::dof, r.dof},
                               std::pair{HeaderKey::bandwidth, r.bandwidth}})
      if (!std::isfinite(v))
        fail(seen.line[at(k)], "value of '" + key(k) + "' is not a finite number: " + seen.text[at(k)]);
    // The level is drawn on the logarithmic axis and named by its percentage.
    if (!(r.critpercent > 0.0 && r.critpercent < 100.0))
      fail(seen.line[at(HeaderKey::critical)], "value of '" + key(HeaderKey::critical) +
                                                   "' is not a percentage between 0 and 100: " +
                                                   seen.text[at(HeaderKey::critical)]);
    factext_ = seen.text[at(HeaderKey::factor)];
    // The negated comparison also rejects NaN, which compares false with everything; infinity
    // needs its own test.
    if (!(r.faccrit > 0.0) || !std::isfinite(r.faccrit))
      fail(seen.line[at(HeaderKey::factor)],
           "value of '" + key(HeaderKey::factor) + "' is not a positive number: " + factext_);
    faccrit_ = r.faccrit;
  }

  void row(std::span<const double> v, std::span<const std::string_view> tok, long lineno) {
    const double f = v[0];
    if (!std::isfinite(f) || f < 0.0) fail(lineno, "invalid frequency: " + std::string(tok[0]));
    // Strictly increasing: a repeated frequency fails as well as a smaller one.
    if (prevfreq_ && !(f > *prevfreq_))
      fail(lineno, "frequency " + std::string(tok[0]) + " is not above the previous row's");
    // Stored before the early return for zero, so the row after a zero-frequency row must lie
    // above 0 and a second zero is refused.
    prevfreq_ = f;
    // The zero-frequency row (only the first can have it) is not drawn.
    if (f == 0.0) return;
    for (int c : plottedcolumns(ncol_)) {
      const double x = v[static_cast<std::size_t>(c - 1)];
      const std::string what = columnlabels()[static_cast<std::size_t>(c - 1)] + " (column " +
                               std::to_string(c) + ")";
      const std::string text(tok[static_cast<std::size_t>(c - 1)]);
      if (!std::isfinite(x)) fail(lineno, what + " is not a finite number: " + text);
      if (x <= 0.0) fail(lineno, what + " is not positive: " + text);
    }
    // The critical level is drawn too: Gred_th times the scaling factor must
    // stay a positive finite number.
    const double crit = v[colgredth - 1] * faccrit_;
    // Two positive finite factors can still overflow to infinity or underflow to 0: 1e-320 times
    // 1e-5 gives 0, which has no logarithm.
    if (!std::isfinite(crit) || !(crit > 0.0))
      fail(lineno, columnlabels()[colgredth - 1] + " (column " + std::to_string(colgredth) + ") " +
                       std::string(tok[colgredth - 1]) + " times the scaling factor " + factext_ +
                       " is not a positive finite number");
  }
};

}  // namespace

ParsedResult readresult(std::istream& in, const std::string& source) {
  PlotChecks checks(source);
  Report report;
  try {
    report = read_report(in, source, checks.checks());
  } catch (const ReportFormatError& e) {
    // Rethrown as PlotError, so callers meet a format fault as the same type as the plot's other
    // errors.
    throw PlotError(e.what());
  }
  ParsedResult r;
  r.source = source;
  r.datafile = report.file;
  r.hifac = report.settings.hifac;
  r.ofac = report.settings.ofac;
  r.nsim = report.settings.nsim;
  r.n50 = report.settings.n50;
  r.iwin = report.settings.iwin;
  r.idum = report.idum;
  r.tau = report.tau;
  r.prescribed = report.prescribed();
  r.dof = report.dof;
  r.bandwidth = report.bandwidth;
  r.critpercent = report.critpercent;
  r.faccrit = report.faccrit;
  r.ncol = report.ncol();
  // The first printed column is the frequency, and its first entry decides. The count is kept
  // because addreport needs it to translate row numbers.
  r.skippedzero = report.printed[0].front() == 0.0 ? 1 : 0;
  for (std::vector<double>& c : report.printed) {
    // The same number of entries leaves each column, so an index still means the same row in all
    // of them.
    c.erase(c.begin(), c.begin() + static_cast<std::ptrdiff_t>(r.skippedzero));
    r.col.push_back(std::move(c));
  }
  // Drawing needs a neighbouring row to derive a frequency step. A file with the frequencies 0 and
  // 0.1 keeps one row and is refused.
  if (r.rows() < 2)
    throw PlotError(source + ": " + std::to_string(r.rows()) + (r.rows() == 1 ? " data row" : " data rows") +
                    " above frequency 0, at least 2 needed");
  return r;
}

void addreport(ParsedResult& r, const std::filesystem::path& path) {
  const std::string name = path.string();
  std::error_code ec;
  // Opening a directory as a stream can succeed on Linux and fail only on reading, so it is caught
  // here with a clear message.
  if (std::filesystem::is_directory(path, ec)) throw PlotError("cannot open " + name + ": a directory");
  std::ifstream in(path, std::ios::binary);
  if (!in) throw PlotError("cannot open " + name);
  constexpr std::size_t maxreport = std::size_t{64} << 20;
  // One byte more than the limit: a full buffer shows that the file is too long without reading
  // the rest. A shorter file ends the read early, and gcount gives its true size.
  std::string text(maxreport + 1, '\0');
  in.read(text.data(), static_cast<std::streamsize>(text.size()));
  text.resize(static_cast<std::size_t>(in.gcount()));
  if (text.size() > maxreport) throw PlotError(name + ": a report is at most 64 MiB");
  JsonValue doc;
  try {
    doc = parse_json(text);
  } catch (const JsonError& e) {
    throw PlotError(name + ": not a JSON report: " + e.what());
  }
  const auto bad = [&name](const std::string& what) { return PlotError(name + ": not a report of vespra: " + what); };
  const JsonValue* rows = doc.get("rows");
  const JsonValue* peaks = doc.get("peaks");
  const JsonValue* excluded = doc.get("excluded_rows");
  if (!rows || rows->kind != JsonValue::number || !peaks || peaks->kind != JsonValue::array || !excluded ||
      excluded->kind != JsonValue::array)
    throw bad("no rows, peaks or excluded_rows");
  // The report also counts the zero-frequency row: 500 plotted rows and one skipped must match
  // 501.
  if (rows->num != static_cast<double>(r.rows() + r.skippedzero))
    throw PlotError(name + " is the report of another result: " + std::to_string(static_cast<long long>(rows->num)) +
                    " rows, " + r.source + " has " + std::to_string(r.rows() + r.skippedzero));
  // A row of the report as a plotted row; its frequency must be the file's.
  const auto plotted = [&](const JsonValue& item) -> std::optional<std::size_t> {
    const JsonValue* row = item.get("row");
    const JsonValue* f = item.get("frequency");
    // The range is checked before the conversion to an unsigned index; the negated comparison
    // turns away NaN along with negative numbers.
    if (!row || row->kind != JsonValue::number || !f || f->kind != JsonValue::number || !(row->num >= 0) ||
        row->num >= static_cast<double>(r.rows() + r.skippedzero))
      throw bad("a row without its number or frequency");
    const auto j = static_cast<std::size_t>(row->num);
    // With one skipped row, report row 0 has no plotted counterpart and report row 5 becomes
    // plotted row 4.
    if (j < r.skippedzero) return std::nullopt;
    const double mine = r.column(colfreq)[j - r.skippedzero];
    // The tolerance is relative: at a frequency of 0.05 the two may differ by 5e-7.
    if (std::fabs(mine - f->num) > 1e-5 * std::fabs(mine))
      throw PlotError(name + " is the report of another result: its row " + std::to_string(j) + " has another frequency");
    return j - r.skippedzero;
  };
  // Starts afresh with one zero per plotted row, replacing any earlier marks.
  r.excluded.assign(r.rows(), 0);
  for (const JsonValue& e : excluded->items)
    if (const auto j = plotted(e)) r.excluded[*j] = 1;
  // A missing or non-numeric value becomes NaN, which stands for none in the p-value and the
  // family-wise factor.
  const auto number = [](const JsonValue* v) { return v && v->kind == JsonValue::number ? v->num : std::nan(""); };
  if (const JsonValue* fw = doc.get("familywise"); fw && fw->kind == JsonValue::object)
    if (const JsonValue* f = fw->get("factors")) r.familywise95 = number(f->get("95"));
  r.notes.clear();
  for (const JsonValue& p : peaks->items)
    if (const auto j = plotted(p)) {
      const double leak = number(p.get("leakage_of"));
      // The row is stored as a plotted index, the one ParsedResult::note looks up. An absent
      // leakage period becomes 0, so the peak list leaves that line out.
      r.notes.push_back({*j, number(p.get("familywise_p")), std::isfinite(leak) ? leak : 0.0});
    }
  // Set last, once the listed rows have all matched the result.
  r.hasreport = true;
}

ParsedResult loadresult(const std::filesystem::path& path) {
  std::error_code ec;
  if (std::filesystem::is_directory(path, ec)) throw PlotError("cannot open " + path.string() + ": a directory");
  std::ifstream in(path, std::ios::binary);
  if (!in) throw PlotError("cannot open " + path.string());
  // The path serves as the source name, so messages about the content name the file.
  return readresult(in, path.string());
}

}  // namespace vespra::plot
