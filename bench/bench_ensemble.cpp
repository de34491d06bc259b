// Cost of the Monte-Carlo ensemble per surrogate (AR(1) series, surrogate
// spectrum on the stored tables, scaling and summing), with and without
// keeping every surrogate spectrum, against the same work done one surrogate
// at a time through the single-series spectrum; and the storage a
// 10 000-surrogate run holds compared with the estimate the program prints.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "driver/ensemble.h"
#include "driver/memory.h"
#include "rednoise/random.h"
#include "spectrum/freqgrid.h"
#include "spectrum/segspec.h"

namespace {

using namespace vespra;

constexpr std::int32_t kN = 1000, kN50 = 3, kIwin = 2;  // N of the storage figures
constexpr std::int32_t kSizes[] = {1000, 3000};          // N of the timings
constexpr float kOfac = 4.0f, kHifac = 1.0f;
constexpr std::int32_t kBatch = 50;         // surrogates per timed ensemble
constexpr std::int32_t kProjected = 10000;  // surrogates of the projected run

// One run's state up to the ensemble: series, data spectrum and tables.
struct Prepared {
  std::ostringstream sink;
  RunContext ctx;
  SpecTables tables;
  Spectra s;
  std::size_t nout = 0;
  std::int32_t npseg = 0;
  float avgdt = 0.0f, varx = 0.0f;

  explicit Prepared(bool mctest, std::int32_t nsim, std::int32_t n = kN) {
    ctx.diag.console = ctx.diag.log = ctx.diag.err = &sink;
    ctx.seedsource = [] { return 271828; };
    ctx.clockms = [] { return 0; };
    ctx.cfg.ofac = kOfac;
    ctx.cfg.hifac = kHifac;
    ctx.cfg.n50 = kN50;
    ctx.cfg.iwin = kIwin;
    ctx.cfg.mctest = mctest;
    ctx.cfg.nsim = nsim;
    std::mt19937 gen(20240611u);
    std::uniform_real_distribution<double> u(0.3, 1.7);
    std::normal_distribution<double> g(0.0, 1.0);
    double acc = 0.0, v = 0.0;
    for (std::int32_t j = 0; j < n; ++j) {
      ctx.series.t.push_back(static_cast<float>(acc));
      acc += u(gen);
      v = 0.8 * v + g(gen);
      ctx.series.x.push_back(static_cast<float>(v));
    }
    const auto& t = ctx.series.t;
    const FreqGrid fg = freqgrid(n, t.front(), t.back(), kN50, kOfac, kHifac);
    nout = static_cast<std::size_t>(fg.nfreq);
    npseg = fg.npseg;
    for (auto* a : {&s.freq, &s.gxx, &s.gxxc, &s.grrsum, &s.grravg, &s.gredth, &s.corr}) a->assign(nout, 0.0f);
    segspec(ctx.diag, tables, true, t, ctx.series.x, kOfac, kHifac, kN50, kIwin, s.freq,
            StridedView{s.gxx.data(), nout, 1});
    double dt = 0.0;
    for (std::size_t i = 0; i + 1 < t.size(); ++i) dt += static_cast<double>(t[i + 1] - t[i]);
    avgdt = static_cast<float>(dt / (n - 1));
    varx = spectral_variance(s.freq[1], StridedView{s.gxx.data(), nout, 1});
  }

  std::size_t tablebytes() const {
    return sizeof(float) * (tables.tcos.size() + tables.tsin.size() + tables.wtau.size() + tables.ww.size() +
                            tables.twk.size() + tables.xwk.size() + tables.ftrx.size() + tables.ftix.size()) +
           sizeof(AxisSums) * tables.sums.size();
  }
};

void BM_Ensemble(benchmark::State& state, bool mctest, std::int32_t n) {
  Prepared p(mctest, kBatch, n);
  std::vector<float> red(static_cast<std::size_t>(n));
  std::vector<float> grr((mctest ? static_cast<std::size_t>(kBatch) : 1) * p.nout);
  for (auto _ : state) {
    RandomState rng;
    const EnsembleResult r = ensemble(p.ctx, p.tables, rng, 5.0f, p.avgdt, p.varx, red, grr, p.s);
    benchmark::DoNotOptimize(r);
    benchmark::DoNotOptimize(p.s.gxxc.data());
    p.sink.str("");
  }
  state.SetItemsProcessed(state.iterations() * kBatch);
}

// The surrogate loop of the ensemble done one surrogate at a time, each
// spectrum through segspec on the stored tables (work row, no levels).
void BM_OneByOne(benchmark::State& state, std::int32_t n) {
  Prepared p(false, kBatch, n);
  std::vector<float> red(static_cast<std::size_t>(n)), grr(p.nout);
  const StridedView row{grr.data(), p.nout, 1};
  const auto& t = p.ctx.series.t;
  for (auto _ : state) {
    RandomState rng;
    std::int32_t idum = -271828;
    std::fill(p.s.grrsum.begin(), p.s.grrsum.end(), 0.0f);
    for (std::int32_t isim = 1; isim <= kBatch; ++isim) {
      ar1series(t, 5.0f, idum, rng, red);
      segspec(p.ctx.diag, p.tables, false, t, red, kOfac, kHifac, kN50, kIwin, p.s.freq, row);
      const float sc = p.varx / spectral_variance(p.s.freq[1], row);
      for (std::size_t k = 0; k < p.nout; ++k) p.s.grrsum[k] = p.s.grrsum[k] + sc * row[k];
    }
    benchmark::DoNotOptimize(p.s.grrsum.data());
  }
  state.SetItemsProcessed(state.iterations() * kBatch);
}

// Keeps the mean real time per iteration (seconds) of every benchmark, the
// fastest of its repetitions (--benchmark_repetitions) when there are several:
// on a shared machine the fastest is the least disturbed.
class Recorder : public benchmark::ConsoleReporter {
 public:
  std::map<std::string, double> seconds;
  void ReportRuns(const std::vector<Run>& runs) override {
    for (const Run& r : runs)
      if (r.run_type == Run::RT_Iteration && r.iterations > 0) {
        const double t = r.real_accumulated_time / static_cast<double>(r.iterations);
        const auto it = seconds.find(r.run_name.function_name);
        if (it == seconds.end() || t < it->second) seconds[r.run_name.function_name] = t;
      }
    ConsoleReporter::ReportRuns(runs);
  }
};

}  // namespace

