// SPDX-License-Identifier: MIT
// Sines and cosines of many single-precision arguments at once. Each value is
// evaluated in double precision (argument reduction by three parts of pi/2,
// minimax polynomials accurate to about 2^-34) and rounded once, so it lies
// within 1 ulp of the correctly rounded one and is nearly always that one. Only IEEE
// additions and multiplications are used, so every path and instruction set
// gives the same bits.
#pragma once

#include <cstddef>

namespace vespra {

// c[j] = cos(a[j]) and s[j] = sin(a[j]) for j < n, on the fastest path.
void cossin(const float* a, std::size_t n, float* c, float* s);

// The same on the portable path or (where the machine has them) the AVX2 and
// AVX-512 paths; off x86 the other two are the portable one too.
void cossin_portable(const float* a, std::size_t n, float* c, float* s);
void cossin_avx2(const float* a, std::size_t n, float* c, float* s);
void cossin_avx512(const float* a, std::size_t n, float* c, float* s);

}  // namespace vespra
