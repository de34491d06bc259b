// SPDX-License-Identifier: MIT
// Arithmetic that saturates instead of overflowing, and the check of a
// routine's own preconditions, shared by the libraries.
#pragma once

#include <limits>
#include <stdexcept>

namespace vespra {

// a + b and a * b of non-negative operands, or the largest T when the exact
// result does not fit (a size that must then be refused).
template <class T>
constexpr T saturating_add(T a, T b) {
  T r{};
  if (__builtin_add_overflow(a, b, &r)) return std::numeric_limits<T>::max();
  return r;
}

template <class T>
constexpr T saturating_mul(T a, T b) {
  T r{};
  if (__builtin_mul_overflow(a, b, &r)) return std::numeric_limits<T>::max();
  return r;
}

// A caller broke a routine's precondition: a programming error, never a
// property of the data (std::invalid_argument naming it).
inline void require(bool ok, const char* what) {
  if (!ok) throw std::invalid_argument(what);
}

}  // namespace vespra
