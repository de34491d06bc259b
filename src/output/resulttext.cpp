// SPDX-License-Identifier: MIT
#include "output/resulttext.h"

#include <charconv>
#include <system_error>

namespace vespra {

namespace {

// Splits and trims lines without copying, with space and tab as the only separators, so a carriage
// return stays part of a word. The views returned point into the caller's text, which must outlive
// them; column_list_entry copies its label instead.
bool blank(char c) { return c == ' ' || c == '\t'; }

}  // namespace

std::string_view trim_blanks_left(std::string_view s) {
  while (!s.empty() && blank(s.front())) s.remove_prefix(1);
  return s;
}

std::string_view trim_blanks(std::string_view s) {
  s = trim_blanks_left(s);
  while (!s.empty() && blank(s.back())) s.remove_suffix(1);
  return s;
}

std::vector<std::string_view> blank_separated(std::string_view s) {
  std::vector<std::string_view> out;
  // Trimming before each word makes a run of blanks one separator, so no empty word is stored.
  for (s = trim_blanks_left(s); !s.empty(); s = trim_blanks_left(s)) {
    std::size_t n = 0;
    while (n < s.size() && !blank(s[n])) ++n;
    out.push_back(s.substr(0, n));
    s.remove_prefix(n);
  }
  return out;
}

std::optional<std::pair<int, std::string>> column_list_entry(std::string_view s) {
  if (s.empty() || s.front() != '#') return std::nullopt;
  s = trim_blanks_left(s.substr(1));
  int k = 0;
  const auto [end, ec] = std::from_chars(s.data(), s.data() + s.size(), k);
  if (ec != std::errc() || end == s.data()) return std::nullopt;
  s.remove_prefix(static_cast<std::size_t>(end - s.data()));
  if (s.substr(0, 2) != ": ") return std::nullopt;
  s.remove_prefix(2);
  // The first " = " ends the label: "#  6: CorrFac = Gxx / Gxx_corr" gives 6 and "CorrFac".
  const auto eq = s.find(" = ");
  if (eq == std::string_view::npos) return std::nullopt;
  return std::pair<int, std::string>(k, std::string(s.substr(0, eq)));
}

}  // namespace vespra
