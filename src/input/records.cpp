#include "input/records.h"

#include "mutil/text.h"

namespace vespra {

namespace {

bool isseparator(char c) { return c == ' ' || c == ',' || c == '\t' || c == '\r' || c == '\v' || c == '\f'; }

bool isdigit(char c) { return c >= '0' && c <= '9'; }

}  // namespace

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

RecordReader::Status RecordReader::read(double& first, double& second) {
  double values[2] = {0.0, 0.0};
  int count = 0;
  std::int64_t lastused = 0;
  while (nextline()) {
    std::size_t p = 0;
    const std::size_t n = line_.size();
    while (p < n) {
      while (p < n && isseparator(line_[p])) ++p;
      if (p >= n) break;
      std::size_t q = p;
      while (q < n && !isseparator(line_[q])) ++q;
      const std::optional<double> v = parse_number(std::string_view(line_).substr(p, q - p));
      if (!v) {
        failline_ = lineno_;
        return Status::bad;
      }
      (count == 0 ? firstline_ : secondline_) = lineno_;
      values[count++] = *v;
      lastused = lineno_;
      if (count == 2) {
        first = values[0];
        second = values[1];
        return Status::ok;
      }
      p = q;
    }
  }
  if (count == 0) return Status::end;
  failline_ = lastused;
  return Status::bad;
}

RecordReader::Rest RecordReader::count_rest(std::size_t maxbytes) {
  // Character by character, so that a line of any length costs no memory.
  using Traits = std::istream::traits_type;
  std::streambuf& sb = *in_.rdbuf();
  pending_ = false;
  Rest rest;
  bool linestart = true, comment = false, counted = false;
  for (std::size_t read = 0;; ++read) {
    if (read == maxbytes) {
      rest.complete = false;
      return rest;
    }
    const Traits::int_type c = sb.sbumpc();
    if (Traits::eq_int_type(c, Traits::eof())) return rest;
    const char ch = Traits::to_char_type(c);
    if (ch == '\n') {
      linestart = true;
      comment = counted = false;
      continue;
    }
    if (linestart) comment = ch == '#';
    linestart = false;
    if (!comment && !counted && !isseparator(ch)) {
      counted = true;
      ++rest.lines;
    }
  }
}

}  // namespace vespra
