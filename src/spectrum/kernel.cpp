// SPDX-License-Identifier: MIT
#include "spectrum/kernel.h"

#include <array>
#include <cstdlib>
#include <stdexcept>
#include <string_view>

#include "spectrum/simd.h"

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

void portable_kernel(const float* t, const float* x, std::size_t npts, float* acc) {
  tile<simd::v4sf, kPortableCols>(t, x, npts, acc);
}

#if VESPRA_X86
__attribute__((target("avx2"))) void avx2_kernel(const float* t, const float* x, std::size_t npts, float* acc) {
  tile<simd::v8sf, kAvx2Cols>(t, x, npts, acc);
}

__attribute__((target("avx512f"))) void avx512_kernel(const float* t, const float* x, std::size_t npts,
                                                      float* acc) {
  tile<simd::v16sf, kAvx512Cols>(t, x, npts, acc);
}
#endif

struct Paths {
  std::array<KernelPath, 3> all;
  std::size_t count;
};

// The paths in order of speed; a machine runs a prefix of them.
const Paths& paths() {
  static const Paths p = [] {
    Paths q{{KernelPath{"portable", kPortableCols, portable_kernel}}, 1};
#if VESPRA_X86
    if (simd::has_avx2()) q.all[q.count++] = KernelPath{"avx2", kAvx2Cols, avx2_kernel};
    if (simd::has_avx2() && simd::has_avx512())
      q.all[q.count++] = KernelPath{"avx512", kAvx512Cols, avx512_kernel};
#endif
    return q;
  }();
  return p;
}

}  // namespace

namespace simd {

#if VESPRA_X86
namespace {

// VESPRA_KERNEL=portable takes the paths of a processor without the vector
// extensions on this one, so that the tests can run them here too.
bool portable_forced() {
  static const bool forced = [] {
    const char* v = std::getenv("VESPRA_KERNEL");
    return v != nullptr && std::string_view(v) == "portable";
  }();
  return forced;
}

}  // namespace

bool has_avx2() {
  if (portable_forced()) return false;
  __builtin_cpu_init();
  return __builtin_cpu_supports("avx2");
}

bool has_avx512() {
  if (portable_forced()) return false;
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
