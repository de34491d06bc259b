// SPDX-License-Identifier: MIT
// The pieces of a result file's text that its readers share: lines trimmed
// of blanks and tabs, split into their words, and the entries of the column
// list.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace vespra {

std::string_view trim_blanks_left(std::string_view s);
std::string_view trim_blanks(std::string_view s);
// The words of a line, separated by blanks and tabs.
std::vector<std::string_view> blank_separated(std::string_view s);
// One entry of the column list, "#  3: Gxx_corr = ...": its number and label.
std::optional<std::pair<int, std::string>> column_list_entry(std::string_view s);

}  // namespace vespra
