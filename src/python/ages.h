// SPDX-License-Identifier: MIT
// The functions of vespra.analyse_ages in the compiled module.
#pragma once

#include <pybind11/pybind11.h>

namespace vespra::python {

void register_ages(pybind11::module_& m);

}  // namespace vespra::python
