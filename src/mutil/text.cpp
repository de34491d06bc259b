// SPDX-License-Identifier: MIT
#include "mutil/text.h"

#include <charconv>
#include <cmath>
#include <limits>
#include <system_error>

namespace vespra {

std::string read_failure_reason(const std::ios_base::failure& e) {
  // A failure without the system's error number carries the stream library's
  // own code, whose text says nothing to a user.
  if (e.code().category() == std::iostream_category() || !e.code()) return "read error";
  return e.code().message();
}

std::string lower(std::string_view s) {
  std::string r(s);
  for (char& c : r)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  return r;
}

std::string trim_trailing_blanks(std::string_view s) {
  const auto end = s.find_last_not_of(' ');
  return end == std::string_view::npos ? std::string() : std::string(s.substr(0, end + 1));
}

namespace {

// The power of ten of a well-formed decimal number that is not zero: k with
// 10^(k-1) <= |value| < 10^k, saturated far beyond any floating range. Only
// this tells an overflow from an underflow: 1 followed by 400 zeros and
// e-10 is huge, 0.000...01 without an exponent is tiny.
long long decimal_exponent(std::string_view s) {
  constexpr long long kFar = 1'000'000'000'000LL;
  std::size_t p = (!s.empty() && (s[0] == '-' || s[0] == '+')) ? 1 : 0;
  long long k = 0;
  bool seen = false;  // a non-zero digit
  for (; p < s.size() && s[p] >= '0' && s[p] <= '9'; ++p)
    if (seen || s[p] != '0') {
      seen = true;
      if (k < kFar) ++k;
    }
  if (p < s.size() && s[p] == '.') {
    for (++p; p < s.size() && s[p] >= '0' && s[p] <= '9'; ++p) {
      if (seen) continue;
      if (s[p] != '0') seen = true;
      else if (k > -kFar) --k;
    }
  }
  if (p < s.size() && (s[p] == 'e' || s[p] == 'E')) {
    ++p;
    bool negexp = false;
    if (p < s.size() && (s[p] == '-' || s[p] == '+')) negexp = s[p++] == '-';
    long long e = 0;
    for (; p < s.size() && s[p] >= '0' && s[p] <= '9'; ++p)
      if (e < kFar) e = e * 10 + (s[p] - '0');
    k += negexp ? -e : e;
  }
  return k;
}

}  // namespace

std::optional<float> decimal_to_float(std::string_view s) {
  const char* first = s.data();
  const char* last = s.data() + s.size();
  float f = 0.0f;
  const auto [ptr, ec] = std::from_chars(first, last, f, std::chars_format::general);
  if (ptr != last) return std::nullopt;
  if (ec == std::errc()) return f;
  if (ec != std::errc::result_out_of_range) return std::nullopt;
  // Out of the float range: the double reading tells an overflow (an
  // infinity or a value beyond the float range) from an underflow.
  const std::optional<double> d = decimal_to_double(s);
  if (!d || !(std::fabs(*d) <= std::numeric_limits<float>::max())) return std::nullopt;
  return static_cast<float>(*d);
}

std::optional<double> decimal_to_double(std::string_view s) {
  const char* first = s.data();
  const char* last = s.data() + s.size();
  double d = 0.0;
  const auto [ptr, ec] = std::from_chars(first, last, d, std::chars_format::general);
  if (ptr != last) return std::nullopt;
  if (ec == std::errc()) return d;
  if (ec != std::errc::result_out_of_range) return std::nullopt;
  const bool negative = !s.empty() && s[0] == '-';
  const double zero = negative ? -0.0 : 0.0;
  return decimal_exponent(s) > 0 ? std::copysign(std::numeric_limits<double>::infinity(), zero) : zero;
}

}  // namespace vespra
