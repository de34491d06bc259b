// SPDX-License-Identifier: MIT
// The small vector layer of the spectrum kernels: GCC vector types, unaligned
// loads and stores, and the run-time tests for the AVX2 and AVX-512 paths.
// Arithmetic on these types is element-wise IEEE single precision; with
// contraction off a product and a sum stay two roundings on every
// instruction set.
#pragma once

// The x86 paths (target attributes, processor tests) exist only where the
// compiler targets x86; elsewhere the portable path is the only one.
#if defined(__x86_64__) || defined(__i386__)
#define VESPRA_X86 1
#else
#define VESPRA_X86 0
#endif

#include <cstring>

namespace vespra::simd {

typedef float v4sf __attribute__((vector_size(16)));
typedef float v8sf __attribute__((vector_size(32)));
typedef float v16sf __attribute__((vector_size(64)));

// By reference, so that no 32-byte vector crosses a function boundary of
// code built for the baseline instruction set.
template <class V>
inline __attribute__((always_inline)) void load(V& v, const float* p) {
  std::memcpy(&v, p, sizeof v);
}

template <class V>
inline __attribute__((always_inline)) void store(float* p, const V& v) {
  std::memcpy(p, &v, sizeof v);
}

// Whether this processor and its operating system run AVX2 code, or
// AVX-512 (foundation) code; always false off x86.
bool has_avx2();
bool has_avx512();

}  // namespace vespra::simd