int main(int argc, char** argv) {
  for (std::int32_t n : kSizes) {
    const std::string sz = "/N" + std::to_string(n);
    benchmark::RegisterBenchmark(("ensemble/mctest" + sz).c_str(), BM_Ensemble, true, n)
        ->Unit(benchmark::kMillisecond);
    benchmark::RegisterBenchmark(("ensemble/work-row" + sz).c_str(), BM_Ensemble, false, n)
        ->Unit(benchmark::kMillisecond);
    benchmark::RegisterBenchmark(("onebyone/work-row" + sz).c_str(), BM_OneByOne, n)->Unit(benchmark::kMillisecond);
  }
  benchmark::Initialize(&argc, argv);
  Recorder rec;
  benchmark::RunSpecifiedBenchmarks(&rec);
  benchmark::Shutdown();

  const auto get = [&](const std::string& name) {
    const auto it = rec.seconds.find(name);
    return it == rec.seconds.end() ? 0.0 : it->second / kBatch;
  };
  std::printf("\nofac %.0f, n50 %d, iwin %d; %d surrogates per timed ensemble, spectra in batches of %zu\n", kOfac,
              kN50, kIwin, kBatch, kSpecBatch);
  for (std::int32_t n : kSizes) {
    const std::string sz = "/N" + std::to_string(n);
    const double one = get("onebyone/work-row" + sz);
    std::printf("N %d, per surrogate:\n", n);
    if (one > 0)
      std::printf("  one at a time (work-row) %9.3f ms   %d surrogates %8.1f s\n", 1e3 * one, kProjected,
                  one * kProjected);
    for (const char* path : {"work-row", "mctest"}) {
      const double per = get(std::string("ensemble/") + path + sz);
      if (per <= 0) continue;
      std::printf("  batched (%-8s)       %9.3f ms   %d surrogates %8.1f s", path, 1e3 * per, kProjected,
                  per * kProjected);
      if (one > 0) std::printf("   %.2f x faster", one / per);
      std::printf("\n");
    }
  }

  std::printf("\nStorage, N %d:\n", kN);
  const Prepared p(false, kProjected);
  std::printf("npseg %d, Nout %zu\n", p.npseg, p.nout);
  for (bool mctest : {true, false}) {
    const double grrbytes = 4.0 * static_cast<double>(p.nout) * (mctest ? kProjected : 1);
    // Everything else the run holds: series, surrogate, per-frequency and
    // (with mctest) level arrays.
    const double otherbytes = 4.0 * (3.0 * kN + (7.0 + (mctest ? 4.0 : 0.0)) * static_cast<double>(p.nout));
    // The batch: per series a segment and its components, and all but the
    // first of the surrogate series and (without mctest) work rows.
    const double nb = static_cast<double>(kSpecBatch);
    const double batchbytes = 4.0 * (nb * (p.npseg + 2.0 * p.tables.ftrx.size()) +
                                     (nb - 1) * (kN + (mctest ? 0.0 : static_cast<double>(p.nout))));
    const double tables = static_cast<double>(p.tablebytes());
    const double held = tables + grrbytes + otherbytes + batchbytes;
    const RamEstimate est = ram_estimate(kN, static_cast<std::int64_t>(p.nout), p.npseg, kN50, kProjected, mctest);
    const double printed = static_cast<double>(est.size) * (est.unit == "MB" ? 1048576.0 : 1024.0);
    // The estimate before its truncation to whole kB or MB.
    const double nout = static_cast<double>(p.nout), np = p.npseg;
    const double exact = 4.0 * (3.0 * kN + 11.0 * nout + 4.0 * np + 2.0 * nout * kN50 + 2.0 * nout * np * kN50 +
                                (mctest ? nout * (kProjected + 4.0) : nout));
    std::printf("%s:\n", mctest ? "mctest true" : "mctest false");
    std::printf("  tables                  %10.0f bytes\n", tables);
    std::printf("  grr (nsim = %d)      %10.0f bytes\n", kProjected, grrbytes);
    std::printf("  batch work              %10.0f bytes\n", batchbytes);
    std::printf("  all arrays              %10.0f bytes\n", held);
    std::printf("  printed estimate        %10.0f bytes (%d %s)\n", printed, est.size, est.unit.c_str());
    std::printf("  estimate untruncated    %10.0f bytes\n", exact);
    std::printf("  held / printed estimate %10.3f\n", held / printed);
    std::printf("  held / untruncated      %10.3f\n", held / exact);
    std::printf("  (tables + grr) / printed%10.3f\n", (tables + grrbytes) / printed);
  }
  return 0;
}
