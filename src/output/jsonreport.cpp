// SPDX-License-Identifier: MIT
#include "output/jsonreport.h"

#include <algorithm>
#include <utility>

#include "output/json.h"
#include "output/peaks.h"

#ifndef VESPRA_VERSION
#error "VESPRA_VERSION must come from the build (the project version)"
#endif

namespace vespra {

// Turns a Report into one line of JSON by passing a single JsonWriter through one helper per
// section. Each helper writes its own keys with their complete values into the outermost object
// that json_report holds open, so the order of the calls is the order of the members. Optional
// results that are absent become null, which keeps their keys present. The peaks section takes its
// rows from report_peaks, so a caller of that function sees the same list as the document.
std::vector<PeakRun> report_peaks(const Report& r) {
  return find_peaks(r.column(colgxxc), r.column(colchi95), r.excluded);
}

namespace {

// Indexed by iwin, so the order matters; the bound 5 in settings() has to follow the length of
// this list.
const char* const kWindowNames[] = {"rectangular", "Welch", "Hanning", "triangular", "Blackman-Harris"};

void settings(JsonWriter& w, const Report& r) {
  const Settings& s = r.settings;
  w.key("settings").begin_object();
  w.key("nsim").value(s.nsim).key("ofac").value(s.ofac).key("hifac").value(s.hifac).key("n50").value(s.n50);
  // The chain ends on a key, so both branches below must write a value, or the next key would land
  // in its place.
  w.key("iwin").value(s.iwin).key("window");
  if (s.iwin >= 0 && s.iwin < 5) w.value(kWindowNames[s.iwin]);
  else w.null();
  w.key("mctest").value(s.mctest).key("rhopre");
  if (r.prescribed()) w.value(s.rhopre);
  else w.null();
  w.end_object();
}

void header(JsonWriter& w, const Report& r) {
  // Narrowing selects the writer's float overload and its shorter text: one third comes out as
  // 0.33333334.
  const auto f = [](double v) { return static_cast<float>(v); };
  w.key("header").begin_object();
  w.key("variance").value(f(r.varx)).key("avg_dt").value(f(r.avgdt)).key("rho").value(f(r.stated_rho()));
  w.key("rho_prescribed").value(r.prescribed()).key("tau").value(f(r.tau)).key("dof").value(f(r.dof));
  w.key("bandwidth").value(f(r.bandwidth)).key("critical_level").value(f(r.critpercent));
  w.key("critical_factor").value(f(r.faccrit));
  w.key("elapsed");
  if (r.elapsed) w.value(static_cast<long long>(*r.elapsed));
  else w.null();
  w.end_object();
}

void runs(JsonWriter& w, const Report& r) {
  w.key("runs_test").begin_object().key("valid").value(r.runsvalid);
  if (r.runsvalid) {
    w.key("r_test").value(r.runs.rtest).key("rcritlo").value(r.runs.rcritlo).key("rcrithi").value(r.runs.rcrithi);
    // Both limits belong to the accepted range: with limits 10 and 20, a value of 20 still counts
    // as equal and 21 does not.
    w.key("spectra_equal").value(r.runs.rcritlo <= r.runs.rtest && r.runs.rtest <= r.runs.rcrithi);
  }
  w.end_object();
  w.key("runs_test_calibrated");
  if (!r.runscal) {
    w.null();
    return;
  }
  const RunsCalibrated& c = *r.runscal;
  // Like the prescribed test it takes the frequencies as independent, which
  // they are only at iwin 0, ofac 1 and n50 1.
  w.begin_object().key("valid").value(r.runsvalid).key("statistic").value(c.runs).key("n_above").value(c.n1).key("n_below").value(c.n2);
  w.key("z").value(c.z).key("p_value").value(c.p).key("method").value(c.exact ? "exact" : "normal");
  w.key("rejected").value(c.rejected).end_object();
}

void familywise(JsonWriter& w, const Report& r) {
  w.key("familywise");
  if (!r.familywise) {
    w.null();
    return;
  }
  w.begin_object().key("nsim").value(r.familywise->nsim()).key("applies_to").value("gred_th");
  w.key("factors").begin_object();
  // The loop takes its element type from the first entry, which is why only that one spells out
  // std::pair.
  for (const auto& [name, q] : {std::pair{"90", 0.90}, {"95", 0.95}, {"99", 0.99}}) w.key(name).value(r.familywise->factor(q));
  w.end_object().end_object();
}

void excluded(JsonWriter& w, const Report& r) {
  w.key("excluded_rows").begin_array();
  for (std::size_t j = 0; j < r.excluded.size(); ++j) {
    if (r.excluded[j] == 0) continue;
    const float f = r.value(colfreq, j);
    // The cast picks the long long overload; a bare std::size_t would be ambiguous between the
    // numeric ones. Rows count from 0.
    w.begin_object().key("row").value(static_cast<long long>(j)).key("frequency").value(f);
    // The reason is derived from the frequency, not from the flag, so a further ground for
    // exclusion would need its own branch here.
    w.key("why").value(f == 0.0f ? "frequency 0" : "Nyquist row of an evenly spaced record").end_object();
  }
  w.end_array();
}

void peaks(JsonWriter& w, const Report& r) {
  const bool mc = r.settings.mctest;
  w.key("peaks").begin_array();
  for (const PeakRun& run : report_peaks(r)) {
    const std::size_t j = run.peak;
    const double g = r.number(colgxxc, j), f = r.number(colfreq, j), th = r.number(colgredth, j);
    // The factor is narrowed to float first, so the verdict uses the same value that header()
    // writes as critical_factor; the full double could tip a peak lying right at the limit.
    const double crit = th * static_cast<double>(static_cast<float>(r.faccrit));
    w.begin_object().key("row").value(static_cast<long long>(j)).key("first_row").value(static_cast<long long>(run.first));
    w.key("last_row").value(static_cast<long long>(run.last)).key("frequency").value(r.value(colfreq, j));
    w.key("period").value(1.0 / f).key("gxx_corr").value(r.value(colgxxc, j));
    w.key("ratio_95_chi2").value(g / r.number(colchi95, j)).key("ratio_99_chi2").value(g / r.number(colchi99, j));
    // Strictly greater: a peak exactly on the level has ratio 1 and does not pass.
    w.key("passes_chi2_99").value(g > r.number(colchi99, j));
    w.key("ratio_95_mc");
    // The colmc95 and colmc99 columns are read only when mctest is on.
    mc ? w.value(g / r.number(colmc95, j)) : w.null();
    w.key("ratio_99_mc");
    mc ? w.value(g / r.number(colmc99, j)) : w.null();
    w.key("passes_critical").value(g > crit);
    w.key("familywise_p");
    // The family-wise factors scale th, so g / th is what both the p-value and the test below
    // take. With g 9, th 2 and a factor of 4, the ratio 4.5 passes.
    if (r.familywise) w.value(r.familywise->p_value(g / th));
    else w.null();
    w.key("passes_familywise_95");
    if (r.familywise) w.value(g / th > r.familywise->factor(0.95));
    else w.null();
    w.key("leakage_of");
    // Each leakage entry pairs a peak's row with the row it is attributed to. The output names the
    // latter by its period, not its row: a frequency of 0.01 is written as 100.
    const auto it = std::find_if(r.leakage.begin(), r.leakage.end(), [j](const auto& p) { return p.first == j; });
    if (it != r.leakage.end()) w.value(1.0 / r.number(colfreq, it->second));
    else w.null();
    w.end_object();
  }
  w.end_array();
}

}  // namespace

std::string json_report(const Report& r) {
  JsonWriter w;
  w.begin_object().key("program").value("vespra").key("version").value(VESPRA_VERSION).key("file").value(r.file);
  settings(w, r);
  w.key("idum").value(r.idum);
  header(w, r);
  familywise(w, r);
  runs(w, r);
  excluded(w, r);
  w.key("rows").value(static_cast<long long>(r.rows()));
  peaks(w, r);
  w.end_object();
  // The writer escapes control characters in strings, so this line end is the only one in the
  // result.
  return w.text() + "\n";
}

}  // namespace vespra
