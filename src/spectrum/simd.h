// The small vector layer of the spectrum kernels: GCC vector types, unaligned
// loads and stores, and the run-time test for the AVX2 path. Arithmetic on
// these types is element-wise IEEE single precision; with contraction off a
// product and a sum stay two roundings on every instruction set.
#pragma once

#include <cstring>

namespace vespra::simd {

typedef float v4sf __attribute__((vector_size(16)));
typedef float v8sf __attribute__((vector_size(32)));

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

// Whether this processor and its operating system run AVX2 code.
bool has_avx2();

}  // namespace vespra::simd
