// SPDX-License-Identifier: MIT
// The stop a piece of code must end in.
#pragma once

#include <gtest/gtest.h>

#include <functional>

#include "output/diagnostics.h"

namespace vespra::test {

// Runs f and returns the stop of type Stop it throws; fails the test when f
// returns (another exception propagates and fails it too).
template <class Stop = RunStop>
Stop expectstop(const std::function<void()>& f) {
  try {
    f();
  } catch (const Stop& stop) {
    return stop;
  }
  ADD_FAILURE() << "no stop";
  return Stop("");
}

}  // namespace vespra::test
