// SPDX-License-Identifier: MIT
#include "input/agemodels.h"

#include <fstream>

#include "mutil/text.h"
#include "output/diagnostics.h"
#include "output/linewriter.h"

namespace vespra {

// Parses a text table of ages into one vector per column, appending each row across the vectors as
// it is read. The first data row fixes the number of columns, and a later row is checked against
// it before its values are stored, so the vectors stay equally long. The overload taking only a
// name opens the file and passes its stream here.
std::vector<std::vector<double>> read_age_models(std::istream& in, const std::string& name) {
  std::vector<std::vector<double>> models;
  std::int32_t line = 0;
  bool first = true;
  for (std::string text; std::getline(in, text);) {
    ++line;
    // Otherwise the carriage return of a CRLF line would join the last cell.
    if (!text.empty() && text.back() == '\r') text.pop_back();
    const auto start = text.find_first_not_of(" \t");
    if (start == std::string::npos || text[start] == '#') continue;
    std::vector<double> row;
    std::size_t at = start;
    while (at < text.size()) {
      const auto end = text.find_first_of(" \t,", at);
      const std::string cell = text.substr(at, end == std::string::npos ? std::string::npos : end - at);
      // Adjacent separators give empty cells: "1.5, 2.5" yields 1.5, an empty cell, then 2.5.
      if (!cell.empty()) {
        const std::optional<double> v = decimal_to_double(cell);
        if (!v) stoplog({" Error - " + name + ", line " + std::to_string(line) + ": \"" + cell + "\" is not an age"});
        row.push_back(*v);
      }
      if (end == std::string::npos) break;
      at = end + 1;
    }
    if (first) {
      models.resize(row.size());
      first = false;
    } else if (row.size() != models.size()) {
      stoplog({" Error - " + name + ", line", line, "has", static_cast<std::int32_t>(row.size()), "ages, not",
               static_cast<std::int32_t>(models.size()), "(one per age model)"});
    }
    for (std::size_t k = 0; k < row.size(); ++k) models[k].push_back(row[k]);
  }
  // getline also ends the loop on a read error, which bad() tells from the end of the file.
  if (in.bad()) stoplog({" Error - Can't read " + name});
  return models;
}

std::vector<std::vector<double>> read_age_models(const std::string& name) {
  std::ifstream in(name);
  if (!in.is_open()) stoplog({" Error - Can't open " + name});
  return read_age_models(in, name);
}

}  // namespace vespra
