// SPDX-License-Identifier: MIT
// Reading a whole result file back: every header quantity and every row,
// the zero-frequency row included.
#pragma once

#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "python/resultrecord.h"

namespace vespra::python {

// A text that is not a result file; what() names the source and, where
// there is one, the line.
class ResultFormatError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// The labels of the column-title line, in column order (14; the first 10
// without the Monte-Carlo levels).
const std::vector<std::string>& result_labels();
// The same columns as the module names them (identifiers, as in R or pandas).
const std::vector<std::string>& result_names();

// Parses the text of a result file; `source` names it in messages.
ResultRecord parse_result(std::string_view text, const std::string& source);

}  // namespace vespra::python
