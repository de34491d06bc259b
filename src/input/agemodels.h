// SPDX-License-Identifier: MIT
// The file of an age ensemble: one row per sample, in the data file's
// order, one column per age model. Lines starting with '#' and blank lines
// are skipped; cells are separated by blanks, tabs or commas.
#pragma once

#include <istream>
#include <string>
#include <vector>

namespace vespra {

// models[k][i]: the age of row i in column k. Stops (RunStop) naming the
// file and line of a cell that is not a number or a row with another count
// of columns than the first.
std::vector<std::vector<double>> read_age_models(std::istream& in, const std::string& name);

// The same from the file `name`; a file that cannot be opened stops the run.
std::vector<std::vector<double>> read_age_models(const std::string& name);

}  // namespace vespra
