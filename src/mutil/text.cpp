#include "mutil/text.h"

#include <charconv>
#include <cmath>
#include <limits>
#include <system_error>

namespace vespra {

std::string trim_trailing_blanks(std::string_view s) {
  const auto end = s.find_last_not_of(' ');
  return end == std::string_view::npos ? std::string() : std::string(s.substr(0, end + 1));
}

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
  const auto epos = s.find_first_of("eE");
  if (epos != std::string_view::npos && epos + 1 < s.size() && s[epos + 1] == '-') return negative ? -0.0 : 0.0;
  return negative ? -std::numeric_limits<double>::infinity() : std::numeric_limits<double>::infinity();
}

}  // namespace vespra
