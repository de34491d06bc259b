// SPDX-License-Identifier: MIT
#include "input/datafile.h"

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <limits>
#include <map>
#include <stdexcept>
#include <vector>

#include "input/records.h"
#include "mutil/text.h"

namespace vespra {

namespace {

std::int32_t clamp32(std::int64_t v) {
  return v > std::numeric_limits<std::int32_t>::max() ? std::numeric_limits<std::int32_t>::max()
                                                       : static_cast<std::int32_t>(v);
}

std::string line_text(std::int64_t line) { return freeinteger(clamp32(line)); }

// Opens the data file and passes over its leading comment lines.
std::ifstream opendata(const std::string& name) {
  std::ifstream in;
  std::error_code ec;
  if (!name.empty() && !std::filesystem::is_directory(name, ec)) in.open(name);
  if (!in.is_open() || !in) stoplog({" Error - Can't open " + name});
  return in;
}

// The next record, checked: both numbers finite, and the time within the
// single-precision range once measured from the first time. `first` tells
// that this record sets the origin t0.
RecordReader::Status read_record(RecordReader& reader, const std::string& name, bool first, double& t0, double& t,
                                double& x, float& stored) {
  const RecordReader::Status status = reader.read(t, x);
  if (status != RecordReader::Status::ok) return status;
  if (first) t0 = t;
  stored = checked_record(t, x, t0, name + ", line " + line_text(reader.first_line()),
                          name + ", line " + line_text(reader.second_line()));
  return status;
}

// A line of the file as a diagnostic shows it: in quotation marks, without
// the blanks and carriage return at its end, cut after 40 bytes (not inside a
// UTF-8 character). The line writer shows its control characters as \xHH.
std::string shown_line(std::string text) {
  constexpr std::size_t kShown = 40;
  while (!text.empty() && (text.back() == '\r' || text.back() == ' ' || text.back() == '\t')) text.pop_back();
  const bool cut = text.size() > kShown;
  if (cut) {
    std::size_t n = kShown;
    while (n > 0 && (static_cast<unsigned char>(text[n]) & 0xC0) == 0x80) --n;
    text.resize(n);
    text += "...";
  }
  text.insert(text.begin(), '"');
  text.push_back('"');
  return text;
}

// A number with a decimal comma written with a decimal point.
std::string with_point(std::string w) {
  std::replace(w.begin(), w.end(), ',', '.');
  return w;
}

// The decade of v > 0: v / 10^decade(v) lies in 1 .. 10.
int decade(double v) { return static_cast<int>(std::floor(std::log10(v))); }

// 10^e written as "1E+18".
std::string ten_power(int e) { return std::string("1E") + (e < 0 ? "-" : "+") + freeinteger(std::abs(e)); }

// What the scan notices on the way, reported once it is complete.
struct ScanNotes {
  static constexpr std::size_t kListed = 5;  // record lines named before a count
  std::int64_t spanning = 0;                 // records whose two numbers are on different lines
  struct Span {
    std::int64_t line, valueline;
    std::string value;
  };
  std::vector<Span> spans;                   // the first few of them
  std::map<int, std::int64_t> wide;          // lines by how many numbers they hold, above two
  std::int64_t merged = 0;                   // times distinct in the file, equal once stored
  std::int64_t mergedline = 0;
  double mergedtime = 0.0;
  double maxabs = 0.0;                       // largest |value| and its line
  std::int64_t maxline = 0;
};

// Appends one value, growing the storage by doubling but never beyond the
// bound, so that the held records stay within the memory the bound allows.
void append_bounded(std::vector<float>& v, float value, std::int64_t bound) {
  if (v.size() == v.capacity()) {
    const std::size_t cap = std::max<std::size_t>(1024, 2 * v.capacity());
    v.reserve(static_cast<std::size_t>(std::min<std::int64_t>(static_cast<std::int64_t>(cap), bound)));
  }
  v.push_back(value);
}

}  // namespace

std::string exact_text(double v) {
  for (int d = 9; d < 17; ++d) {
    const std::string text = freereal(v, d);
    const std::optional<double> back = parse_number(text);
    if (back && *back == v) return text;
  }
  return freereal(v, 17);
}

float checked_record(double t, double x, double t0, const std::string& timeat, const std::string& valueat) {
  if (!std::isfinite(t)) stoplog({" Error - " + timeat + ": the time is not a finite number (" + freereal(t, 9) + ")"});
  if (!std::isfinite(x))
    stoplog({" Error - " + valueat + ": the value is not a finite number (" + freereal(x, 9) + ")"});
  const float stored = stored_time(t, t0);
  if (!std::isfinite(stored))
    stoplog({" Error - " + timeat + ": the time lies beyond the single-precision range from the first time"});
  return stored;
}

void check_magnitude(double maxabs, const std::string& name, const std::string& at) {
  if (maxabs > kMaxValue)
    stoplog({" Error - the values of " + name + " are too large for single-precision sums (|x| = " +
             exact_text(maxabs) + " at " + at + ", above " + ten_power(kMaxDecade) + "): divide them by " +
             ten_power(decade(maxabs)) + " and run again"});
  if (maxabs > 0.0 && maxabs < kMinValue)
    stoplog({" Error - the values of " + name + " are too small for single-precision sums (largest |x| = " +
             exact_text(maxabs) + ", below " + ten_power(-kMaxDecade) + "): multiply them by " +
             ten_power(-decade(maxabs)) + " and run again"});
}

void warn_merged_times(Diagnostics& diag, std::int64_t merged, const std::string& name, const std::string& held,
                       const std::string& at, double t) {
  diag.warn({"Warning -", clamp32(merged),
             std::string(merged == 1 ? "time of " + name + " is" : "times of " + name + " are") + " distinct " +
                 held + " but equal in single precision to the time before (first at " + at + ", t = " +
                 exact_text(t) + "); they are averaged as duplicate times"});
}

WideReal file_time(double t0, float t) {
  const double v = t0 + static_cast<double>(t);
  for (int d = 9; d < 17; ++d) {
    const std::optional<double> back = parse_number(freereal(v, d));
    if (back && stored_time(*back, t0) == t) return {v, d};
  }
  return {v, 17};
}

namespace {

ScanResult scanrecords(Diagnostics& diag, RecordReader& reader, const std::string& name, std::int32_t n50, float ofac,
                       float hifac, std::int64_t maxrecords) {
  if (!reader.skip_comments()) stoplog({" Error - no data in " + name + ": the file is empty or holds only comments"});

  ScanResult r;
  ScanNotes notes;
  std::int64_t count = 0;
  double t = 0.0, x = 0.0, tprev = 0.0;
  float stored = 0.0f;
  RecordReader::Status status;
  while ((status = read_record(reader, name, count == 0, r.t0, t, x, stored)) == RecordReader::Status::ok) {
    if (count == maxrecords)
      stoplog({" Error - " + name + " holds more than", clamp32(maxrecords),
               "records, more than the memory of the run can hold"});
    append_bounded(r.times, stored, maxrecords);
    append_bounded(r.values, static_cast<float>(x), maxrecords);
    if (count > 0 && stored == r.tn && t != tprev && notes.merged++ == 0) {
      notes.mergedline = reader.first_line();
      notes.mergedtime = t;
    }
    if (reader.second_line() != reader.first_line()) {
      if (notes.spanning++ < static_cast<std::int64_t>(ScanNotes::kListed))
        notes.spans.push_back({reader.first_line(), reader.second_line(), reader.second_text()});
    } else if (reader.line_numbers() > 2) {
      ++notes.wide[reader.line_numbers()];
    }
    if (std::fabs(x) > notes.maxabs) {
      notes.maxabs = std::fabs(x);
      notes.maxline = reader.second_line();
    }
    r.tn = stored;
    tprev = t;
    ++count;
  }
  if (count > 0 && notes.spanning == count)
    stoplog({" Error - " + name +
             " has one number per line: every record spans two lines; the file needs two columns, time and value"});
  const std::string at = name + ", line " + line_text(reader.fail_line()) + ": ";
  if (status == RecordReader::Status::emptyfield)
    stoplog({" Error - " + at + "field " + freeinteger(reader.empty_field()) +
             (reader.empty_field() == 1 ? " (the time)" : " (the value)") +
             " is empty: a missing value? remove or fill it"});
  if (status == RecordReader::Status::mixedmarks) {
    const int mark = reader.conflict_mark();
    const RecordReader::Mark& other = reader.first_mark(1 - mark);
    const char* const names[2] = {"a decimal point", "a decimal comma"};
    stoplog({" Error - " + at + reader.decimal_word() + " has " + names[mark] + ", but " + other.word + " (line " +
             line_text(other.line) + ") has " + names[1 - mark] +
             ": write every number with the same decimal mark and no thousands separator"});
  }
  if (status == RecordReader::Status::decimalcomma)
    stoplog({" Error - " + at + reader.decimal_word() + " has a decimal comma: write numbers with a decimal point (" +
             with_point(reader.decimal_word()) + ")"});
  // The data end at the first record that cannot be read. Records after it
  // mean a gap in the data, and a text line before any record a header
  // without its "#": both stop the run rather than drop or miss the data.
  // A "#" line or text with no record after it ends the data with a note.
  if (status == RecordReader::Status::bad) {
    const std::int64_t line = reader.fail_line();
    const bool comment = reader.fail_text().starts_with("#");
    const RecordReader::Rest rest = reader.count_rest(kMaxRestBytes);
    const std::string follow = rest.complete ? freeinteger(clamp32(rest.records))
                                             : "at least " + freeinteger(clamp32(rest.records));
    // Where the count stopped at its byte bound (an endless input), records
    // must make up a quarter of what was read: a stray pair of digits in
    // random bytes is no data.
    const bool resume = !comment && rest.records > 0 && (rest.complete || rest.records * 4 >= rest.lines);
    if (resume && count == 0 && reader.fail_numbers() == 0)
      stoplog({" Error - " + at + shown_line(reader.fail_text()) +
               " is text, not a record of two numbers: mark header lines with # at the start of the line"});
    if (resume)
      stoplog({" Error - " + at + shown_line(reader.fail_text()) + " is not a record of two numbers, and " + follow +
               (rest.records == 1 ? " data line follows" : " data lines follow") +
               " it: a missing value? remove or fill it"});
    if (rest.complete)
      diag.warn({"Note - the data of " + name + " end at line", clamp32(line), "(not a record of two numbers);",
                clamp32(rest.lines), "non-comment lines after it were not read"});
    else
      diag.warn({"Note - the data of " + name + " end at line", clamp32(line),
                "(not a record of two numbers); at least", clamp32(rest.lines),
                "non-comment lines after it were not read (counting stopped after 64 MiB)"});
  }

  if (count < 2) stoplog({" Error - fewer than two data records in " + name + ": N =", clamp32(count)});
  check_magnitude(notes.maxabs, name, "line " + line_text(notes.maxline));

  r.n = clamp32(count);
  r.grid = freqgrid(r.n, r.times.front(), r.tn, n50, ofac, hifac);

  if (notes.spanning > 0) {
    std::string lines;
    for (std::size_t i = 0; i < notes.spans.size(); ++i)
      lines += (i ? "; line " : "line ") + line_text(notes.spans[i].line) + " took its value, " +
               notes.spans[i].value + ", from line " + line_text(notes.spans[i].valueline);
    if (notes.spanning > static_cast<std::int64_t>(notes.spans.size()))
      lines += "; and " + line_text(notes.spanning - static_cast<std::int64_t>(notes.spans.size())) + " more";
    diag.warn({"Warning -", clamp32(notes.spanning),
              std::string(notes.spanning == 1 ? "record of " + name + " spans" : "records of " + name + " span") +
                  " two lines (one number on a line): " + lines});
  }
  if (notes.merged > 0)
    warn_merged_times(diag, notes.merged, name, "in the file", "line " + line_text(notes.mergedline),
                      notes.mergedtime);

  if (!notes.wide.empty()) {
    std::string held;
    std::size_t k = 0;
    for (const auto& [numbers, lines] : notes.wide) {
      held += k == 0 ? "" : k + 1 == notes.wide.size() ? " and " : ", ";
      held += line_text(lines) + (k == 0 ? (lines == 1 ? " line of " + name + " holds " : " lines of " + name + " hold ")
                                         : lines == 1 ? " holds " : " hold ");
      held += freeinteger(numbers) + " numbers";
      ++k;
    }
    diag.warn({"Note - " + held + "; the first two numbers of a line are used as time and value"});
  }

  diag.out({"   N =", r.n});
  diag.out({"t(1) = ", file_time(r.t0, r.times.front())});
  diag.out({"t(N) = ", file_time(r.t0, r.tn)});
  diag.out({"<dt> = ", r.grid.dtavg});
  diag.out({"Nout =", r.nout()});
  diag.outfmt("(A)", {""});
  return r;
}

}  // namespace

ScanResult scandata(Diagnostics& diag, const std::string& fnin, std::int32_t n50, float ofac, float hifac,
                    std::int64_t maxrecords) {
  const std::string name = trim_trailing_blanks(fnin);
  std::ifstream in = opendata(name);
  RecordReader reader(in);
  try {
    return scanrecords(diag, reader, name, n50, ofac, hifac, std::min(maxrecords, kMaxRecords));
  } catch (const LineTooLong& e) {
    stoplog({" Error - line " + line_text(e.line) + " of " + name + " is longer than 1 MiB (" +
             freeinteger(static_cast<std::int32_t>(kMaxLineBytes)) + " bytes): not a data file of text lines"});
  } catch (const std::ios_base::failure& e) {
    // The file opened but its bytes cannot be read (a device, a failing disk).
    stoplog({" Error - Can't read " + name + ": " + read_failure_reason(e)});
  }
}

void readseries(ScanResult& scan, Series& s) {
  const std::size_t n = static_cast<std::size_t>(scan.n);
  if (scan.n < 0 || scan.times.size() != n || scan.values.size() != n || s.t.size() != n || s.x.size() != n)
    throw std::invalid_argument("readseries: the series arrays do not hold the scan's N records");
  std::copy(scan.times.begin(), scan.times.end(), s.t.begin());
  std::copy(scan.values.begin(), scan.values.end(), s.x.begin());
  s.t0 = scan.t0;
  release(scan.times);
  release(scan.values);
}

void check_values(const Series& s, const std::string& name) {
  const std::size_t n = s.x.size();
  if (n == 0) return;
  bool equal = true;
  double maxabs = 0.0;
  for (const float v : s.x) {
    equal = equal && v == s.x[0];
    maxabs = std::max(maxabs, std::fabs(static_cast<double>(v)));
  }
  if (equal)
    stoplog({" Error - all", static_cast<std::int32_t>(n),
             "values of " + name + " are equal (x = " + freereal(s.x[0]) + "): a constant series has no spectrum"});

  // Residual variance about the least-squares line, in double precision from
  // the stored values. Single-precision rounding alone leaves residuals of at
  // most 2^-24 of the largest value (plus as much from the rounded times), so
  // anything below (2^-22 max|x|)^2 is a straight line and nothing more.
  double tm = 0.0, xm = 0.0;
  for (std::size_t i = 0; i < n; ++i) {
    tm += s.t[i];
    xm += s.x[i];
  }
  tm /= static_cast<double>(n);
  xm /= static_cast<double>(n);
  double stt = 0.0, stx = 0.0, sxx = 0.0;
  for (std::size_t i = 0; i < n; ++i) {
    const double dt = s.t[i] - tm, dx = s.x[i] - xm;
    stt += dt * dt;
    stx += dt * dx;
    sxx += dx * dx;
  }
  const double resid = std::max(0.0, stt > 0.0 ? sxx - stx * stx / stt : sxx) / static_cast<double>(n);
  const double level = std::ldexp(maxabs, -22) * std::ldexp(maxabs, -22);
  if (resid < level)
    stoplog({" Error - the values of " + name + " lie on a straight line: their detrended variance, " +
             freereal(static_cast<float>(resid)) + ", is below the rounding level of the values, " +
             freereal(static_cast<float>(level))});
}

}  // namespace vespra
