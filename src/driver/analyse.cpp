// SPDX-License-Identifier: MIT
#include "driver/analyse.h"

#include <algorithm>
#include <cmath>
#include <functional>
#include <memory>
#include <new>
#include <stdexcept>
#include <utility>

#include "driver/config.h"
#include "ensemble/ensemble.h"
#include "driver/memory.h"
#include "driver/statistics.h"
#include "input/checktime.h"
#include "input/datafile.h"
#include "output/linewriter.h"
#include "output/peaks.h"
#include "output/tempnames.h"
#include "rednoise/tau.h"
#include "significance/surrogates.h"
#include "spectrum/windows.h"

namespace vespra {

void check_segments(const FreqGrid& grid, std::int32_t n, std::int32_t n50, const std::string& name) {
  // A grid too fine to index (ofac = 1e30, or times so close that the mean
  // spacing underflows) stops before any array is sized from it.
  if (grid.nfreq > kMaxFreq)
    stoplog({" Error - frequency grid of " + name + " has more frequencies than can be analysed: Nout =", grid.nfreq,
             "(at most", kMaxFreq, "frequencies: check ofac, hifac and the sampling times)"});
  check_segment_length(grid.npseg, n, n50, name);
}

void progress_line(const Diagnostics& diag, std::int32_t isim) {
  if (isim != 1 && isim % 50 != 0) return;
  diag.out({"ISim =", isim});
  // A console that is a file or a pipe holds its lines back until the end
  // of the run otherwise; a long run shows how far it is as it goes.
  diag.console->flush();
}

namespace {

// The series' own grid; with a prescribed grid, its frequencies (df, the
// highest frequency and their count) replace the series' own, while the
// segments stay those of the series' points.
FreqGrid grid_of(const Series& s, const Settings& st, const FreqGrid* prescribed) {
  FreqGrid g = freqgrid(s.n(), s.t.front(), s.t.back(), st.n50, st.ofac, st.hifac);
  if (prescribed != nullptr) {
    g.df = prescribed->df;
    g.wstep = prescribed->wstep;
    g.fhigh = prescribed->fhigh;
    g.nfreq = prescribed->nfreq;
    g.lfreq = prescribed->lfreq;
  }
  return g;
}

void require_points(const Series& s) {
  if (s.x.size() != s.t.size()) throw std::invalid_argument("analyse: the times and values differ in length");
  if (s.t.size() < 2) stoplog({" Error - fewer than two data records in " + s.name + ": N =", s.n()});
}

// The arrays of one analysis, created in the run's order once the sizes are
// known and released in its fixed order; the result takes the columns.
struct RunArrays {
  RunArrays(const Storage& storage, std::size_t n, std::size_t nout, bool mctest) {
    red = create<float>(storage, n);
    for (auto* v : {&s.gxx_corr, &s.gred_sum, &s.freq, &s.gxx, &s.gred_avg, &s.gred_th, &s.corrfac})
      *v = create<float>(storage, nout);
    if (mctest)
      for (auto* v : {&ci80, &ci90, &ci95, &ci99}) *v = create<float>(storage, nout);
  }
  RunArrays(const RunArrays&) = delete;
  RunArrays& operator=(const RunArrays&) = delete;
  ~RunArrays() { release_all(); }

  // The columns go to the result; what only the analysis needed is released.
  void into(Result& r) {
    r.freq = std::move(s.freq);
    r.gxx = std::move(s.gxx);
    r.gxxc = std::move(s.gxx_corr);
    r.gredth = std::move(s.gred_th);
    r.grravg = std::move(s.gred_avg);
    r.corr = std::move(s.corrfac);
    r.ci80 = std::move(ci80);
    r.ci90 = std::move(ci90);
    r.ci95 = std::move(ci95);
    r.ci99 = std::move(ci99);
    release_all();
  }

  void release_all() {
    grr.release();
    release(red);
    for (auto* v : {&s.freq, &s.gxx, &s.gxx_corr, &s.gred_sum, &s.gred_avg, &s.gred_th, &s.corrfac}) release(*v);
    for (auto* v : {&ci80, &ci90, &ci95, &ci99}) release(*v);
  }

