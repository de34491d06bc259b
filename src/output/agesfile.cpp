// SPDX-License-Identifier: MIT
#include "output/agesfile.h"

#include <cmath>
#include <limits>
#include <map>
#include <sstream>
#include <stdexcept>

#include "mutil/text.h"
#include "output/linewriter.h"
#include "output/report.h"

namespace vespra {

// Fixes the order that the writer's title line, the writer's rows and the reader's row slicing
// share: frequency, quantiles, one column per level, then one "pass_" column per level. With
// levels A and B the titles end in A B pass_A pass_B. A change here must be matched in the row
// loops of ages_lines and read_ages_report.
std::vector<std::string> AgesReport::columns() const {
  std::vector<std::string> c = {"freq"};
  for (const char* q : kAgesQuantileColumns) c.emplace_back(q);
  for (const std::string& l : levels) c.push_back(l);
  for (const std::string& l : levels) c.push_back("pass_" + l);
  return c;
}

namespace {

// Undone by words_of only while no word is empty or holds white space, so level names must be free
// of blanks to survive a round trip.
std::string joined(const std::vector<std::string>& words) {
  std::string s;
  for (const std::string& w : words) s += (s.empty() ? "" : " ") + w;
  return s;
}

// Splits at runs of white space; blank text gives an empty list, which is how an empty "Levels" or
// "idum" value is read.
std::vector<std::string> words_of(std::string_view s) {
  std::vector<std::string> w;
  std::istringstream in{std::string(s)};
  for (std::string word; in >> word;) w.push_back(word);
  return w;
}

// For the human reader of the file: read_ages_report checks the number of values on a peak line,
// not these titles.
std::string peak_columns(const std::vector<std::string>& levels) {
  std::vector<std::string> c = {"freq", "gxx_corr_q50", "period_q50", "period_q025", "period_q975"};
  for (const std::string& l : levels) c.push_back("pass_" + l);
  return joined(c);
}

}  // namespace

// Header lines first, column titles last among the "#" lines, then the rows. The reader refuses
// any comment after the titles, so new header lines belong above them.
std::vector<std::string> ages_lines(const AgesReport& r) {
  const std::size_t nout = r.freq.size();
  const std::size_t nl = r.levels.size();
  bool same = r.median.size() == nl && r.share.size() == nl;
  for (const auto& q : r.quantiles) same = same && q.size() == nout;
  // Testing same in the loop condition keeps median[l] and share[l] from being indexed unless both
  // hold nl columns.
  for (std::size_t l = 0; same && l < nl; ++l) same = r.median[l].size() == nout && r.share[l].size() == nout;
  for (const AgesPeakRow& p : r.peaks) same = same && p.passing.size() == nl;
  if (!same) throw std::invalid_argument("ensemble result columns differ in length");

  std::vector<std::string> lines;
  const auto add = [&lines](const Items& items) { lines.push_back(freeline(items)); };
  const Settings& st = r.settings;
  add({std::string(kAgesFirstLine)});
  add({"#"});
  add({"# File = ", trim_trailing_blanks(r.file)});
  add({"# Age models = ", trim_trailing_blanks(r.agesfile)});
  add({"# K = ", r.k});
  add({"# N = ", r.n});
  add({"# OFAC = ", st.ofac});
  add({"# HIFAC = ", st.hifac});
  add({"# n50 = ", st.n50});
  add({"# Iwin = ", st.iwin});
  add({"# Nsim = ", st.nsim});
  // The reader takes exactly "T" as true and any other text as false.
  add({"# mctest = ", st.mctest ? "T" : "F"});
  add({"# rhopre = ", st.rhopre});
  add({"# Seed = ", st.seed});
  add({std::string("# Member seeds: ") + kMemberSeedRule});
  // One line holds all the values; on reading, their number must equal K.
  Items idum = {"# idum = "};
  for (const std::int32_t v : r.idum) idum.emplace_back(v);
  add(idum);
  add({"# Grid member = ", r.gridmember});
  add({"# Grid span = ", r.span});
  add({"# Grid df = ", r.df});
  add({"# Grid Nout = ", r.nfreq});
  add({"# 6-dB Bandwidth = ", r.bandwidth});
  // Must come before the title line, because the reader rebuilds the expected titles from these
  // names when it meets them.
  add({"# Levels = ", joined(r.levels)});
  add({"# Peaks = ", static_cast<std::int32_t>(r.peaks.size())});
  add({"# Peak columns = ", peak_columns(r.levels)});
  for (const AgesPeakRow& p : r.peaks) {
    Items row = {"# Peak = ", p.freq, p.gxxc, p.period, p.period_lo, p.period_hi};
    for (const float v : p.passing) row.emplace_back(v);
    add(row);
  }
  // An absent time is written as 0, and so reads back as 0 rather than as absent.
  add({"# Elapsed time [s] = ", r.elapsed.value_or(0)});
  add({"#"});
  add({"# " + joined(r.columns())});

  const std::size_t ncol = 1 + std::size(kAgesQuantileColumns) + 2 * nl;
  // The first value has its own edit descriptor, so the repeat count is ncol - 1; with 3 quantile
  // columns and 2 levels, ncol is 8 and the count 7.
  const std::string format = "(1X,E12.6," + std::to_string(ncol - 1) + "(2X,E12.6))";
  Items row;
  for (std::size_t j = 0; j < nout; ++j) {
    row.clear();
    row.emplace_back(r.freq[j]);
    for (const auto& q : r.quantiles) row.emplace_back(q[j]);
    for (const auto& m : r.median) row.emplace_back(m[j]);
    for (const auto& s : r.share) row.emplace_back(s[j]);
    for (std::string& l : formatlines(format, row)) lines.push_back(std::move(l));
  }
  return lines;
}

namespace {

// The result is a view into the argument, which must outlive it. Dropping "\r" lets files with
// CRLF line ends read the same.
std::string_view trimmed(std::string_view s) {
  const auto b = s.find_first_not_of(" \t\r");
  if (b == std::string_view::npos) return {};
  const auto e = s.find_last_not_of(" \t\r");
  return s.substr(b, e - b + 1);
}

struct Reader {
  const std::string& source;
  long line = 0;

