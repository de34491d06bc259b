// SPDX-License-Identifier: MIT
#include "spectrum/kernel.h"

#include <array>
#include <stdexcept>

#include "spectrum/simd.h"
#include "spectrum/tablebuild.h"
#include "spectrum/vecmath.h"

namespace vespra {

namespace {

// The tile: C sets times kPanelRows rows, in vectors of V. Accumulators and
// the point's table values must fit the register file: 12 + 2 of the 16 AVX2
// registers for 8-wide vectors and six sets; 12 + 4 for 4-wide and three;
// 24 + 1 of the 32 AVX-512 registers for 16-wide vectors (a whole row of
// the panel each) and 24 sets, which leaves room for the products.
template <class V, int C>
inline __attribute__((always_inline)) void tile(const float* __restrict t, const float* __restrict x,
                                                std::size_t npts, float* __restrict acc) {
  constexpr int W = sizeof(V) / sizeof(float);
  constexpr int NR = static_cast<int>(kPanelRows) / W;
  V a[C][NR];
#pragma GCC unroll 32
  for (int c = 0; c < C; ++c)
#pragma GCC unroll 32
    for (int r = 0; r < NR; ++r) simd::load(a[c][r], acc + c * kPanelRows + r * W);
  for (std::size_t j = 0; j < npts; ++j) {
    V tv[NR];
#pragma GCC unroll 32
    for (int r = 0; r < NR; ++r) simd::load(tv[r], t + j * kPanelRows + r * W);
#pragma GCC unroll 32
    for (int c = 0; c < C; ++c) {
      const float xs = x[j * C + c];
#pragma GCC unroll 32
      for (int r = 0; r < NR; ++r) a[c][r] = a[c][r] + tv[r] * xs;
    }
  }
#pragma GCC unroll 32
  for (int c = 0; c < C; ++c)
#pragma GCC unroll 32
    for (int r = 0; r < NR; ++r) simd::store(acc + c * kPanelRows + r * W, a[c][r]);
}

constexpr std::size_t kPortableCols = 3;
constexpr std::size_t kAvx2Cols = 6;
constexpr std::size_t kAvx512Cols = 24;

// The members of one path, every body inlined into functions built for its
// instruction set `TARGET`: the tile of vectors V and C sets, the sines and
// cosines W lanes at a time, the table builder on them.
#define VESPRA_PATH(prefix, TARGET, V, C, W)                                                                      \
  TARGET void prefix##_run(const float* t, const float* x, std::size_t npts, float* acc) {                        \
    tile<V, C>(t, x, npts, acc);                                                                                   \
  }                                                                                                                \
  TARGET void prefix##_cossin(const float* a, std::size_t n, float* c, float* s) {                                \
    vecmath::cossin_lanes<W>(a, n, c, s);                                                                          \
  }                                                                                                                \
  TARGET void prefix##_phase_sums(const float* tt, std::size_t n, const float* w, float* c2, float* s2, float* tc, \
                                  float* ts) {                                                                     \
    tablebuild::phase_sums<W>(tt, n, w, c2, s2, tc, ts);                                                           \
  }                                                                                                                \
  TARGET void prefix##_table_block(const float* tt, std::size_t len, const float* w, const float* p,              \
                                   const float* keep, float* out, PanelSums* sums) {                               \
    tablebuild::table_block<W>(tt, len, w, p, keep, out, sums);                                                    \
  }                                                                                                                \
  TARGET void prefix##_moduli(const CellSums* cells, std::size_t nvalid, const float* a, const float* xsum,        \
                              float rootn, std::size_t nb, std::span<const StridedView> gxx, std::size_t at) {     \
    tablebuild::moduli(cells, nvalid, a, xsum, rootn, nb, gxx, at);                                                \
  }                                                                                                                \
  constexpr KernelPath prefix##_path(const char* name, std::size_t cols) {                                         \
    return KernelPath{name,          cols,           prefix##_run,   prefix##_cossin, prefix##_phase_sums,         \
                      prefix##_table_block, prefix##_moduli};                                                      \
  }

#define VESPRA_BASELINE
VESPRA_PATH(portable, VESPRA_BASELINE, simd::v4sf, kPortableCols, 4)
#if VESPRA_X86
// The AVX-512 path evaluates its sines and cosines on 8 lanes of double.
VESPRA_PATH(avx2, __attribute__((target("avx2"))), simd::v8sf, kAvx2Cols, 4)
VESPRA_PATH(avx512, __attribute__((target("avx512f"))), simd::v16sf, kAvx512Cols, 8)
#endif
#undef VESPRA_BASELINE
#undef VESPRA_PATH

struct Paths {
  std::array<KernelPath, 3> all;
  std::size_t count;
};

// The paths in order of speed; a machine runs a prefix of them.
const Paths& paths() {
  static const Paths p = [] {
    Paths q{{portable_path("portable", kPortableCols)}, 1};
#if VESPRA_X86
    if (simd::has_avx2()) q.all[q.count++] = avx2_path("avx2", kAvx2Cols);
    if (simd::has_avx2() && simd::has_avx512()) q.all[q.count++] = avx512_path("avx512", kAvx512Cols);
#endif
    return q;
  }();
  return p;
}

}  // namespace

namespace simd {

#if VESPRA_X86
bool has_avx2() {
  __builtin_cpu_init();
  return __builtin_cpu_supports("avx2");
}

bool has_avx512() {
  __builtin_cpu_init();
  return __builtin_cpu_supports("avx512f");
}
#else
bool has_avx2() { return false; }
bool has_avx512() { return false; }
#endif

}  // namespace simd

std::span<const KernelPath> kernel_paths() { return {paths().all.data(), paths().count}; }

const KernelPath& best_kernel() { return kernel_paths().back(); }

const KernelPath& kernel_named(const std::string& name) {
  if (name.empty()) return best_kernel();
  for (const KernelPath& p : kernel_paths())
    if (name == p.name) return p;
  throw std::invalid_argument("no kernel path \"" + name + "\" on this machine");
}

}  // namespace vespra
