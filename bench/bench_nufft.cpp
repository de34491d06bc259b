// SPDX-License-Identifier: MIT
// The non-uniform FFT mode against the exact path (SpectrumPlan), in one
// process on one machine: N = 100000 uneven points, ofac 4, hifac 1, n50 3,
// Hanning window, tol 1e-9.
//   - one spectrum: plan build and spectrum, exact path and the mode, on the
//     same threads; the mode also on one thread;
//   - a batch of surrogates (AR(1) series on the same times): time per
//     series, exact path and the mode, on the same threads;
//   - how far the mode's spectrum lies from the exact path's (the exact
//     path forms its phases in single precision).
//
// Usage: bench_nufft [threads [batch [n [nufft]]]]   (defaults: min(8,
// hardware), 64, 100000; "nufft": the mode alone, for records where the
// exact path takes hours)
#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <span>
#include <string>
#include <vector>

#include "nufft/lsnufft.h"
#include "spectrum/specplan.h"
#include "spectrum/threadpool.h"
#include "benchtime.h"

using namespace vespra;

namespace {

using bench::seconds;

// splitmix64, uniform in (0, 1).
struct Rng {
  std::uint64_t s;
  double uniform() {
    std::uint64_t z = (s += 0x9E3779B97F4A7C15ull);
    z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
    z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
    z ^= z >> 31;
    return (static_cast<double>(z >> 11) + 0.5) / 9007199254740992.0;
  }
  double normal() { return std::sqrt(-2.0 * std::log(uniform())) * std::cos(6.283185307179586 * uniform()); }
};

// An AR(1) series with persistence time tau on the times t.
std::vector<float> ar1(const std::vector<float>& t, double tau, std::uint64_t seed) {
  Rng r{seed};
  std::vector<float> x(t.size());
  double v = r.normal();
  x[0] = static_cast<float>(v);
  for (std::size_t j = 1; j < t.size(); ++j) {
    const double a = std::exp(-(static_cast<double>(t[j]) - static_cast<double>(t[j - 1])) / tau);
    v = a * v + std::sqrt(1.0 - a * a) * r.normal();
    x[j] = static_cast<float>(v);
  }
  return x;
}

}  // namespace

int main(int argc, char** argv) {
  const unsigned threads =
      argc > 1 ? static_cast<unsigned>(std::atoi(argv[1])) : std::min(8u, usable_threads());
  const std::size_t batch = argc > 2 ? static_cast<std::size_t>(std::atoll(argv[2])) : 64;
  const std::size_t n = argc > 3 ? static_cast<std::size_t>(std::atoll(argv[3])) : 100000;
  const bool alone = argc > 4 && std::string(argv[4]) == "nufft";
  const double tol = 1e-9;

  Rng r{12345};
  std::vector<float> t(n);
  double tt = 0.0;
  for (float& v : t) {
    v = static_cast<float>(tt);
    tt += 0.3 + 1.4 * r.uniform();
  }
  std::vector<float> x = ar1(t, 5.0, 99);
  for (std::size_t j = 0; j < n; ++j) x[j] += 0.5f * std::sin(0.37f * t[j]);
  const SpecSettings s{4.0f, 1.0f, 3, 2};
  const Storage storage;
  ThreadPool pool(threads), one(1);

  std::printf("N %zu, ofac 4, hifac 1, n50 3, Hanning, tol %g, %u threads, batch %zu\n", n, tol, threads, batch);
  std::vector<float> freq, ge, gn, gn1;

  // One spectrum.
  double ebuild = 0.0, espec = 0.0, nbuild = 0.0, nspec = 0.0, nbuild1 = 0.0, nspec1 = 0.0;
  SpectrumPlan* exact = nullptr;
  NufftSpectrumPlan* fast = nullptr;
  nbuild = seconds([&] { fast = new NufftSpectrumPlan(t, s, spectrum_nufft_options(tol), pool, storage); });
  const std::size_t nf = fast->nfreq();
  freq.resize(nf);
  ge.resize(nf);
  gn.resize(nf);
  gn1.resize(nf);
  if (!alone) {
    ebuild = seconds([&] { exact = new SpectrumPlan(t, s, pool, storage); });
    espec = seconds([&] { exact->spectrum(x, freq, StridedView{ge.data(), nf, 1}); });
  }
  nspec = seconds([&] { fast->spectrum(x, freq, StridedView{gn.data(), nf, 1}); });
  {
    NufftSpectrumPlan* f1 = nullptr;
    nbuild1 = seconds([&] { f1 = new NufftSpectrumPlan(t, s, spectrum_nufft_options(tol), one, storage); });
    nspec1 = seconds([&] { f1->spectrum(x, freq, StridedView{gn1.data(), nf, 1}); });
    delete f1;
  }
  std::printf("frequencies %zu\n", nf);
  if (exact)
    std::printf("one spectrum, exact path: build %.3f s + spectrum %.3f s = %.3f s\n", ebuild, espec, ebuild + espec);
  std::printf("one spectrum, nufft mode: build %.3f s + spectrum %.3f s = %.3f s\n", nbuild, nspec, nbuild + nspec);
  if (exact) std::printf("one spectrum, ratio exact / nufft: %.1fx\n", (ebuild + espec) / (nbuild + nspec));
  std::printf("one spectrum, nufft mode on 1 thread: build %.3f s + spectrum %.3f s = %.3f s\n", nbuild1, nspec1,
              nbuild1 + nspec1);
  bool same = std::equal(gn.begin(), gn.end(), gn1.begin());
  std::printf("nufft spectrum on %u threads and on 1 thread: %s\n", threads, same ? "same bits" : "DIFFERENT");

  // Distance from the exact path where the power exceeds 1e-6 of the peak.
  if (exact) {
    const float top = *std::max_element(ge.begin(), ge.end());
    std::vector<double> rel;
    for (std::size_t k = 0; k < nf; ++k)
      if (ge[k] > 1e-6f * top) rel.push_back(std::fabs(static_cast<double>(gn[k]) - ge[k]) / ge[k]);
    std::sort(rel.begin(), rel.end());
    std::printf("exact path against the mode (relative, %zu frequencies): median %.2g, p99 %.2g, max %.2g\n",
                rel.size(), rel[rel.size() / 2], rel[rel.size() * 99 / 100], rel.back());
  }

  // A batch of surrogates.
  std::vector<std::vector<float>> sur;
  for (std::size_t b = 0; b < batch; ++b) sur.push_back(ar1(t, 5.0, 1000 + b));
  std::vector<std::span<const float>> xs(sur.begin(), sur.end());
  std::vector<float> out(batch * nf);
  std::vector<StridedView> views;
  for (std::size_t b = 0; b < batch; ++b) views.push_back(StridedView{out.data() + b, nf, batch});
  const double esur = exact ? seconds([&] { exact->spectra(xs, freq, views); }) : 0.0;
  const double nsur = seconds([&] { fast->spectra(xs, freq, views); });
  if (exact) std::printf("surrogates, exact path: %.3f s for %zu = %.1f ms each\n", esur, batch, 1e3 * esur / batch);
  std::printf("surrogates, nufft mode: %.3f s for %zu = %.1f ms each\n", nsur, batch, 1e3 * nsur / batch);
  if (exact) std::printf("surrogates, ratio exact / nufft: %.1fx\n", esur / nsur);
  delete exact;
  delete fast;
  return same ? 0 : 1;
}
