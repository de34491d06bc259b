// SPDX-License-Identifier: MIT
#include "driver/ages.h"

#include <algorithm>
#include <cmath>
#include <exception>
#include <numeric>
#include <sstream>
#include <stdexcept>
#include <utility>

#include "driver/config.h"
#include "driver/memory.h"
#include "output/linewriter.h"
#include "output/tempnames.h"
#include "spectrum/windows.h"

namespace vespra {

// Turns one value series and a set of age models into per-frequency quantiles, median levels, pass
// shares and a list of peaks. analyse_ages drives it: the models are checked, one of them fixes a
// common frequency grid, each model is analysed on that grid with a seed derived from its index,
// and summarise_ages copies the results into columns for summarise_columns. The checks must come
// first, because the grid choice reads the first and last age of the models. ages_report then
// rearranges the finished ensemble for write_ages_result, which tests the values before writing.
std::int32_t member_seed(std::int32_t seed, std::int32_t k) {
  // The casts through uint32 keep a negative seed or k from sign-extending into the other half, so
  // distinct pairs start from distinct z. Seed 1 with k 2 packs to 4294967298.
  std::uint64_t z = (static_cast<std::uint64_t>(static_cast<std::uint32_t>(seed)) << 32) +
                    static_cast<std::uint64_t>(static_cast<std::uint32_t>(k));
  z += 0x9E3779B97F4A7C15ull;
  z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
  z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
  z ^= z >> 31;
  // The remainder lies in 0 to 2147483645, so adding 1 gives 1 to 2147483646: never zero, and
  // still within int32 when negated.
  return static_cast<std::int32_t>(z % 2147483646ull) + 1;
}

void check_age_models(const AgeModels& ages, std::size_t n, const std::string& name) {
  if (ages.empty()) stoplog({" Error - the age ensemble of " + name + " has no age model"});
  for (std::size_t k = 0; k < ages.size(); ++k) {
    const auto model = static_cast<std::int32_t>(k + 1);
    const std::vector<double>& a = ages[k];
    if (a.size() != n)
      stoplog({" Error - age model", model, "of " + name + " has", static_cast<std::int32_t>(a.size()),
               "ages for", static_cast<std::int32_t>(n), "values"});
    for (std::size_t i = 0; i < a.size(); ++i) {
      const auto row = static_cast<std::int32_t>(i + 1);
      // Finiteness is tested before order because a comparison with NaN is false, so a NaN age
      // would slip through the descent test.
      if (!std::isfinite(a[i])) stoplog({" Error - age model", model, "of " + name + " has no finite age at row", row});
      // Equal neighbouring ages pass here; analyse() averages such duplicates before it uses the
      // series.
      if (i > 0 && a[i] < a[i - 1])
        stoplog({" Error - age model", model, "of " + name + " descends at row", row, "(age", WideReal{a[i], 9},
                 "after", WideReal{a[i - 1], 9}, "in the row before)"});
    }
  }
}

// Sorts indices rather than models, and the stable sort keeps tied spans in model order. An even
// count takes the lower middle: spans 800, 790, 810, 805 sort to models 1, 0, 3, 2, and index (4 -
// 1) / 2 = 1 picks model 0. Needs at least one model, and no model may be empty.
std::size_t grid_member(const AgeModels& ages) {
  std::vector<std::size_t> order(ages.size());
  std::iota(order.begin(), order.end(), std::size_t{0});
  const auto span = [&ages](std::size_t k) { return ages[k].back() - ages[k].front(); };
  std::stable_sort(order.begin(), order.end(), [&](std::size_t a, std::size_t b) { return span(a) < span(b); });
  return order[(order.size() - 1) / 2];
}

Series member_series(std::span<const double> ages, std::span<const float> x, const std::string& name) {
  Series s;
  s.name = name;
  if (ages.empty()) return s;
  s.t0 = ages.front();
  s.t.reserve(ages.size());
  // The subtraction is done in double before narrowing. Near an age of 1e8 a float moves in steps
  // of 8, so converting first would lose a spacing of 0.5 that the difference keeps.
  for (const double a : ages) s.t.push_back(static_cast<float>(a - s.t0));
  s.x.assign(x.begin(), x.end());
  return s;
}

// The grid needs times alone, so the series is built without values; such a series must not be
// passed on to analyse(), which requires equal lengths.
FreqGrid ensemble_grid(const AgeModels& ages, const Settings& st) {
  const std::vector<double>& a = ages[grid_member(ages)];
  const Series s = member_series(a, {}, "");
  return freqgrid(s.n(), s.t.front(), s.t.back(), st.n50, st.ofac, st.hifac);
}

std::string member_name(const std::string& name, std::int32_t k) {
  return name + ", age model " + std::to_string(k + 1);
}

Result analyse_member(std::span<const double> ages, std::span<const float> x, const Settings& st, std::int32_t k,
                      const FreqGrid& grid, Services& sv, const std::string& name) {
  // The seed is changed in a copy, so each member's result records its own seed while the ensemble
  // keeps the one the caller gave.
  Settings own = st;
  own.seed = member_seed(st.seed, k);
  return analyse(member_series(ages, x, name), own, sv, grid);
}

// ---------------------------------------------------------------- levels

namespace {

bool always(const Result&) { return true; }
// The Monte-Carlo columns are created together or not at all, so a filled ci95 vouches for ci99
// too.
bool with_mc(const Result& r) { return !r.ci95.empty(); }

// The factor's member pointer is a template argument, so each instance is a plain function that
// fits the AgeLevel::at pointer.
template <float ChiLevels::*fac>
float chi_level(const Result& r, std::size_t j) {
  return r.chi.*fac * r.gredth[j];
}
float critical_at(const Result& r, std::size_t j) { return r.crit.faccrit * r.gredth[j]; }
float mc95_at(const Result& r, std::size_t j) { return r.ci95[j]; }
float mc99_at(const Result& r, std::size_t j) { return r.ci99[j]; }
bool with_familywise(const Result& r) { return r.familywise.has_value() && r.familywise->resolves(0.95); }
// Dereferences the optional without a test, so it may be called only for a result that
// with_familywise accepted.
float familywise95_at(const Result& r, std::size_t j) {
  return static_cast<float>(r.familywise->factor(0.95) * static_cast<double>(r.gredth[j]));
}

// One entry a level; a level a statistic adds to the result is one more
// line here.
constexpr AgeLevel kLevels[] = {
    {"chi2_90", always, chi_level<&ChiLevels::fac90>},
    {"chi2_95", always, chi_level<&ChiLevels::fac95>},
    {"chi2_99", always, chi_level<&ChiLevels::fac99>},
    {"mc_95", with_mc, mc95_at},
    {"mc_99", with_mc, mc99_at},
    {"critical", always, critical_at},
    {"familywise_95", with_familywise, familywise95_at},
};

}  // namespace

std::span<const AgeLevel> age_levels() { return kLevels; }

// Takes v by value because it sorts it; the caller's order survives. For 10, 20, 40, 80 and q =
// 0.25, h is 0.75, so the result is 10 + 0.75 * (20 - 10) = 17.5.
double quantile(std::vector<double> v, double q) {
  if (v.empty()) throw std::invalid_argument("quantile of no values");
  std::sort(v.begin(), v.end());
  const double h = static_cast<double>(v.size() - 1) * q;
  const auto lo = static_cast<std::size_t>(std::floor(h));
  // With q = 1 or a single value there is no next order statistic to interpolate towards.
  if (lo + 1 >= v.size()) return v.back();
  return v[lo] + (h - static_cast<double>(lo)) * (v[lo + 1] - v[lo]);
}

// ---------------------------------------------------------------- summary

namespace {

float share(std::size_t count, std::size_t of) {
  return static_cast<float>(static_cast<double>(count) / static_cast<double>(of));
}

// The peaks of the median spectrum: runs of rows (frequency 0 excluded)
// where it exceeds the median 95 % chi-square level, each at its largest
// median Gxx_corr (the first such row on a tie).
std::vector<std::size_t> median_peaks(const std::vector<float>& median, const std::vector<float>& level) {
  std::vector<std::size_t> rows;
  std::size_t j = 1;
  while (j < median.size()) {
    // Written as a negated test so that a NaN in either column counts as not exceeding and ends or
    // skips a run.
    if (!(median[j] > level[j])) {
      ++j;
      continue;
    }
    std::size_t best = j;
    // Leaves j on the first row past the run, so the outer loop never revisits a row. With level 4
    // and medians 0, 5, 7, 7, 2, 6 the peaks are rows 2 and 5.
    for (; j < median.size() && median[j] > level[j]; ++j)
      if (median[j] > median[best]) best = j;
    rows.push_back(best);
  }
  return rows;
}

}  // namespace

// Works in two passes: the first fills the per-frequency statistics, the second finds peaks in the
// median and level rows the first has just produced. c.levels must follow the order of e.levels,
// since the two are matched by index alone.
void summarise_columns(AgeEnsemble& e, const AgeColumns& c) {
  const std::size_t nout = e.freq.size();
  const std::size_t kk = c.gxxc.size();
  const std::size_t nl = e.levels.size();
  if (kk == 0 || c.levels.size() != nl) throw std::invalid_argument("summarise_columns: members or levels missing");
  const auto fits = [&](const std::vector<std::vector<float>>& v) {
    return v.size() == kk && std::all_of(v.begin(), v.end(), [&](const auto& a) { return a.size() == nout; });
  };
  // The loops below index every column up to nout without bounds checks, so a short column has to
  // be refused here.
  if (!fits(c.gxxc) || !std::all_of(c.levels.begin(), c.levels.end(), fits))
    throw std::invalid_argument("summarise_columns: the columns differ in length");

  for (auto& q : e.gxxc) q.assign(nout, 0.0f);
  e.median_level.assign(nl, std::vector<float>(nout));
  e.pass_share.assign(nl, std::vector<float>(nout));
  // Scratch for one frequency across the members. It holds Gxx_corr until the quantiles are taken
  // and is then overwritten by each level in turn.
  std::vector<double> v(kk);
  for (std::size_t j = 0; j < nout; ++j) {
    for (std::size_t m = 0; m < kk; ++m) v[m] = static_cast<double>(c.gxxc[m][j]);
    for (std::size_t q = 0; q < kAgeQuantileCount; ++q) e.gxxc[q][j] = static_cast<float>(quantile(v, kAgeQuantiles[q]));
    for (std::size_t l = 0; l < nl; ++l) {
      std::size_t passed = 0;
      for (std::size_t m = 0; m < kk; ++m) {
        const float level = c.levels[l][m][j];
        v[m] = static_cast<double>(level);
        // Each member is held against its own level, not the median one, and equality does not
        // pass. Three of four members above their levels give a share of 0.75.
        if (c.gxxc[m][j] > level) ++passed;
      }
      e.median_level[l][j] = static_cast<float>(quantile(v, 0.5));
      e.pass_share[l][j] = share(passed, kk);
    }
  }

  e.peaks.clear();
  const auto chi95 = std::find(e.levels.begin(), e.levels.end(), "chi2_95");
  if (chi95 == e.levels.end()) throw std::invalid_argument("summarise_columns: no chi2_95 level");
  // Index 2 is the 0.5 entry of kAgeQuantiles; a change to that table's order must be followed
  // here.
  const std::vector<float>& median = e.gxxc[2];
  for (const std::size_t row : median_peaks(median, e.median_level[static_cast<std::size_t>(chi95 - e.levels.begin())])) {
    AgePeak p;
    p.row = row;
    p.freq = e.freq[row];
    p.gxxc = median[row];
    // The rows within one bandwidth of the peak, frequency 0 excluded.
    std::size_t lo = row, hi = row;
    while (lo > 1 && p.freq - e.freq[lo - 1] <= e.bandwidth) --lo;
    while (hi + 1 < nout && e.freq[hi + 1] - p.freq <= e.bandwidth) ++hi;
    std::vector<double> periods(kk);
    std::vector<std::size_t> passed(nl, 0);
    for (std::size_t m = 0; m < kk; ++m) {
      const std::vector<float>& g = c.gxxc[m];
      // Each member's maximum is sought afresh in the window, since its peak may sit on another
      // row than the median's. A tie goes to the lowest frequency, hence the longest period.
      std::size_t best = lo;
      for (std::size_t j = lo; j <= hi; ++j)
        if (g[j] > g[best]) best = j;
      // Peaks start at row 1 and lo stops there, so the row of frequency 0 is never divided by.
      periods[m] = 1.0 / static_cast<double>(e.freq[best]);
      for (std::size_t l = 0; l < nl; ++l)
        for (std::size_t j = lo; j <= hi; ++j)
          if (g[j] > c.levels[l][m][j]) {
            // The break counts a member once per level however many rows pass. The passing row
            // need not be the member's highest, so this share can exceed pass_share at the peak's
            // own row.
            ++passed[l];
            break;
          }
    }
    // Quantiles are taken of the periods, not of the frequencies, so period_lo comes from the
    // members peaking at higher frequencies. With one member all three values coincide.
    p.period = static_cast<float>(quantile(periods, 0.5));
    p.period_lo = static_cast<float>(quantile(periods, 0.025));
    p.period_hi = static_cast<float>(quantile(periods, 0.975));
    for (const std::size_t n : passed) p.passing.push_back(share(n, kk));
    e.peaks.push_back(std::move(p));
  }
}

AgeEnsemble summarise_ages(std::vector<Result> members, const Settings& st, std::size_t gridmember,
                           float span, const std::string& name) {
  if (members.empty()) throw std::invalid_argument("summarise_ages: no members");
  AgeEnsemble e;
  e.settings = st;
  e.name = name;
  e.k = static_cast<std::int32_t>(members.size());
  e.n = members.front().n;
  e.gridmember = gridmember;
  e.span = span;
  e.grid = members.front().grid;
  e.freq = members.front().freq;
  // Columns are combined by row number, so the frequencies must agree exactly, without a
  // tolerance.
  for (const Result& r : members)
    if (r.freq != e.freq) throw std::invalid_argument("summarise_ages: the members' grids differ");
  e.bandwidth = bandwidth6db(st.iwin, e.freq[1] - e.freq[0], st.ofac);

  AgeColumns c;
  for (const Result& r : members) {
    c.gxxc.push_back(r.gxxc);
    e.idum.push_back(r.idum);
  }
  for (const AgeLevel& l : age_levels()) {
    // One member without the level drops it for the whole ensemble, because a share or median
    // needs a value from each member.
    if (!std::all_of(members.begin(), members.end(), [&l](const Result& r) { return l.present(r); })) continue;
    e.levels.emplace_back(l.name);
    // e.levels and c.levels grow in the same step, which keeps their indices aligned for
    // summarise_columns.
    auto& per = c.levels.emplace_back();
    for (const Result& r : members) {
      std::vector<float>& col = per.emplace_back(e.freq.size());
      for (std::size_t j = 0; j < col.size(); ++j) col[j] = l.at(r, j);
    }
  }
  summarise_columns(e, c);
  e.members = std::move(members);
  return e;
}

namespace {

// Whether as many members as run at once, each on one thread, fit the
// memory the run may take; otherwise they run in turn on every thread.
bool side_by_side_fits(const AgeModels& ages, const FreqGrid& grid, const Settings& st, const Services& sv,
                       std::size_t threads) {
  RunShape shape{static_cast<std::int64_t>(ages.front().size()), grid.nfreq, grid.npseg, st.n50, st.nsim, st.mctest};
  shape.cols = sv.spectra.columns();
  shape.batch = sv.spectra.batch;
  // Eight threads and three members make three runs at once, so memory is counted for three.
  const auto at_once = static_cast<std::uint64_t>(std::min(threads, ages.size()));
  const std::uint64_t need =
      static_cast<std::uint64_t>(run_bytes(shape)) * at_once + static_cast<std::uint64_t>(unlisted_bytes(threads));
  const MemoryRoom room = memory_room();
  // The tightest of the three limits decides.
  return need <= std::min({room.physical, room.address, room.data});
}

}  // namespace

AgeEnsemble analyse_ages(const AgeModels& ages, std::span<const float> x, const Settings& st, Services& sv,
                         const std::string& name, const std::function<void(std::int32_t k)>& started) {
  check_settings(st);
  check_age_models(ages, x.size(), name);
  const std::size_t gm = grid_member(ages);
  const FreqGrid grid = ensemble_grid(ages, st);

  // One pool for every member, made as analyse() makes its own.
  if (sv.pool == nullptr && sv.madepool == nullptr) {
    // Threads inherit the signal mask, so the block has to be in force while the pool starts; it
    // ends with this scope. The pool stays in sv and serves later calls.
    const TerminationBlock block;
    sv.madepool = std::make_unique<ThreadPool>(sv.spectra.threads(sv.threads));
  }
  ThreadPool* pool = sv.pool != nullptr ? sv.pool : sv.madepool.get();

  // Each member notes its own warnings and errflag. With several threads the
  // members run side by side, each in one thread, their lines captured and
  // passed on in member order, and the first member's stop in model order
  // is the one reported: nothing depends on which thread ran which member.
  const std::size_t kk = ages.size();
  // Sized beforehand so that each task fills its own slot and the workers need no lock.
  std::vector<Result> members(kk);
  const bool side_by_side = pool->size() > 1 && kk > 1 && side_by_side_fits(ages, grid, st, sv, pool->size());
  struct Captured {
    std::ostringstream log, console, err;
    std::exception_ptr stop;
    std::int32_t errflag = 0;
  };
  std::vector<Captured> captured(side_by_side ? kk : 0);
  const auto run_member = [&](std::size_t k, Captured* into) {
    // A fresh Diagnostics per member matters beyond tidy output: analyse() stops when errflag is 1
    // after estimating the persistence time, so a flag left by an earlier member could stop a
    // later one.
    Diagnostics diag;
    diag.log = into ? &into->log : sv.diag.log;
    diag.console = into ? &into->console : sv.diag.console;
    diag.err = into ? &into->err : sv.diag.err;
    diag.storage = sv.diag.storage;
    // A member running on a worker gets this pool of its own, rather than submitting work to the
    // shared pool it is occupying.
    ThreadPool one(1);
    Services msv(diag);
    msv.pool = into ? &one : pool;
    msv.threads = into ? 1 : sv.threads;
    msv.spectra = sv.spectra;
    // Progress and cancellation callbacks are handed over only when members run in turn; side by
    // side, cancellation goes through the shared pool's interrupt instead.
    if (!into) {
      msv.progress = sv.progress;
      msv.cancelled = sv.cancelled;
    }
    const auto m = static_cast<std::int32_t>(k);
    // Named by its model, so that a stop of its analysis says which.
    members[k] = analyse_member(ages[k], x, st, m, grid, msv, member_name(name, m));
    return diag.errflag;
  };
  if (side_by_side) {
    pool->set_interrupt([&sv] { sv.checkpoint(); });
    // Clears the interrupt on every way out, including a rethrown stop, because the callback
    // refers to sv and the pool may outlive this call.
    struct Uninterrupt {
      ThreadPool* p;
      ~Uninterrupt() { p->set_interrupt({}); }
    } uninterrupt{pool};
    pool->run(kk, [&](std::size_t k) {
      try {
        captured[k].errflag = run_member(k, &captured[k]);
      } catch (...) {
        // Holding the exception lets the other members go on, so the stop reported does not depend
        // on which thread failed first.
        captured[k].stop = std::current_exception();
      }
    });
    // Replays the members in model order. If members 3 and 5 both stopped, the lines of 0 to 3
    // appear, the stop of 3 is rethrown, and what 4 and 5 wrote is dropped.
    for (std::size_t k = 0; k < kk; ++k) {
      if (started) started(static_cast<std::int32_t>(k));
      for (const auto& [text, to] : {std::pair{captured[k].log.str(), sv.diag.log},
                                     {captured[k].console.str(), sv.diag.console}, {captured[k].err.str(), sv.diag.err}})
        if (!text.empty()) *to << text << std::flush;
      if (captured[k].stop) std::rethrow_exception(captured[k].stop);
      // The highest flag wins, so a later clean member cannot reset an earlier one's.
      sv.diag.errflag = std::max(sv.diag.errflag, captured[k].errflag);
    }
  } else {
    for (std::size_t k = 0; k < kk; ++k) {
      if (started) started(static_cast<std::int32_t>(k));
      sv.diag.errflag = std::max(sv.diag.errflag, run_member(k, nullptr));
    }
  }
  // The span is taken from the float series rather than the double ages, so it equals the last
  // time the analysis worked with.
  return summarise_ages(std::move(members), st, gm, member_series(ages[gm], {}, "").t.back(), name);
}

AgesReport ages_report(const AgeEnsemble& e, const std::string& agesfile, std::optional<std::int32_t> telapsed) {
  AgesReport r;
  r.settings = e.settings;
  r.file = e.name;
  r.agesfile = agesfile;
  r.k = e.k;
  r.n = e.n;
  // Models count from 0 inside the ensemble and from 1 in the report.
  r.gridmember = static_cast<std::int32_t>(e.gridmember + 1);
  r.span = e.span;
  r.df = e.freq.size() > 1 ? e.freq[1] - e.freq[0] : 0.0f;
  r.nfreq = static_cast<std::int32_t>(e.freq.size());
  r.bandwidth = e.bandwidth;
  r.idum = e.idum;
  r.levels = e.levels;
  // The row is filled by position, so this order must match the fields of AgesPeakRow.
  for (const AgePeak& p : e.peaks) r.peaks.push_back({p.freq, p.gxxc, p.period, p.period_lo, p.period_hi, p.passing});
  r.elapsed = telapsed;
  r.freq = e.freq;
  for (std::size_t q = 0; q < kAgeQuantileCount; ++q) r.quantiles[q] = e.gxxc[q];
  r.median = e.median_level;
  r.share = e.pass_share;
  return r;
}

void write_ages_result(ResultFile& file, const AgesReport& r) {
  const auto finite = [](const std::vector<float>& v) {
    return std::all_of(v.begin(), v.end(), [](float x) { return std::isfinite(x); });
  };
  // All floating-point fields are tested before the file is touched. Empty columns count as
  // finite, so a result without peaks is accepted.
  bool ok = finite(r.freq) && std::isfinite(r.span) && std::isfinite(r.df) && std::isfinite(r.bandwidth);
  for (const auto& q : r.quantiles) ok = ok && finite(q);
  for (const auto& m : r.median) ok = ok && finite(m);
  for (const AgesPeakRow& p : r.peaks)
    ok = ok && finite(p.passing) && finite({p.freq, p.gxxc, p.period, p.period_lo, p.period_hi});
  const std::string& name = file.target().name;
  if (!ok) {
    const std::string line =
        freeline({" Error - the ensemble result holds a value that is not a finite number; " + name + " was not written"});
    // The message drops the leading blank of the log line, while the attached line keeps it.
    throw NonFiniteResult(line.substr(line.find_first_not_of(' ')), {line});
  }
  file.write_lines(ages_lines(r));
}

}  // namespace vespra
