// SPDX-License-Identifier: MIT
// The speed figures of the analysis, printed with their targets as ratios
// measured in this one process on this one machine:
//   - the peak resident memory of the real program against its printed
//     estimate, one thread and all threads;
//   - the long records (N 50000 and 100000) on at most 7 threads: peak
//     memory, and their time against N^2 growth from N 5000;
//   - the largest record whose estimate fits 24 GB;
//   - the machine's single-precision peak for separate vector multiplies and
//     adds (independent chains in a loop) on the kernel's instruction set,
//     one core, and every kernel path's micro-kernel and spectrum pass
//     against it; the same loop on all threads at once, the ceiling of the
//     thread scaling;
//   - the table build, case L;
//   - the ensemble and the whole run, the reference path against the
//     plan, one thread, cases S and L; all threads against one thread.
// Cases: (S) N = 1000 uneven, ofac 4, hifac 1, n50 3, iwin 2, nsim 1000,
// mctest true; (L) the same with N = 5000; (H, X) N = 50000, 100000. The
// machine is shared: every time is the median of several runs (the
// reference runs of L, about 40 s each, and the long records once).
//
// Usage: bench_speed [repeats [kernel|quick]]   (default 5; "kernel": the
// peak and the kernels only; "quick": all but the long records)
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "ensemble/ensemble.h"
#include "driver/memory.h"
#include "driver/program.h"
#include "rednoise/random.h"
#include "spectrum/freqgrid.h"
#include "spectrum/kernel.h"
#include "spectrum/simd.h"
#include "spectrum/specplan.h"
#include "spectrum/threadpool.h"
#include "benchtime.h"

namespace fs = std::filesystem;
using namespace vespra;

namespace {

using bench::Clock;
using bench::seconds;

double median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  const std::size_t n = v.size();
  return n % 2 ? v[n / 2] : 0.5 * (v[n / 2 - 1] + v[n / 2]);
}

double mediantime(int repeats, const std::function<void()>& f) {
  std::vector<double> t;
  for (int r = 0; r < repeats; ++r) t.push_back(seconds(f));
  return median(t);
}

// --- peak --------------------------------------------------------------------

typedef float v8sf __attribute__((vector_size(32)));

// Six multiply chains and six add chains, independent: with the latencies of
// current cores that keeps every multiply and add unit busy.
// K multiply chains and K add chains, independent: enough to cover the
// latencies of current cores on every multiply and add unit, few enough to
// stay in the registers (six of each for 16 registers, ten for 32).
template <class V, int K>
inline __attribute__((always_inline)) double peakloop(long iters) {
  V m[K], a[K];
  for (int i = 0; i < K; ++i) {
    m[i] = V{} + (1.0f + 1e-3f * static_cast<float>(i));
    a[i] = V{} + static_cast<float>(i);
  }
  const V f = V{} + 0.99999994f, g = V{} + 1e-7f;
  const auto t0 = Clock::now();
  for (long it = 0; it < iters; ++it) {
#pragma GCC unroll 16
    for (int i = 0; i < K; ++i) {
      m[i] = m[i] * f;
      a[i] = a[i] + g;
    }
  }
  const double s = std::chrono::duration<double>(Clock::now() - t0).count();
  float sink = 0.0f;
  for (int i = 0; i < K; ++i) sink += m[i][0] + a[i][0];
  if (sink == 12345.0f) std::puts("");
  return static_cast<double>(iters) * 2.0 * K * (sizeof(V) / sizeof(float)) / s / 1e9;
}

#if VESPRA_X86
__attribute__((target("avx2"))) double peak_avx2(long iters) { return peakloop<v8sf, 6>(iters); }
typedef float v16sf __attribute__((vector_size(64)));
__attribute__((target("avx512f"))) double peak_avx512(long iters) { return peakloop<v16sf, 10>(iters); }
#endif

typedef float v4sf __attribute__((vector_size(16)));
double peak_portable(long iters) { return peakloop<v4sf, 6>(iters); }

// --- cases -------------------------------------------------------------------

struct Case {
  const char* name;
  int n;
};

