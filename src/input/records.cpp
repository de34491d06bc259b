#include "input/records.h"

#include <charconv>
#include <cmath>
#include <limits>

namespace vespra {

namespace {

bool isseparator(char c) { return c == ' ' || c == ',' || c == '\t' || c == '\r' || c == '\v' || c == '\f'; }

bool isdigit(char c) { return c >= '0' && c <= '9'; }

}  // namespace

std::optional<float> parsenumber(std::string_view token) {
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

  const char* first = s.data();
  const char* last = s.data() + s.size();
  float v = 0.0f;
  auto [ptr, ec] = std::from_chars(first, last, v, std::chars_format::general);
  if (ptr != last) return std::nullopt;
  if (ec == std::errc()) return v;
  if (ec != std::errc::result_out_of_range) return std::nullopt;
  // Out of the float range: below it the value rounds toward zero, beyond it
  // the token is no single-precision number.
  double d = 0.0;
  auto [dptr, dec] = std::from_chars(first, last, d, std::chars_format::general);
  if (dptr != last) return std::nullopt;
  if (dec == std::errc::result_out_of_range) {
    // Beyond the double range as well: tiny when the exponent is negative.
    const auto epos = s.find_first_of("eE");
    if (epos != std::string::npos && epos + 1 < s.size() && s[epos + 1] == '-') return s[0] == '-' ? -0.0f : 0.0f;
    return std::nullopt;
  }
  if (dec != std::errc() || !(std::fabs(d) <= std::numeric_limits<float>::max())) return std::nullopt;
  return static_cast<float>(d);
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

bool RecordReader::skipcomments() {
  while (nextline()) {
    if (line_.empty() || line_[0] != '#') {
      pending_ = true;
      return true;
    }
  }
  return false;
}

RecordReader::Status RecordReader::read(float& first, float& second) {
  float values[2] = {0.0f, 0.0f};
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
      const std::optional<float> v = parsenumber(std::string_view(line_).substr(p, q - p));
      if (!v) {
        failline_ = lineno_;
        return Status::bad;
      }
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

std::int64_t RecordReader::countrest() {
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
