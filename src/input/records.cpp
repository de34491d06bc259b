// SPDX-License-Identifier: MIT
#include "input/records.h"

#include "mutil/text.h"

namespace vespra {

namespace {

bool isseparator(char c) { return c == ' ' || c == ',' || c == '\t' || c == '\r' || c == '\v' || c == '\f'; }

bool isblank(char c) { return c != ',' && isseparator(c); }

bool isdigit(char c) { return c >= '0' && c <= '9'; }

// The longest number text kept for a diagnostic.
constexpr std::size_t kShownNumber = 24;

// One item of a line: the text between separators, and how many commas the
// separators before it hold. At the end of the line `found` is false and
// `commas` counts the commas of the trailing separators.
struct Item {
  bool found = false;
  std::size_t begin = 0, end = 0;
  int commas = 0;
};

Item nextitem(std::string_view line, std::size_t& p) {
  Item it;
  for (; p < line.size() && isseparator(line[p]); ++p) it.commas += line[p] == ',';
  if (p == line.size()) return it;
  it.found = true;
  it.begin = p;
  while (p < line.size() && !isseparator(line[p])) ++p;
  it.end = p;
  return it;
}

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

}  // namespace

std::string_view decimal_comma_word(std::string_view line) {
  std::string_view words[2];
  std::size_t p = 0;
  for (std::string_view& w : words) {
    while (p < line.size() && isblank(line[p])) ++p;
    const std::size_t q = p;
    while (p < line.size() && !isblank(line[p])) ++p;
    w = line.substr(q, p - q);
    if (w.empty()) return {};
  }
  for (const std::string_view w : words)
    if (!decimalcomma(w) && !parse_number(w)) return {};
  for (const std::string_view w : words)
    if (decimalcomma(w)) return w;
  return {};
}

int leading_numbers(std::string_view line) {
  std::size_t p = 0;
  int count = 0;
  while (count < 2) {
    const Item it = nextitem(line, p);
    if (!it.found || !parse_number(line.substr(it.begin, it.end - it.begin))) break;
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
  using Traits = std::istream::traits_type;
  std::streambuf& sb = *in_.rdbuf();
  line_.clear();
  Traits::int_type c = sb.sbumpc();
  if (Traits::eq_int_type(c, Traits::eof())) return false;
  ++lineno_;
  for (; !Traits::eq_int_type(c, Traits::eof()) && Traits::to_char_type(c) != '\n'; c = sb.sbumpc()) {
    if (line_.size() == maxline_) throw LineTooLong{lineno_};
    line_.push_back(Traits::to_char_type(c));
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

RecordReader::Status RecordReader::read(double& first, double& second) {
  double values[2] = {0.0, 0.0};
  int count = 0;
  std::int64_t lastused = 0;
  while (nextline()) {
    if (const std::string_view w = decimal_comma_word(line_); !w.empty()) {
      decimalword_ = std::string(w);
      return fail(Status::decimalcomma, count);
    }
    const std::string_view line(line_);
    std::size_t p = 0;
    for (int items = 0;; ++items) {
      const Item it = nextitem(line, p);
      // Commas before the first item, two between items or one after the
      // last leave a field empty; a line of separators alone is blank.
      const int empty = items == 0 ? (it.found ? it.commas : 0) : it.found ? it.commas - 1 : it.commas;
      if (empty > 0) {
        emptyfield_ = items + 1;
        return fail(Status::emptyfield, count);
      }
      if (!it.found) break;
      const std::string_view token = line.substr(it.begin, it.end - it.begin);
      const std::optional<double> v = parse_number(token);
      if (!v) return fail(Status::bad, count);
      (count == 0 ? firstline_ : secondline_) = lineno_;
      values[count++] = *v;
      lastused = lineno_;
      if (count == 2) {
        first = values[0];
        second = values[1];
        secondtext_ = token.size() > kShownNumber ? std::string(token.substr(0, kShownNumber)) + "..."
                                                  : std::string(token);
        linenumbers_ = items + 1;
        for (Item more = nextitem(line, p);
             more.found && parse_number(line.substr(more.begin, more.end - more.begin)); more = nextitem(line, p))
          ++linenumbers_;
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
    if (ch == '\n') {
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