// Uneven times (steps 0.3 .. 1.7) and red noise with a sinusoid, as a file.
std::string datafile(int n) {
  std::uint64_t s = 20240611u + static_cast<std::uint64_t>(n);
  auto uniform = [&s] {
    std::uint64_t z = (s += 0x9E3779B97F4A7C15ull);
    z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
    z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
    z ^= z >> 31;
    return (static_cast<double>(z >> 11) + 0.5) / 9007199254740992.0;
  };
  std::string text;
  double t = 0.0, v = 0.0;
  for (int i = 0; i < n; ++i) {
    t += 0.3 + 1.4 * uniform();
    const double g = std::sqrt(-2.0 * std::log(uniform())) * std::cos(6.283185307179586 * uniform());
    v = 0.8 * v + g;
    char buf[64];
    std::snprintf(buf, sizeof buf, "%.5f %.6f\n", t, v + 2.0 * std::sin(0.7 * t));
    text += buf;
  }
  return text;
}

std::string configtext(const Case& c) {
  return std::string("&cfg fnin = '") + c.name + ".dat', fnout = '" + c.name +
         ".out', nsim = 1000, ofac = 4.0, hifac = 1.0,\n n50 = 3, iwin = 2, mctest = .true. /\n";
}

// One whole run in this process, in the current directory.
void wholerun(const Case& c, bool plain, unsigned threads) {
  std::ostringstream sink;
  ProgramIo io;
  io.console = &sink;
  io.err = &sink;
  io.seedsource = [] { return 4242; };
  io.clockms = [] { return 0; };
  const std::string th = std::to_string(threads);
  io.getenv = [th](const char* name) -> const char* {
    return std::string(name) == "VESPRA_THREADS" ? th.c_str() : nullptr;
  };
  io.spectra = plain ? reference_method() : planned_method();
  if (program({std::string(c.name) + ".cfg"}, io) != 0) {
    std::fprintf(stderr, "run of case %s failed:\n%s\n", c.name, sink.str().c_str());
    std::exit(1);
  }
}

// The series and arrays up to the ensemble, built the way the analysis builds them.
struct Prepared {
  std::ostringstream sink;
  Diagnostics diag;
  Series series;
  SpecSettings settings{4.0f, 1.0f, 3, 2};
  FrequencyArrays s;
  float avgdt = 0.0f, varx = 0.0f;

  explicit Prepared(const Case& c) {
    diag.console = diag.log = diag.err = &sink;
    std::istringstream in(datafile(c.n));
    float t, x;
    while (in >> t >> x) {
      series.t.push_back(t);
      series.x.push_back(x);
    }
    const auto& tt = series.t;
    const FreqGrid g = freqgrid(c.n, tt.front(), tt.back(), 3, 4.0f, 1.0f);
    for (auto* a : {&s.freq, &s.gxx, &s.gxx_corr, &s.gred_sum, &s.gred_avg, &s.gred_th, &s.corrfac})
      a->assign(static_cast<std::size_t>(g.nfreq), 0.0f);
    avgdt = mean_spacing(tt);
  }
  StridedView gxx() { return StridedView{s.gxx.data(), s.gxx.size(), 1}; }
};

// Ensemble time on the plan (threads) or the reference path.
double ensembletime(Prepared& p, bool plain, unsigned threads, int repeats) {
  std::vector<float> red(p.series.t.size());
  SurrogateMatrix grr(p.diag.storage, 1000, p.s.freq.size());
  ThreadPool pool(threads);
  const SpectrumMethod method = plain ? reference_method() : planned_method();
  const FreqGrid grid = freqgrid(p.series.n(), p.series.t.front(), p.series.t.back(), 3, 4.0f, 1.0f);
  const std::unique_ptr<SpectrumSource> source = method.make(p.series.t, p.settings, grid, p.diag, pool);
  const std::span<const float> xs[] = {p.series.x};
  const StridedView out[] = {p.gxx()};
  source->take(xs, p.s.freq, out);
  p.varx = spectral_variance(p.s.freq[1], p.gxx());
  EnsembleHooks hooks(p.diag);
  hooks.pool = &pool;
  const Ensemble ensemble(EnsembleInputs{p.series.t, 1000, true, 271828, 5.0f, p.avgdt}, hooks);
  return mediantime(repeats, [&] { ensemble.run(*source, p.varx, red, grr, p.s); });
}

// Peak resident memory (MB) of the real program on a case, the estimate it
// printed (MB) and the run's wall time (s).
struct Memory {
  double peak = 0.0, estimate = 0.0, seconds = 0.0;
};

