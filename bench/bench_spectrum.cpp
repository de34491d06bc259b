// Cost of the segment spectrum: the table build of the data call, one
// surrogate call on the built tables, batches of surrogate spectra taken
// together on the same tables, and the same surrogate spectrum by a
// straightforward scalar evaluation that recomputes every sine and cosine.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <cstdio>
#include <map>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "output/diagnostics.h"
#include "spectrum/detrend.h"
#include "spectrum/freqgrid.h"
#include "spectrum/segspec.h"
#include "spectrum/windows.h"

namespace {

using namespace vespra;

// One benchmark setting. The name is the suffix of the registered benchmark names and of the keys
// main looks up afterwards; the remaining fields go unchanged into freqgrid and, except for the
// grid-only n, into segspec.
struct Case {
  const char* name;
  std::int32_t n;
  float ofac;
  float hifac;
  std::int32_t n50;
  std::int32_t iwin;
};

const Case kCases[] = {{"N1000", 1000, 4.0f, 1.0f, 3, 1}, {"N3000", 3000, 4.0f, 1.0f, 3, 1}};

// The three vectors have the same length n; x serves the table-building calls and y the calls that
// reuse those tables.
struct Input {
  std::vector<float> t, x, y;  // times, data, one surrogate
};

// The seed is fixed, so each call with the same n returns the same series. main, agreement and
// batchidentical rely on this: they rebuild the input and still describe the series that was
// timed.
Input makeinput(std::int32_t n) {
  std::mt19937 gen(20240611u);
  std::uniform_real_distribution<double> u(0.3, 1.7);
  std::normal_distribution<double> g(0.0, 1.0);
  Input in;
  double acc = 0.0;
  for (std::int32_t j = 0; j < n; ++j) {
    in.t.push_back(static_cast<float>(acc));
    // Steps lie between 0.3 and 1.7 with mean 1, so the times are uneven but increasing, start at
    // 0 and span about n - 1.
    acc += u(gen);
  }
  // x takes its draws from the generator before y does; swapping the two loops would change both
  // series.
  for (std::int32_t j = 0; j < n; ++j) in.x.push_back(static_cast<float>(g(gen)));
  float prev = 0.0f;
  for (std::int32_t j = 0; j < n; ++j) {
    // The 0.8 applies from point to point whatever the time gap. As prev starts at 0, the first
    // value is the bare normal draw.
    prev = 0.8f * prev + static_cast<float>(g(gen));
    in.y.push_back(prev);
  }
  return in;
}

// Collects diagnostic text in memory so that it does not mix with the benchmark table. diag points
// at this object's own s, so the object must stay in place for as long as diag is used.
struct Sink {
  std::ostringstream s;
  Diagnostics diag;
  Sink() {
    diag.console = &s;
    diag.log = &s;
    diag.err = &s;
  }
};

// The surrogate spectrum without tables: every segment detrended and
// windowed, every sine and cosine evaluated, every sum in plain sequence.
void straightforward(std::span<const float> t, std::span<const float> x, const Case& c, std::vector<float>& gxx) {
  const FreqGrid g = freqgrid(c.n, t.front(), t.back(), c.n50, c.ofac, c.hifac);
  const std::size_t np = static_cast<std::size_t>(g.npseg);
  std::fill(gxx.begin(), gxx.end(), 0.0f);
  std::vector<float> tt(np), xx(np), ww(np);
  for (std::int32_t i = 1; i <= c.n50; ++i) {
    // Segments count from 1 for segstart, while its result is used as a zero-based offset into t
    // and x.
    const std::size_t s0 = static_cast<std::size_t>(segstart(i, g.npseg));
    std::copy_n(t.begin() + s0, np, tt.begin());
    // Work on a copy: the weighting below overwrites xx, and overlapping segments need the
    // unweighted series again.
    std::copy_n(x.begin() + s0, np, xx.begin());
    detrend(tt, xx);
    winweights(tt, c.iwin, ww);
    // The sum of the weighted values gives the zero-frequency term and is needed again where the
    // sine sum vanishes.
    float xs = 0.0f;
    for (std::size_t j = 0; j < np; ++j) {
      xx[j] = ww[j] * xx[j];
      xs += xx[j];
    }
    const float rootn = std::sqrt(static_cast<float>(np));
    // Bin 0 has no phase to solve for, so it is handled outside the frequency loop, which starts
    // at k = 2, stored at index 1.
    gxx[0] += (xs / rootn) * (xs / rootn);
    // w grows by repeated float addition, giving wstep at k = 2 and about 2 * wstep at k = 3;
    // computing it as a product could round differently.
    float w = g.wstep;
    for (std::int32_t k = 2; k <= g.nfreq; ++k) {
      // Sums at twice the frequency: they fix the phase at which the sine and cosine terms become
      // orthogonal on these uneven times.
      float c2 = 0, s2 = 0, tc = 0, ts = 0;
      for (std::size_t j = 0; j < np; ++j) {
        const float a = (w + w) * tt[j];
        const float ca = std::cos(a), sa = std::sin(a);
        c2 += ca;
        s2 += sa;
        tc += tt[j] * ca;
        ts += tt[j] * sa;
      }
      // When both sums nearly cancel, their angle is mostly rounding noise. The other branch takes
      // the angle from their derivatives with respect to w, which are proportional to tc and -ts.
      const float theta = (std::fabs(s2) > 1.0e-4f || std::fabs(c2) > 1.0e-4f) ? std::atan2(s2, c2) : std::atan2(-tc, ts);
      // Half the double-frequency angle: s2 = 1 and c2 = 0 give theta = pi/2 and a shift of pi/4
      // in the arguments below.
      const float p = 0.5f * theta;
      float cc = 0, ss = 0, cx = 0, sx = 0, tcs = 0;
      for (std::size_t j = 0; j < np; ++j) {
        const float b = w * tt[j] - p;
        const float cb = std::cos(b), sb = std::sin(b);
        cc += cb * cb;
        ss += sb * sb;
        cx += cb * xx[j];
        sx += sb * xx[j];
        tcs += cb * tt[j] * sb;
      }
      // The factor is the square root of one half, so re * re + im * im is half of cx * cx / cc +
      // sx * sx / ss, the Lomb-Scargle form.
      const float re = 0.70710677f * cx / std::sqrt(cc);
      float im = 0.70710677f * sx / std::sqrt(ss);
      // With nearly no sine power the quotient above is unusable and is replaced: by 0 if the
      // time-weighted cross sum is still significant, otherwise by the scaled mean term. The
      // negated comparison also catches a NaN in ss.
      if (!(ss > 1.0e-4f)) im = std::fabs(tcs) > 1.0e-8f ? 0.0f : 0.70710677f * xs / rootn;
      gxx[static_cast<std::size_t>(k - 1)] += re * re + im * im;
      w = w + g.wstep;
    }
  }
  // Applied once after all segments have been added: it averages over the n50 segments and
  // normalizes by segment length, frequency step and oversampling.
  const float q = 2.0f / ((g.df * static_cast<float>(c.n50 * g.npseg)) * c.ofac);
  for (float& v : gxx) v = q * v;
}

// Each iteration starts from empty tables, so the time covers the build, the data spectrum
// computed in the same call, and the release.
void BM_TableBuild(benchmark::State& state, const Case c) {
  Sink sk;
  const Input in = makeinput(c.n);
  const std::int32_t nf = freqgrid(c.n, in.t.front(), in.t.back(), c.n50, c.ofac, c.hifac).nfreq;
  std::vector<float> freq(static_cast<std::size_t>(nf)), gxx(freq.size());
  for (auto _ : state) {
    SpecTables tb;
    segspec(sk.diag, tb, true, in.t, in.x, c.ofac, c.hifac, c.n50, c.iwin, freq, StridedView{gxx.data(), gxx.size(), 1});
    benchmark::DoNotOptimize(gxx.data());
    release_tables(tb);
  }
}

void BM_Surrogate(benchmark::State& state, const Case c) {
  Sink sk;
  const Input in = makeinput(c.n);
  const std::int32_t nf = freqgrid(c.n, in.t.front(), in.t.back(), c.n50, c.ofac, c.hifac).nfreq;
  std::vector<float> freq(static_cast<std::size_t>(nf)), gxx(freq.size());
  SpecTables tb;
  // Builds the tables outside the timed loop. The later calls pass false and must keep the same
  // times and settings, since the tables depend on them.
  segspec(sk.diag, tb, true, in.t, in.x, c.ofac, c.hifac, c.n50, c.iwin, freq, StridedView{gxx.data(), gxx.size(), 1});
  for (auto _ : state) {
    segspec(sk.diag, tb, false, in.t, in.y, c.ofac, c.hifac, c.n50, c.iwin, freq, StridedView{gxx.data(), gxx.size(), 1});
    benchmark::DoNotOptimize(gxx.data());
  }
}

// nb AR(1) surrogates of one case, each from its own seed.
std::vector<std::vector<float>> surrogates(std::int32_t n, std::size_t nb) {
  // The seed depends only on b, so a surrogate is the same in every batch size: the first 8 of a
  // batch of 16 are the batch of 8.
  std::vector<std::vector<float>> ys(nb);
  for (std::size_t b = 0; b < nb; ++b) {
    std::mt19937 gen(7000u + static_cast<unsigned>(b));
    std::normal_distribution<double> g(0.0, 1.0);
    float prev = 0.0f;
    for (std::int32_t j = 0; j < n; ++j) {
      prev = 0.8f * prev + static_cast<float>(g(gen));
      ys[b].push_back(prev);
    }
  }
  return ys;
}

// One call of segspec_batch for nb surrogates; time per iteration is for the
// whole batch.
void BM_Batch(benchmark::State& state, const Case c, std::size_t nb) {
  Sink sk;
  const Input in = makeinput(c.n);
  const std::int32_t nf = freqgrid(c.n, in.t.front(), in.t.back(), c.n50, c.ofac, c.hifac).nfreq;
  std::vector<float> freq(static_cast<std::size_t>(nf)), gxx(freq.size());
  SpecTables tb;
  segspec(sk.diag, tb, true, in.t, in.x, c.ofac, c.hifac, c.n50, c.iwin, freq, StridedView{gxx.data(), gxx.size(), 1});
  const std::vector<std::vector<float>> ys = surrogates(c.n, nb);
  // These spans refer to the vectors in ys, which must outlive them and must not be resized.
  std::vector<std::span<const float>> xs(ys.begin(), ys.end());
  // Column-major like the driver's surrogate matrix: row b has stride nb.
  std::vector<float> grr(nb * freq.size());
  std::vector<StridedView> rows;
  // Value k of row b lies at grr[b + k * nb]; with nb = 4, row 1 has its value 2 at index 9.
  for (std::size_t b = 0; b < nb; ++b) rows.push_back(StridedView{grr.data() + b, freq.size(), nb});
  for (auto _ : state) {
    segspec_batch(sk.diag, tb, in.t, xs, c.ofac, c.hifac, c.n50, c.iwin, freq, rows);
    benchmark::DoNotOptimize(grr.data());
  }
  // Makes the reported rate count surrogates rather than batches, so that batch sizes can be
  // compared directly.
  state.SetItemsProcessed(state.iterations() * static_cast<std::int64_t>(nb));
}

// Uses the same surrogate y as BM_Surrogate, so the ratio of the two times is the speed-up main
// prints.
void BM_Straightforward(benchmark::State& state, const Case c) {
  const Input in = makeinput(c.n);
  const std::int32_t nf = freqgrid(c.n, in.t.front(), in.t.back(), c.n50, c.ofac, c.hifac).nfreq;
  std::vector<float> gxx(static_cast<std::size_t>(nf));
  for (auto _ : state) {
    straightforward(in.t, in.y, c, gxx);
    benchmark::DoNotOptimize(gxx.data());
  }
}

// Keeps the mean real time per iteration (seconds) of every benchmark, the
// fastest of its repetitions (--benchmark_repetitions) when there are several:
// on a shared machine the fastest is the least disturbed.
class Recorder : public benchmark::ConsoleReporter {
 public:
  // Keyed by the registered name, such as "surrogate/N1000", which main composes again for its
  // lookups.
  std::map<std::string, double> seconds;
  void ReportRuns(const std::vector<Run>& runs) override {
    for (const Run& r : runs)
      if (r.run_type == Run::RT_Iteration && r.iterations > 0) {
        // The accumulated time covers all iterations of the run, hence the division. Aggregate
        // rows such as means or medians are kept out by the run type test.
        const double t = r.real_accumulated_time / static_cast<double>(r.iterations);
        const auto it = seconds.find(r.run_name.function_name);
        if (it == seconds.end() || t < it->second) seconds[r.run_name.function_name] = t;
      }
    // Passes the runs on so that the usual console table still appears.
    ConsoleReporter::ReportRuns(runs);
  }
};

// Largest relative difference between the fast and the straightforward
// surrogate spectrum, measured against at least a tenth of the mean level.
double agreement(const Case& c) {
  // The first segspec call only serves to build the tables; its spectrum in fast is overwritten by
  // that of y before the comparison.
  Sink sk;
  const Input in = makeinput(c.n);
  const std::int32_t nf = freqgrid(c.n, in.t.front(), in.t.back(), c.n50, c.ofac, c.hifac).nfreq;
  std::vector<float> freq(static_cast<std::size_t>(nf)), fast(freq.size()), slow(freq.size());
  SpecTables tb;
  segspec(sk.diag, tb, true, in.t, in.x, c.ofac, c.hifac, c.n50, c.iwin, freq, StridedView{fast.data(), fast.size(), 1});
  segspec(sk.diag, tb, false, in.t, in.y, c.ofac, c.hifac, c.n50, c.iwin, freq, StridedView{fast.data(), fast.size(), 1});
  straightforward(in.t, in.y, c, slow);
  double mean = 0.0;
  // The mean supplies a floor for the divisor: at a mean of 2, a bin of 0.01 is measured against
  // 0.2, so near-empty bins do not dominate the result.
  for (float v : slow) mean += v / static_cast<double>(slow.size());
  double worst = 0.0;
  for (std::size_t k = 0; k < slow.size(); ++k)
    worst = std::max(worst, std::fabs(fast[k] - slow[k]) / std::max<double>(slow[k], 0.1 * mean));
  return worst;
}

// Whether a batch of nb spectra is bit for bit the nb single spectra.
bool batchidentical(const Case& c, std::size_t nb) {
  Sink sk;
  const Input in = makeinput(c.n);
  const std::size_t nf =
      static_cast<std::size_t>(freqgrid(c.n, in.t.front(), in.t.back(), c.n50, c.ofac, c.hifac).nfreq);
  std::vector<float> freq(nf), one(nf), many(nb * nf);
  SpecTables tb;
  segspec(sk.diag, tb, true, in.t, in.x, c.ofac, c.hifac, c.n50, c.iwin, freq, StridedView{one.data(), nf, 1});
  const std::vector<std::vector<float>> ys = surrogates(c.n, nb);
  std::vector<std::span<const float>> xs(ys.begin(), ys.end());
  std::vector<StridedView> rows;
  // Rows are contiguous here, unlike in BM_Batch, so that each can be compared with a single
  // memcmp.
  for (std::size_t b = 0; b < nb; ++b) rows.push_back(StridedView{many.data() + b * nf, nf, 1});
  segspec_batch(sk.diag, tb, in.t, xs, c.ofac, c.hifac, c.n50, c.iwin, freq, rows);
  for (std::size_t b = 0; b < nb; ++b) {
    segspec(sk.diag, tb, false, in.t, ys[b], c.ofac, c.hifac, c.n50, c.iwin, freq, StridedView{one.data(), nf, 1});
    // Compares bytes, not values, so even a zero of the other sign counts as a difference.
    if (std::memcmp(one.data(), many.data() + b * nf, nf * sizeof(float)) != 0) return false;
  }
  return true;
}

// Batch sizes timed: powers of two and the size the ensemble uses.
std::vector<std::size_t> batchsizes() {
  std::vector<std::size_t> v = {1, 2, 4, 8, 16, 32, kSpecBatch};
  // unique removes only adjacent duplicates, so the sort has to come first. A kSpecBatch of 32
  // would leave six sizes, one of 48 seven; without this a benchmark could be registered twice.
  std::sort(v.begin(), v.end());
  v.erase(std::unique(v.begin(), v.end()), v.end());
  return v;
}

}  // namespace