  std::vector<float> red;  // one surrogate series
  FrequencyArrays s;
  std::vector<float> ci80, ci90, ci95, ci99;
  SurrogateMatrix grr;  // created once tau is known
};

// A correction factor of 0 (every surrogate without power at a frequency,
// seen at frequency 0 with few surrogates) leaves no corrected value there;
// the ensemble gives Gxx_corr 0 and the log says where.
void note_zero_factors(Diagnostics& diag, const FrequencyArrays& s) {
  std::int32_t count = 0;
  float first = 0.0f;
  for (std::size_t k = 0; k < s.corrfac.size(); ++k)
    if (s.corrfac[k] == 0.0f && count++ == 0) first = s.freq[k];
  if (count == 0) return;
  diag.note({WarningKind::zero_correction, 0, {static_cast<double>(count), static_cast<double>(first)}});
}

// Threads the system would not start make the analysis slower, never different.
void note_fewer_threads(const Diagnostics& diag, unsigned got, unsigned asked) {
  const std::string line = freeline({"vespra: only", static_cast<std::int32_t>(got), "of",
                                     static_cast<std::int32_t>(asked), "threads could be started; the run goes on in one thread"});
  writefmt(*diag.err, "(A)", {line.substr(1)});
}

float persistence_time(Diagnostics& diag, const Series& series, const Settings& st, float avgdt,
                       const TaskRunner& tasks) {
  if (!(st.rhopre < 0.0f)) return -avgdt / std::log(st.rhopre);
  float tau = gettau(diag, series.t, series.x, st.n50, tasks);
  if (diag.errflag == 1) stoplog({" Error in GETTAU"});
  if (tau < 0.0f) {
    diag.note({WarningKind::negative_tau, 0, {static_cast<double>(tau)}});
    tau = 0.0f;
  }
  return tau;
}

// The memory the run will take, refused beyond the physical memory before
// any array is created; the figure is the one a failed creation repeats,
// unless the caller has set the one it printed.
void check_memory(Storage& storage, const Series& series, const FreqGrid& grid, const Settings& st,
                  const Services& sv) {
  RunShape shape{series.n(), grid.nfreq, grid.npseg, st.n50, st.nsim, st.mctest};
  shape.threads = sv.spectra.threads(std::max(sv.threads, 1u));
  shape.cols = sv.spectra.columns();
  shape.batch = sv.spectra.batch;
  if (storage.ramsize == 0) storage_estimate(storage, shape);
  refuse_beyond_memory(storage, shape);
}

// The least-squares sinusoid a cos(2 pi f t) + b sin(2 pi f t) of x (with a
// constant beside it, which is not kept), in double precision on the times t.
std::vector<float> fitted_sinusoid(std::span<const float> t, std::span<const float> x, double f) {
  double m[3][4] = {};
  const double w = 2.0 * M_PI * f;
  for (std::size_t i = 0; i < t.size(); ++i) {
    const double basis[3] = {std::cos(w * t[i]), std::sin(w * t[i]), 1.0};
    for (int r = 0; r < 3; ++r) {
      for (int c = 0; c < 3; ++c) m[r][c] += basis[r] * basis[c];
      m[r][3] += basis[r] * static_cast<double>(x[i]);
    }
  }
  // Gaussian elimination with partial pivoting; a singular system (a
  // frequency the times cannot tell from 0) leaves no sinusoid.
  for (int c = 0; c < 3; ++c) {
    int p = c;
    for (int r = c + 1; r < 3; ++r)
      if (std::fabs(m[r][c]) > std::fabs(m[p][c])) p = r;
    if (!(std::fabs(m[p][c]) > 1e-12 * static_cast<double>(t.size()))) return std::vector<float>(t.size(), 0.0f);
    std::swap(m[c], m[p]);
    for (int r = 0; r < 3; ++r) {
      if (r == c) continue;
      const double q = m[r][c] / m[c][c];
      for (int k = c; k < 4; ++k) m[r][k] -= q * m[c][k];
    }
  }
  const double a = m[0][3] / m[0][0], b = m[1][3] / m[1][1];
  std::vector<float> y(t.size());
  for (std::size_t i = 0; i < t.size(); ++i) y[i] = static_cast<float>(a * std::cos(w * t[i]) + b * std::sin(w * t[i]));
  return y;
}

// For each peak above the 95 % chi-square level, the strongest peak (by
// Gxx_corr) whose fitted sinusoid alone reaches half of the data's Gxx at
// it; each sinusoid's spectrum is taken through the analysis' own source.
// Only the kLeakageSources strongest peaks are tried as sources: each costs
// a spectrum of the data's size, and a noise spectrum of a long record has
// thousands of weak peaks whose leakage matters to none.
constexpr std::size_t kLeakageSources = 20;
std::vector<std::pair<std::size_t, std::size_t>> leakage_check(SpectrumSource& source, const Series& series,
                                                               const FrequencyArrays& s, float fac95,
                                                               std::span<const std::uint8_t> excluded) {
  const std::size_t nout = s.freq.size();
  std::vector<double> g(nout), level(nout);
  for (std::size_t j = 0; j < nout; ++j) {
    g[j] = s.gxx_corr[j];
    level[j] = static_cast<double>(fac95 * s.gred_th[j]);
  }
  std::vector<std::size_t> rows;
  for (const PeakRun& run : find_peaks(g, level, excluded)) rows.push_back(run.peak);
  std::vector<std::pair<std::size_t, std::size_t>> out;
  if (rows.size() < 2) return out;
  // Strongest first, equal powers in row order (rows are distinct, so this
  // order is total and no sort needs a buffer of its own).
  std::sort(rows.begin(), rows.end(), [&g](std::size_t u, std::size_t v) { return g[u] > g[v] || (g[u] == g[v] && u < v); });
  std::vector<std::size_t> leakof(nout, nout);
  std::vector<float> freq(nout), spec(nout);
  for (std::size_t k = 0; k + 1 < rows.size() && k < kLeakageSources; ++k) {
    const std::size_t strong = rows[k];
    const std::vector<float> y = fitted_sinusoid(series.t, series.x, s.freq[strong]);
    const std::span<const float> xs[] = {y};
    const StridedView views[] = {{spec.data(), nout, 1}};
    source.take(xs, freq, views);
    for (std::size_t m = k + 1; m < rows.size(); ++m) {
      const std::size_t weak = rows[m];
      if (leakof[weak] == nout && g[weak] < g[strong] && spec[weak] >= 0.5f * s.gxx[weak]) leakof[weak] = strong;
    }
  }
  for (std::size_t j = 0; j < nout; ++j)
    if (leakof[j] != nout) out.emplace_back(j, leakof[j]);
  return out;
}

Result analyse_series(Series series, const Settings& st, Services& sv, const FreqGrid* prescribed) {
  Diagnostics& diag = sv.diag;
  check_settings(st);
  require_nufft(st.tol);
  require_points(series);
  check_segments(grid_of(series, st, prescribed), series.n(), st.n50, series.name);
  check_memory(diag.storage, series, grid_of(series, st, prescribed), st, sv);
  sv.checkpoint();

  // The series, made strictly increasing.
  const std::string dataname = series.name;
  Result r;
  const std::int32_t n0 = series.n();
  if (average_duplicates(diag, series)) {
    r.merged = n0 - series.n();
    if (sv.averaged) sv.averaged(series, r.merged);
    require_points(series);
    check_segments(grid_of(series, st, prescribed), series.n(), st.n50, series.name);
  }
  const FreqGrid grid = grid_of(series, st, prescribed);
  // Every later step reads freq(2); a grid of one frequency cannot be analysed.
  if (grid.nfreq < 2)
    stoplog({" Error - frequency grid of " + series.name + " has fewer than two frequencies: Nout =", grid.nfreq});

  // The critical level depends on the segments alone: if its search cannot
  // succeed, the analysis stops before any work rather than after all of it.
  const TaskRunner none;
  form_statistics(StatisticStage::segments, StatisticInputs{st, grid.npseg, diag, none, {}, {}, {}, {}, {}, {}, {}},
                  r);
  check_values(series, dataname);
  sv.checkpoint();

  const std::size_t nout = static_cast<std::size_t>(grid.nfreq);
  RunArrays a(diag.storage, series.t.size(), nout, st.mctest);
  FrequencyArrays& s = a.s;
  r.avgdt = mean_spacing(series.t);

  ThreadPool* pool = sv.pool;
  if (pool == nullptr) {
    // Threads inherit the signal mask: only the calling thread runs the
    // termination handler, which blocks the signals while it creates, lists
    // or renames a temporary.
    const TerminationBlock block;
    const unsigned threads = st.tol > 0.0f ? std::max(sv.threads, 1u) : sv.spectra.threads(sv.threads);
    pool = (sv.madepool = std::make_unique<ThreadPool>(threads)).get();
    if (pool->started() != 0) note_fewer_threads(diag, pool->started(), pool->requested());
  }
  pool->set_interrupt([&sv] { sv.checkpoint(); });
  struct Uninterrupt {
    ThreadPool* p;
    ~Uninterrupt() { p->set_interrupt({}); }
  } uninterrupt{pool};
  // tol > 0 asks for the non-uniform FFT mode, which replaces the method
  // (and builds none of its tables).
  const SpecSettings specsettings{st.ofac, st.hifac, st.n50, st.iwin};
  const std::unique_ptr<SpectrumSource> source =
      st.tol > 0.0f ? make_nufft_source(series.t, specsettings, grid, st.tol, diag, *pool)
                    : sv.spectra.make(series.t, specsettings, grid, diag, *pool);
  // The persistence time needs the series alone, so it comes first and the
  // data spectrum is taken in the ensemble's first pass, beside the first
  // surrogates: the table blocks are built once for both. Its variance is
  // checked there, before any surrogate is scaled to it.
  const TaskRunner ontasks = tasks_on(*pool);
  r.tau = persistence_time(diag, series, st, r.avgdt, ontasks);
  sv.checkpoint();

  a.grr = SurrogateMatrix(diag.storage, st.mctest ? static_cast<std::size_t>(st.nsim) : 1, nout);
  const StridedView datagxx{s.gxx.data(), nout, 1};
  const DataSeries data{series.x, datagxx, [&] {
                          r.varx = spectral_variance(s.freq[1], datagxx);
                          if (!(r.varx > 0.0f) || !std::isfinite(r.varx))
                            stoplog({" Error - the spectrum of " + series.name + " has no variance: varx =", r.varx});
                          return r.varx;
                        }};
  const EnsembleHooks hooks = sv.ensemble_hooks(pool);
  const Ensemble ensemble(EnsembleInputs{series.t, st.nsim, st.mctest, st.seed, r.tau, r.avgdt}, hooks);
  const EnsembleResult ens = ensemble.run(*source, data, a.red, a.grr, s);
  r.idum = ens.idum;
  r.rho = ens.rho;
  note_zero_factors(diag, s);
  sv.checkpoint();

  r.excluded = excluded_rows(s.freq, series.t);
  form_statistics(StatisticStage::spectra,
                  StatisticInputs{st, grid.npseg, diag, ontasks, s.gxx_corr, s.gred_th, s.corrfac, a.grr.values(),
                                  {a.ci80, a.ci90, a.ci95, a.ci99}, s.gred_avg, r.excluded},
                  r);
  r.bandwidth = bandwidth6db(st.iwin, s.freq[1] - s.freq[0], st.ofac);
  r.leakage = leakage_check(*source, series, s, r.chi.fac95, r.excluded);
  r.times = series.t;
  sv.checkpoint();

  r.settings = st;
  r.name = series.name;
  r.n = series.n();
  r.grid = grid;
  r.errflag = diag.errflag;
  r.warnings = diag.warnings;
  a.into(r);
  return r;
}

}  // namespace

namespace {

Result analyse_on(Series series, const Settings& settings, Services& services, const FreqGrid* grid) {
  try {
    return analyse_series(std::move(series), settings, services, grid);
  } catch (const std::bad_alloc&) {
    allocfail(services.diag.storage, 'a');
  } catch (const std::length_error&) {
    allocfail(services.diag.storage, 'a');
  }
}

}  // namespace

Result analyse(Series series, const Settings& settings, Services& services) {
  return analyse_on(std::move(series), settings, services, nullptr);
}

Result analyse(Series series, const Settings& settings, Services& services, const FreqGrid& grid) {
  return analyse_on(std::move(series), settings, services, &grid);
}

std::vector<std::string> result_file_lines(const Result& r, std::int32_t telapsed) {
  return result_lines(report_of(r, telapsed));
}

void write_result(const std::string& fnout, const Result& r, std::int32_t telapsed) {
  ResultFile file(fnout);
  file.write(report_of(r, telapsed));
}

}  // namespace vespra