Memory memoryof(const Case& c, unsigned threads) {
  const std::string out = std::string(c.name) + ".console";
  std::fflush(stdout);
  const auto t0 = Clock::now();
  const pid_t pid = fork();
  if (pid == 0) {
    if (!std::freopen(out.c_str(), "w", stdout)) _exit(127);
    const std::string th = std::to_string(threads);
    setenv("VESPRA_THREADS", th.c_str(), 1);
    setenv("VESPRA_SEED", "4242", 1);
    const std::string cfg = std::string(c.name) + ".cfg";
    execl(VESPRA_EXE, VESPRA_EXE, cfg.c_str(), static_cast<char*>(nullptr));
    _exit(127);
  }
  int status = 0;
  rusage ru{};
  wait4(pid, &status, 0, &ru);
  if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) {
    std::fprintf(stderr, "the program failed on case %s\n", c.name);
    std::exit(1);
  }
  Memory m;
  m.seconds = std::chrono::duration<double>(Clock::now() - t0).count();
  m.peak = static_cast<double>(ru.ru_maxrss) / 1024.0;  // kB -> MB
  std::ifstream in(out);
  std::string line;
  while (std::getline(in, line)) {
    const auto at = line.find("Required RAM =");
    if (at == std::string::npos) continue;
    std::istringstream f(line.substr(at + 14));
    double size;
    std::string unit;
    f >> size >> unit;
    const std::string units[] = {"kB", "MB", "GB", "TB"};
    double scale = 1.0 / 1024.0;
    for (const std::string& u : units) {
      if (unit == u) m.estimate = size * scale;
      scale *= 1024.0;
    }
  }
  return m;
}

std::string cpuname() {
  std::ifstream in("/proc/cpuinfo");
  std::string line;
  while (std::getline(in, line))
    if (line.rfind("model name", 0) == 0) return line.substr(line.find(':') + 2);
  return "unknown";
}

const char* verdict(bool ok) { return ok ? "met" : "NOT met"; }

// The largest N of even spacing whose run, at the case settings on `threads`
// threads with the fastest kernel, the estimate puts within `bytes`.
std::int64_t largest_within(double bytes, unsigned threads) {
  const auto need = [threads](std::int64_t n) {
    const FreqGrid g = freqgrid(static_cast<std::int32_t>(n), 0.0f, static_cast<float>(n - 1), 3, 4.0f, 1.0f);
    RunShape s{n, g.nfreq, g.npseg, 3, 1000, true};
    s.threads = threads;
    s.cols = best_kernel().cols;
    return static_cast<double>(run_bytes(s));
  };
  std::int64_t lo = 1000, hi = 2000000000;
  while (hi - lo > 1000) {
    const std::int64_t mid = lo + (hi - lo) / 2;
    (need(mid) <= bytes ? lo : hi) = mid;
  }
  return lo;
}

}  // namespace

