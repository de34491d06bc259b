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
  if (!std::getline(in_, line_)) return false;
  ++lineno_;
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

std::int64_t RecordReader::count_rest() {
  pending_ = false;
  std::int64_t count = 0;
  while (nextline()) {
    if (!line_.empty() && line_[0] == '#') continue;
    bool blank = true;
    for (char c : line_)
      if (!isseparator(c)) blank = false;
    if (!blank) ++count;
  }
  return count;
}

}  // namespace vespra