  [[noreturn]] void fail(const std::string& what) const { report_fail(source, line, what); }

  float real(const std::string& w) const {
    const std::optional<double> v = decimal_to_double(w);
    if (!v || !std::isfinite(*v)) fail("not a number: \"" + printable(w) + "\"");
    return static_cast<float>(*v);
  }
  // NaN fails the floor comparison and infinity the range test, so the cast is always defined. The
  // range is symmetric: -2147483648 is refused.
  std::int32_t whole(const std::string& w) const {
    const std::optional<double> v = decimal_to_double(w);
    if (!v || *v != std::floor(*v) || std::abs(*v) > 2147483647.0) fail("not a whole number: \"" + printable(w) + "\"");
    return static_cast<std::int32_t>(*v);
  }
};

}  // namespace

// Works in two stages. The loop sorts lines into header texts, peak words and number rows; the
// fields are converted only afterwards, so the order of the header lines is free except that
// "Levels" must precede the titles.
AgesReport read_ages_report(std::istream& in, const std::string& source) {
  AgesReport r;
  Reader rd{source};
  std::map<std::string, std::string> header;
  std::vector<std::vector<std::string>> peaks;
  std::vector<std::vector<float>> rows;
  bool titled = false;
  std::size_t ncol = 0;
  std::uint64_t bytes = 0;
  bool toolong = false;
  for (std::string text; read_line_bounded(in, text, kMaxReportLineBytes, toolong);) {
    ++rd.line;
    bytes += text.size() + 1;
    if (toolong) rd.fail("line longer than " + std::to_string(kMaxReportLineBytes) + " bytes");
    if (bytes > kMaxReportBytes) rd.fail("file larger than " + std::to_string(kMaxReportBytes) + " bytes");
    const std::string_view s = trimmed(text);
    // Tested before blank lines are skipped, so a file that opens with a blank line is refused.
    if (rd.line == 1) {
      if (!is_ages_result(s)) rd.fail("not an age-ensemble result (its first line is not \"" +
                                      std::string(kAgesFirstLine) + "\")");
      continue;
    }
    if (s.empty()) continue;
    if (s.front() == '#') {
      if (titled) rd.fail("a comment after the column titles");
      std::string body(trimmed(s.substr(1)));
      // Trimming has turned "# Levels = " into "Levels =", which the search for " = " would miss;
      // the blank put back makes it a key with an empty value.
      if (body.ends_with(" =")) body += ' ';  // an empty value
      // Splits at the first " = ", so a value may contain another: "File = a = b" gives the key
      // "File" and the value "a = b".
      const auto eq = body.find(" = ");
      if (eq != std::string_view::npos) {
        const std::string key(trimmed(std::string_view(body).substr(0, eq)));
        const std::string value(trimmed(std::string_view(body).substr(eq + 3)));
        // Peak lines repeat and are kept in file order; for other keys a later line replaces an
        // earlier one.
        if (key == "Peak")
          peaks.push_back(words_of(value));
        else
          header[key] = value;
      } else if (body.starts_with("freq ")) {
        titled = true;
        const auto w = words_of(body);
        for (const char* key : {"Levels"})
          if (!header.contains(key)) rd.fail(std::string("no \"") + key + "\" line before the column titles");
        r.levels = words_of(header["Levels"]);
        // An exact match of names and order is what allows the rows to be taken apart by position
        // below.
        if (w != r.columns()) rd.fail("column titles are not those of the levels \"" + header["Levels"] + "\"");
        ncol = w.size();
      }
      continue;
    }
    if (!titled) rd.fail("a row before the column titles");
    const auto w = words_of(s);
    // Guarantees that the indexing by column offset after the loop stays inside the row.
    if (w.size() != ncol) rd.fail("a row of " + std::to_string(w.size()) + " numbers, not " + std::to_string(ncol));
    std::vector<float> row;
    for (const std::string& word : w) row.push_back(rd.real(word));
    rows.push_back(std::move(row));
  }
  if (!titled) rd.fail("no column titles");

  // The returned reference stays valid while header gains entries, since a std::map does not move
  // its elements.
  const auto need = [&](const char* key) -> const std::string& {
    const auto it = header.find(key);
    if (it == header.end()) report_fail(source, 0, std::string("no \"") + key + "\" line");
    return it->second;
  };
  r.file = need("File");
  // Optional: a missing line leaves the name empty instead of failing.
  r.agesfile = header["Age models"];
  r.k = rd.whole(need("K"));
  r.n = rd.whole(need("N"));
  r.settings.ofac = rd.real(need("OFAC"));
  r.settings.hifac = rd.real(need("HIFAC"));
  r.settings.n50 = rd.whole(need("n50"));
  r.settings.iwin = rd.whole(need("Iwin"));
  r.settings.nsim = rd.whole(need("Nsim"));
  r.settings.mctest = need("mctest") == "T";
  r.settings.rhopre = rd.real(need("rhopre"));
  r.settings.seed = rd.whole(need("Seed"));
  for (const std::string& w : words_of(need("idum"))) r.idum.push_back(rd.whole(w));
  // A negative K converts to a huge unsigned value, so it is refused here too.
  if (r.idum.size() != static_cast<std::size_t>(r.k)) report_fail(source, 0, "the idum line does not hold K values");
  r.gridmember = rd.whole(need("Grid member"));
  r.span = rd.real(need("Grid span"));
  r.df = rd.real(need("Grid df"));
  r.nfreq = rd.whole(need("Grid Nout"));
  r.bandwidth = rd.real(need("6-dB Bandwidth"));
  if (header.contains("Elapsed time [s]")) r.elapsed = rd.whole(header["Elapsed time [s]"]);
  const std::size_t nl = r.levels.size();
  for (const auto& p : peaks) {
    // Checked only now because a peak line may stand before the "Levels" line. With 2 levels it
    // must hold 7 values.
    if (p.size() != 5 + nl) report_fail(source, 0, "a peak line does not hold the peak columns");
    AgesPeakRow row{rd.real(p[0]), rd.real(p[1]), rd.real(p[2]), rd.real(p[3]), rd.real(p[4]), {}};
    for (std::size_t l = 0; l < nl; ++l) row.passing.push_back(rd.real(p[5 + l]));
    r.peaks.push_back(std::move(row));
  }
  r.freq.reserve(rows.size());
  // Gives each level its column even when the file has no rows.
  r.median.assign(nl, {});
  r.share.assign(nl, {});
  // Turns rows into columns. With 3 quantiles and 2 levels, the first level's median is at index 4
  // and its share at index 6.
  for (const auto& row : rows) {
    r.freq.push_back(row[0]);
    for (std::size_t q = 0; q < r.quantiles.size(); ++q) r.quantiles[q].push_back(row[1 + q]);
    for (std::size_t l = 0; l < nl; ++l) {
      r.median[l].push_back(row[1 + r.quantiles.size() + l]);
      r.share[l].push_back(row[1 + r.quantiles.size() + nl + l]);
    }
  }
  return r;
}

}  // namespace vespra