int main(int argc, char** argv) {
  const int repeats = argc > 1 ? std::max(1, std::atoi(argv[1])) : 5;
  const std::string mode = argc > 2 ? argv[2] : "";
  const bool kernelonly = mode == "kernel", quick = mode == "quick" || kernelonly;
  double tablebuild1 = 0.0;
  const unsigned all = usable_threads();
  // The long records run on at most 7 threads: the machine is shared.
  const unsigned some = std::min(all, 7u);
  const fs::path dir = fs::temp_directory_path() / ("vespra-bench-" + std::to_string(getpid()));
  fs::create_directories(dir);
  fs::current_path(dir);
  const Case cases[] = {{"S", 1000}, {"L", 5000}};
  const Case longcases[] = {{"H", 50000}, {"X", 100000}};
  for (const Case& c : cases) {
    std::ofstream(std::string(c.name) + ".dat") << datafile(c.n);
    std::ofstream(std::string(c.name) + ".cfg") << configtext(c);
  }
  for (const Case& c : quick ? std::span<const Case>() : std::span<const Case>(longcases)) {
    std::ofstream(std::string(c.name) + ".dat") << datafile(c.n);
    std::ofstream(std::string(c.name) + ".cfg") << configtext(c);
  }

  std::printf("machine: %s, %u hardware threads, kernel path %s; medians of %d runs (reference L: 1 run)\n",
              cpuname().c_str(), all, best_kernel().name, repeats);

  // Peak memory of the real program against its estimate, first, while this
  // process is small (a child's peak includes what it had before exec).
  for (const Case& c : kernelonly ? std::span<const Case>() : std::span<const Case>(cases)) {
    const Memory m1 = memoryof(c, 1), mn = memoryof(c, all);
    const bool ok = std::fabs(m1.peak - m1.estimate) <= 0.1 * m1.estimate + 20.0;
    std::printf("memory, case %s: estimate %.1f MB, peak %.1f MB with 1 thread and %.1f MB with %u (within 10 %% + "
                "20 MB of the estimate: %s)\n",
                c.name, m1.estimate, m1.peak, mn.peak, all, verdict(ok));
  }

  const std::int64_t nmax = largest_within(24.0 * 1024 * 1024 * 1024, all);
  std::printf("largest record within 24 GB at these settings on %u threads (by the estimate): N = %lld\n", all,
              static_cast<long long>(nmax));

  // Peak of separate multiplies and adds on one core.
  // On the instruction set of the kernel path the runs take.
  const std::string path = best_kernel().name;
  const auto peakrun = [&path](long iters) {
#if VESPRA_X86
    if (path == "avx512") return peak_avx512(iters);
    if (path == "avx2") return peak_avx2(iters);
#endif
    return peak_portable(iters);
  };
  std::vector<double> pk;
  for (int r = 0; r < repeats; ++r) pk.push_back(peakrun(200000000));
  const double peak = median(pk);
  std::printf("peak, separate vector multiplies and adds, one core: %.1f GFLOP/s\n", peak);
  // The same loop on every thread at once: what the machine gives when all
  // its cores compute (shared cores, clocks that drop under load), the
  // ceiling of any thread scaling.
  std::vector<double> allpk;
  for (int r = 0; r < repeats; ++r) {
    std::vector<double> rates(all);
    std::vector<std::thread> ts;
    for (unsigned i = 0; i < all; ++i) ts.emplace_back([&rates, &peakrun, i] { rates[i] = peakrun(200000000); });
    for (std::thread& th : ts) th.join();
    double sum = 0.0;
    for (double v : rates) sum += v;
    allpk.push_back(sum);
  }
  const double allpeak = median(allpk);
  std::printf("peak, the same on %u threads at once: %.1f GFLOP/s = %.1fx one core\n", all, allpeak, allpeak / peak);

  // The micro-kernel alone on one block of the tables (64 points, in the
  // first-level cache) against value panels of a batch of 1008, one thread.
  for (const KernelPath& kp : kernel_paths()) {
    constexpr std::size_t npts = 64, nsets = 1008;
    const std::size_t c = kp.cols, nq = nsets / c;
    std::vector<float> tab(npts * kPanelRows, 0.5f), xp(nsets * npts, 0.25f), acc(nsets * kPanelRows, 0.0f);
    const long calls = 20000;
    const double t = mediantime(repeats, [&] {
      for (long r = 0; r < calls; ++r)
        for (std::size_t q = 0; q < nq; ++q)
          kp.run(tab.data(), xp.data() + q * npts * c, npts, acc.data() + q * c * kPanelRows);
    });
    const double rate = 2.0 * kPanelRows * npts * nsets * static_cast<double>(calls) / t / 1e9;
    std::printf("micro-kernel %s, one thread: %.1f GFLOP/s = %.0f %% of peak%s\n", kp.name, rate, 100.0 * rate / peak,
                &kp == &best_kernel() ? (rate >= 0.6 * peak ? " (target 60 %: met)" : " (target 60 %: NOT met)") : "");
  }

  // Kernel rate on case L: spectra of one full batch, one thread.
  for (const KernelPath& kp : kernel_paths()) {
    Prepared p(cases[1]);
    ThreadPool one(1);
    SpectrumPlan plan(p.series.t, p.settings, one, p.diag.storage, kp);
    const std::size_t nb = plan.batch_limit();
    std::vector<std::vector<float>> xs(nb, std::vector<float>(p.series.t.size()));
    RandomState rng;
    std::int32_t idum = -99;
    for (auto& x : xs) ar1series(p.series.t, 5.0f, idum, rng, x);
    std::vector<std::span<const float>> in(xs.begin(), xs.end());
    std::vector<std::vector<float>> out(nb, std::vector<float>(plan.nfreq()));
    std::vector<StridedView> views;
    for (auto& o : out) views.push_back(StridedView{o.data(), o.size(), 1});
    const double t = mediantime(repeats, [&] { plan.spectra(in, p.s.freq, views); });
    const FreqGrid& g = plan.grid();
    const double flops = 4.0 * (g.nfreq - 1) * g.npseg * 3.0 * static_cast<double>(nb);
    const double rate = flops / t / 1e9;
    std::printf("spectra, case L, %s, one thread, batch of %zu (table build, packing and components included): "
                "%.1f GFLOP/s = %.0f %% of peak\n",
                kp.name, nb, rate, 100.0 * rate / peak);
  }

  // Table build on case L, one thread: the phases at the plan's creation,
  // and a pass of one series (a whole table build, one column panel of sums).
  {
    Prepared p(cases[1]);
    ThreadPool one(1);
    const double t1 = mediantime(repeats, [&] { SpectrumPlan plan(p.series.t, p.settings, one, p.diag.storage); });
    SpectrumPlan plan(p.series.t, p.settings, one, p.diag.storage);
    const double tp = mediantime(repeats, [&] { plan.spectrum(p.series.x, p.s.freq, p.gxx()); });
    tablebuild1 = tp;
    std::printf("tables, case L, one thread: phases at the plan's creation %.3f s, a pass of one series %.3f s\n", t1,
                tp);
  }

  if (kernelonly) return 0;

  // Ensemble: the reference path against the plan, one thread and all threads.
  for (const Case& c : cases) {
    Prepared p(c);
    const bool large = c.n > 1000;
    const double plain = ensembletime(p, true, 1, large ? 1 : std::min(repeats, 3));
    const double one = ensembletime(p, false, 1, repeats);
    const double many = ensembletime(p, false, all, repeats);
    std::printf("ensemble, case %s: reference path %.2f s, plan 1 thread %.3f s (%.1fx), %u threads %.3f s (%.1fx)\n", c.name,
                plain, one, plain / one, all, many, plain / many);
  }

  // Whole runs: the reference path against the plan on one thread, and all threads.
  for (const Case& c : cases) {
    const bool large = c.n > 1000;
    const double plain = mediantime(large ? 1 : std::min(repeats, 3), [&] { wholerun(c, true, 1); });
    const double one = mediantime(repeats, [&] { wholerun(c, false, 1); });
    const double many = mediantime(repeats, [&] { wholerun(c, false, all); });
    const double target = large ? 22.0 : 14.0;
    std::printf("whole run, case %s: reference path %.2f s, 1 thread %.3f s = %.1fx (target %.0fx: %s), %u threads %.3f s\n",
                c.name, plain, one, plain / one, target, verdict(plain / one >= target), all, many);
    if (large) {
      std::printf("table build, case L: a pass of one series is %.0f %% of a one-thread run (the run builds the tables once)\n",
                  100.0 * tablebuild1 / one);
      const double need = 0.6 * std::min(all, 16u);
      std::printf("threads, case L: %u threads %.1fx one thread (target %.1fx: %s; pure arithmetic gives %.1fx)\n",
                  all, one / many, need, verdict(one / many >= need), allpeak / peak);
    }
  }

  // Long records: peak memory and the growth of the time against N^2 from
  // L. They come last: after their gigabytes the system reclaims memory for
  // a while, which slowed the one-thread runs measured after them by up to
  // 60 %.
  if (!quick) {
    const Memory l = memoryof(cases[1], some);
    std::printf("long records, %u threads: case L (N 5000) %.2f s, %.0f MB\n", some, l.seconds, l.peak);
    const double limits[] = {1.2 * 1024.0, 2.5 * 1024.0};
    for (std::size_t i = 0; i < 2; ++i) {
      const Case& c = longcases[i];
      const Memory m = memoryof(c, some);
      const double n2 = (static_cast<double>(c.n) / cases[1].n) * (static_cast<double>(c.n) / cases[1].n);
      std::printf("long records, %u threads: case %s (N %d) %.1f s = %.2f x N^2 growth from L (target 1.1: %s), "
                  "peak %.0f MB (target %.0f MB: %s), estimate %.0f MB\n",
                  some, c.name, c.n, m.seconds, m.seconds / (n2 * l.seconds), verdict(m.seconds <= 1.1 * n2 * l.seconds),
                  m.peak, limits[i], verdict(m.peak <= limits[i]), m.estimate);
    }
  }
  fs::current_path(fs::temp_directory_path());
  fs::remove_all(dir);
  return 0;
}
