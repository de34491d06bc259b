// SPDX-License-Identifier: MIT
#include "input/records.h"

#include <algorithm>
#include <vector>

#include "mutil/text.h"

namespace vespra {

namespace {

bool isseparator(char c) { return c == ' ' || c == ',' || c == '\t' || c == '\r' || c == '\v' || c == '\f'; }

bool isblank(char c) { return c != ',' && isseparator(c); }

bool isdigit(char c) { return c >= '0' && c <= '9'; }

// The longest number text kept for a diagnostic.
constexpr std::size_t kShownNumber = 24;

// One item of a line: the text between separators, and how many field
// delimiters (commas, or tabs on a tab-delimited line) the separators before
// it hold. An item in one pair of quotation marks followed by a separator or
// the line's end is its content without the quotes and the blanks inside
// them. At the end of the line `found` is false and `delims` counts the
// delimiters of the trailing separators.
struct Item {
  bool found = false;
  bool quoted = false;
  std::size_t begin = 0, end = 0;
  int delims = 0;
};

Item nextitem(std::string_view line, std::size_t& p, char delim) {
  Item it;
  for (; p < line.size() && isseparator(line[p]); ++p) it.delims += line[p] == delim;
  if (p == line.size()) return it;
  it.found = true;
  if (line[p] == '"') {
    const std::size_t close = line.find('"', p + 1);
    if (close != std::string_view::npos && (close + 1 == line.size() || isseparator(line[close + 1]))) {
      it.quoted = true;
      it.begin = p + 1;
      it.end = close;
      while (it.begin < it.end && isblank(line[it.begin])) ++it.begin;
      while (it.end > it.begin && isblank(line[it.end - 1])) --it.end;
      p = close + 1;
      return it;
    }
  }
  it.begin = p;
  while (p < line.size() && !isseparator(line[p])) ++p;
  it.end = p;
  return it;
}

std::string_view itemtext(std::string_view line, const Item& it) { return line.substr(it.begin, it.end - it.begin); }

// A line whose fields are separated by tabs alone, blanks and a carriage
// return at its start and end aside ("1.0\t\t0.05"): there each tab
// delimits a field, as a comma does, so that two tabs in a row or a tab at
// the start leave a field empty. A line that mixes blanks and tabs between
// its numbers ("1.0 \t0.3", as programs write to align columns) or holds a
// comma keeps tabs as blanks.
bool tabdelimited(std::string_view line) {
  const std::size_t b = line.find_first_not_of(" \r");
  if (b == std::string_view::npos) return false;
  line = line.substr(b, line.find_last_not_of(" \r") + 1 - b);
  return line.find('\t') != std::string_view::npos && line.find_first_of(" ,\r\v\f") == std::string_view::npos;
}

char delimiter(std::string_view line) { return tabdelimited(line) ? '\t' : ','; }

// A number written with a decimal comma: sign, digits, a comma, digits and
// an optional exponent.
bool decimalcomma(std::string_view w) {
  std::size_t p = 0;
  const auto digits = [&] {
    const std::size_t q = p;
    while (p < w.size() && isdigit(w[p])) ++p;
    return p > q;
  };
  if (p < w.size() && (w[p] == '+' || w[p] == '-')) ++p;
  if (!digits() || p == w.size() || w[p] != ',') return false;
  ++p;
  if (!digits()) return false;
  if (p < w.size() && (w[p] == 'e' || w[p] == 'E' || w[p] == 'd' || w[p] == 'D')) {
    ++p;
    if (p < w.size() && (w[p] == '+' || w[p] == '-')) ++p;
    if (!digits()) return false;
  }
  return p == w.size();
}

// The fields of a semicolon-separated line: the text between semicolons
// without the blanks around it and without one pair of quotation marks
// around it.
std::vector<std::string_view> semicolonfields(std::string_view line) {
  std::vector<std::string_view> fields;
  const auto trim = [](std::string_view f) {
    while (!f.empty() && isblank(f.front())) f.remove_prefix(1);
    while (!f.empty() && isblank(f.back())) f.remove_suffix(1);
    return f;
  };
  for (std::size_t p = 0;;) {
    const std::size_t q = std::min(line.find(';', p), line.size());
    std::string_view f = trim(line.substr(p, q - p));
    if (f.size() >= 2 && f.front() == '"' && f.back() == '"') f = trim(f.substr(1, f.size() - 2));
    fields.push_back(f);
    if (q == line.size()) return fields;
    p = q + 1;
  }
}

// A number of a semicolon-separated line, where a comma can only be a
// decimal mark: written with a decimal point or with a decimal comma. `mark`
// tells which it has: 0 a point, 1 a comma, -1 neither.
std::optional<double> fieldnumber(std::string_view w, int& mark) {
  mark = -1;
  if (decimalcomma(w)) {
    std::string s(w);
    std::replace(s.begin(), s.end(), ',', '.');
    mark = 1;
    return parse_number(s);
  }
  const std::optional<double> v = parse_number(w);
  if (v && w.find('.') != std::string_view::npos) mark = 0;
  return v;
}

// The first two blank-separated words of a line, empty where it has fewer.
void firstwords(std::string_view line, std::string_view (&words)[2]) {
  std::size_t p = 0;
  for (std::string_view& w : words) {
    while (p < line.size() && isblank(line[p])) ++p;
    const std::size_t q = p;
    while (p < line.size() && !isblank(line[p])) ++p;
    w = line.substr(q, p - q);
  }
}

// A line separated by semicolons: one that holds a semicolon, unless the
// text before it is already a record of two blank-separated numbers, as in
// "1990 0.25 ; interpolated", whose semicolon begins the text after the
// record.
bool semicolonline(std::string_view line) {
  const std::size_t semi = line.find(';');
  if (semi == std::string_view::npos) return false;
  std::string_view words[2];
  firstwords(line.substr(0, semi), words);
  return !parse_number(words[0]) || !parse_number(words[1]);
}

// True when the row holds nothing but empty fields ("", "" or ,,).
bool emptyrow(std::string_view line, char delim) {
  std::size_t p = 0;
  for (Item it = nextitem(line, p, delim); it.found; it = nextitem(line, p, delim))
    if (it.begin != it.end) return false;
  return true;
}

}  // namespace

std::string_view decimal_comma_word(std::string_view line) {
  std::string_view words[2];
  firstwords(line, words);
  if (words[1].empty()) return {};
  for (const std::string_view w : words)
    if (!decimalcomma(w) && !parse_number(w)) return {};
  for (const std::string_view w : words)
    if (decimalcomma(w)) return w;
  return {};
}

int leading_numbers(std::string_view line) {
  int count = 0;
  if (semicolonline(line)) {
    int mark = 0;
    for (const std::string_view f : semicolonfields(line)) {
      if (count == 2 || !fieldnumber(f, mark)) break;
      ++count;
    }
    return count;
  }
  const char delim = delimiter(line);
  std::size_t p = 0;
  while (count < 2) {
    const Item it = nextitem(line, p, delim);
    if (!it.found || !parse_number(itemtext(line, it))) break;
    ++count;
  }
  return count;
}

std::optional<double> parse_number(std::string_view token) {
  std::string s(token);
  // from_chars takes no plus sign; strip one, but not in front of another sign.
  if (!s.empty() && s[0] == '+') {
    s.erase(0, 1);
    if (!s.empty() && (s[0] == '+' || s[0] == '-')) return std::nullopt;
  }
  if (s.empty()) return std::nullopt;
  // D exponents (1.5D+02) read as E exponents.
  for (std::size_t i = 1; i < s.size(); ++i)
    if ((s[i] == 'd' || s[i] == 'D') && (isdigit(s[i - 1]) || s[i - 1] == '.')) s[i] = 'e';

  return decimal_to_double(s);
}

bool RecordReader::nextline() {
  if (pending_) {
    pending_ = false;
    return true;
  }
  line_.clear();
  if (blankcrs_ > 0) {
    --blankcrs_;
    ++lineno_;
    return true;
  }
  using Traits = std::istream::traits_type;
  std::streambuf& sb = *in_.rdbuf();
  const auto push = [this](char ch, std::size_t n) {
    if (line_.size() + n > maxline_) throw LineTooLong{lineno_};
    line_.append(n, ch);
  };
  Traits::int_type c = sb.sbumpc();
  if (Traits::eq_int_type(c, Traits::eof())) return false;
  ++lineno_;
  for (; !Traits::eq_int_type(c, Traits::eof()); c = sb.sbumpc()) {
    const char ch = Traits::to_char_type(c);
    if (ch == '\n') {
      if (ends_ == Ends::unknown) ends_ = Ends::lf;
      return true;
    }
    if (ch == '\r' && ends_ == Ends::cr) {
      if (Traits::eq_int_type(sb.sgetc(), Traits::to_int_type('\n'))) sb.sbumpc();
      return true;
    }
    if (ch == '\r' && ends_ == Ends::unknown) {
      // The file's first line end tells a file of carriage returns alone (an
      // old Mac text file) from one of CRLF line ends, where a carriage
      // return is a blank before the line feed: a run of carriage returns
      // followed by a line feed is the latter.
      std::size_t run = 1;
      while (Traits::eq_int_type(sb.sgetc(), Traits::to_int_type('\r'))) {
        sb.sbumpc();
        ++run;
      }
      if (!Traits::eq_int_type(sb.sgetc(), Traits::to_int_type('\n'))) {
        ends_ = Ends::cr;
        blankcrs_ = static_cast<std::int64_t>(run) - 1;  // the empty lines the run ends
        return true;
      }
      ends_ = Ends::lf;
      push('\r', run);
      continue;
    }
    push(ch, 1);
  }
  return true;
}

bool RecordReader::skip_comments() {
  bool first = true;
  while (nextline()) {
    if (first && line_.starts_with("\xEF\xBB\xBF")) line_.erase(0, 3);  // UTF-8 byte-order mark
    first = false;
    if (line_.empty() || line_[0] != '#') {
      pending_ = true;
      return true;
    }
  }
  return false;
}

RecordReader::Status RecordReader::fail(Status status, int numbers) {
  failline_ = lineno_;
  failtext_ = line_;
  failnumbers_ = numbers;
  return status;
}

void RecordReader::keep_second(std::string_view token, int numbers) {
  secondtext_ = token.size() > kShownNumber ? std::string(token.substr(0, kShownNumber)) + "..." : std::string(token);
  linenumbers_ = numbers;
}

RecordReader::Status RecordReader::read_semicolons(double& first, double& second) {
  const std::vector<std::string_view> fields = semicolonfields(line_);
  if (std::all_of(fields.begin(), fields.end(), [](std::string_view f) { return f.empty(); }))
    return Status::end;  // a row of empty cells, or a blank line
  double values[2] = {0.0, 0.0};
  for (int i = 0; i < 2; ++i) {
    const std::size_t k = static_cast<std::size_t>(i);
    // A line without a semicolon has one field: its value is missing.
    if (k >= fields.size() || fields[k].empty()) {
      emptyfield_ = i + 1;
      return fail(Status::emptyfield, i);
    }
    int mark = -1;
    const std::optional<double> v = fieldnumber(fields[k], mark);
    if (!v) return fail(Status::bad, i);
    // One decimal mark for the whole file: a point among decimal commas may
    // be a thousands separator (1.234,5 or 12.500 for 12500).
    if (mark >= 0) {
      const Mark& other = marks_[1 - mark];
      if (other.line != 0) {
        decimalword_ = std::string(fields[k]);
        conflictmark_ = mark;
        return fail(Status::mixedmarks, i);
      }
      if (marks_[mark].line == 0) marks_[mark] = {lineno_, std::string(fields[k])};
    }
    values[i] = *v;
  }
  first = values[0];
  second = values[1];
  firstline_ = secondline_ = lineno_;
  int numbers = 2;
  for (std::size_t k = 2; k < fields.size(); ++k) {
    int mark = -1;
    if (fields[k].empty()) continue;
    if (!fieldnumber(fields[k], mark)) break;
    ++numbers;
  }
  keep_second(fields[1], numbers);
  return Status::ok;
}

RecordReader::Status RecordReader::read(double& first, double& second) {
  double values[2] = {0.0, 0.0};
  int count = 0;
  std::int64_t lastused = 0;
  while (nextline()) {
    // The first line with anything on it, not a comment, tells whether the
    // file separates its fields by semicolons; all its lines are then read so.
    if (semicolons_ == Sep::undecided && !line_.starts_with("#") &&
        std::any_of(line_.begin(), line_.end(), [](char c) { return !isseparator(c); }))
      semicolons_ = semicolonline(line_) ? Sep::semicolon : Sep::other;
    if (semicolons_ == Sep::semicolon) {
      const Status status = read_semicolons(first, second);
      if (status == Status::end) continue;
      return status;
    }
    if (const std::string_view w = decimal_comma_word(line_); !w.empty()) {
      decimalword_ = std::string(w);
      return fail(Status::decimalcomma, count);
    }
    const std::string_view line(line_);
    const char delim = delimiter(line);
    std::size_t p = 0;
    for (int items = 0;; ++items) {
      const Item it = nextitem(line, p, delim);
      // Delimiters before the first item, two between items or one after
      // the last leave a field empty, and so do empty quotation marks; a
      // line of separators and empty fields alone is blank.
      const int empty = items == 0 ? (it.found ? it.delims : 0) : it.found ? it.delims - 1 : it.delims;
      if (empty > 0 || (it.found && it.begin == it.end && !emptyrow(line, delim))) {
        emptyfield_ = items + 1;
        return fail(Status::emptyfield, count);
      }
      if (!it.found || it.begin == it.end) break;
      const std::string_view token = itemtext(line, it);
      // Quotation marks keep a decimal comma together ("3,299").
      if (it.quoted && decimalcomma(token)) {
        decimalword_ = std::string(token);
        return fail(Status::decimalcomma, count);
      }
      const std::optional<double> v = parse_number(token);
      if (!v) return fail(Status::bad, count);
      (count == 0 ? firstline_ : secondline_) = lineno_;
      values[count++] = *v;
      lastused = lineno_;
      if (count == 2) {
        first = values[0];
        second = values[1];
        int numbers = items + 1;
        for (Item more = nextitem(line, p, delim); more.found && parse_number(itemtext(line, more));
             more = nextitem(line, p, delim))
          ++numbers;
        keep_second(token, numbers);
        return Status::ok;
      }
    }
  }
  if (count == 0) return Status::end;
  failline_ = lastused;
  failtext_.clear();
  failnumbers_ = count;
  return Status::bad;
}

RecordReader::Rest RecordReader::count_rest(std::size_t maxbytes) {
  // Character by character; only the first maxline_ bytes of a line are
  // kept, so that a line of any length costs no more memory than a read.
  using Traits = std::istream::traits_type;
  std::streambuf& sb = *in_.rdbuf();
  pending_ = false;
  blankcrs_ = 0;
  Rest rest;
  std::string line;
  bool linestart = true, comment = false, counted = false;
  const auto endline = [&] {
    if (counted && leading_numbers(line) == 2) ++rest.records;
    line.clear();
    linestart = true;
    comment = counted = false;
  };
  for (std::size_t read = 0;; ++read) {
    if (read == maxbytes) {
      rest.complete = false;
      return rest;
    }
    const Traits::int_type c = sb.sbumpc();
    if (Traits::eq_int_type(c, Traits::eof())) {
      endline();
      return rest;
    }
    const char ch = Traits::to_char_type(c);
    if (ch == '\n' || (ch == '\r' && ends_ == Ends::cr)) {
      endline();
      continue;
    }
    if (linestart) comment = ch == '#';
    linestart = false;
    if (!comment && line.size() < maxline_) line.push_back(ch);
    if (!comment && !counted && !isseparator(ch)) {
      counted = true;
      ++rest.lines;
    }
  }
}

}  // namespace vespra
