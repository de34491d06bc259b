// SPDX-License-Identifier: MIT
// The stop a piece of code must end in.
#pragma once

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <type_traits>

#include "output/diagnostics.h"

namespace vespra::test {

// Runs f and returns the stop (or other exception) of type Stop it throws;
// fails the test when f returns (another exception propagates and fails it
// too).
template <class Stop = RunStop>
Stop expectstop(const std::function<void()>& f) {
  try {
    f();
  } catch (const Stop& stop) {
    return stop;
  }
  ADD_FAILURE() << "no stop";
  // An empty one, so that the caller's checks of its text fail too.
  if constexpr (std::is_constructible_v<Stop, std::string>) {
    return Stop(std::string());
  } else {
    return Stop(std::string(), {}, {});
  }
}

}  // namespace vespra::test