// Registers every case, runs what the command line selects, then prints a summary from the
// recorded times. The recorder must have seen the runs before the summary reads it.
int main(int argc, char** argv) {
  for (const Case& c : kCases) {
    const std::string n = c.name;
    benchmark::RegisterBenchmark(("build/" + n).c_str(), BM_TableBuild, c)->Unit(benchmark::kMillisecond);
    benchmark::RegisterBenchmark(("surrogate/" + n).c_str(), BM_Surrogate, c)->Unit(benchmark::kMillisecond);
    for (std::size_t nb : batchsizes()) {
      benchmark::RegisterBenchmark(("batch" + std::to_string(nb) + "/" + n).c_str(), BM_Batch, c, nb)
          ->Unit(benchmark::kMillisecond);
    }
    benchmark::RegisterBenchmark(("straightforward/" + n).c_str(), BM_Straightforward, c)->Unit(benchmark::kMillisecond);
  }
  benchmark::Initialize(&argc, argv);
  Recorder rec;
  benchmark::RunSpecifiedBenchmarks(&rec);
  benchmark::Shutdown();

  std::printf("\n");
  for (const Case& c : kCases) {
    const std::string n = c.name;
    const auto get = [&](const std::string& what) {
      const auto it = rec.seconds.find(what + "/" + n);
      // A benchmark that did not run, for example because of a filter, yields 0, and the lines
      // that depend on it are left out.
      return it == rec.seconds.end() ? 0.0 : it->second;
    };
    const double build = get("build"), sur = get("surrogate"), naive = get("straightforward");
    const Input in = makeinput(c.n);
    const FreqGrid g = freqgrid(c.n, in.t.front(), in.t.back(), c.n50, c.ofac, c.hifac);
    // Four bytes per float: two values per point and frequency, one per frequency and one per
    // point, in every segment. With npseg 500, nfreq 1000 and n50 3 that is 12 018 000 bytes, or
    // 11.5 MB.
    const double mb = 4.0 * (2.0 * g.npseg * g.nfreq * c.n50 + g.nfreq * c.n50 + g.npseg * c.n50) / 1048576.0;
    std::printf("%s (npseg %d, nfreq %d, n50 %d, tables %.0f MB):\n", c.name, g.npseg, g.nfreq, c.n50, mb);
    if (build > 0) std::printf("  table build          %10.3f ms\n", 1e3 * build);
    if (sur > 0) std::printf("  surrogate spectrum   %10.3f ms\n", 1e3 * sur);
    if (naive > 0) std::printf("  straightforward      %10.3f ms\n", 1e3 * naive);
    if (sur > 0 && naive > 0) std::printf("  speed-up             %10.1f x\n", naive / sur);
    if (sur > 0) std::printf("  10 000 surrogates    %10.1f s (build included: %.1f s)\n", 1e4 * sur, 1e4 * sur + build);
    // Computed afresh outside any timing, so it is printed even if no benchmark of this case ran.
    std::printf("  max relative difference fast vs straightforward: %.2e\n", agreement(c));
    for (std::size_t nb : batchsizes()) {
      const double batch = get("batch" + std::to_string(nb));
      if (batch <= 0) continue;
      // The recorded time is for the whole batch: 16 ms for 8 surrogates is 2 ms each, which is
      // 2.5 times faster than a single call of 5 ms.
      const double per = batch / static_cast<double>(nb);
      std::printf("  batch of %2zu%s: %8.3f ms per surrogate, %5.2f x faster than single%s\n", nb,
                  nb == kSpecBatch ? " (used)" : "       ", 1e3 * per, sur > 0 ? sur / per : 0.0,
                  batchidentical(c, nb) ? ", bit-identical" : ", DIFFERS FROM SINGLE");
    }
    // Scales the batch time in proportion, without rounding up to whole batches.
    if (const double used = get("batch" + std::to_string(kSpecBatch)); used > 0)
      std::printf("  10 000 surrogates in batches of %zu: %.1f s\n", kSpecBatch, 1e4 * used / kSpecBatch);
  }
  return 0;
}
