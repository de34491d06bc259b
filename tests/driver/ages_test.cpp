// SPDX-License-Identifier: MIT
// The analysis of an age ensemble: each member is the single analysis of
// the values on its ages with its own seed, all on one grid; the ensemble's
// shares follow what the members show, and bad ensembles stop naming the
// model and the row.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <sstream>
#include <cstdint>
#include <set>
#include <string>
#include <vector>

#include "driver/ages.h"
#include "driver/programrun.h"
#include "support/expectstop.h"
#include "support/synthetic.h"
#include "support/testsupport.h"

using namespace vespra;
using namespace vespra::test;

namespace {

constexpr std::int32_t kSeed = 8642;
constexpr double kTwoPi = 6.283185307179586;

Settings settings(std::int32_t nsim, float ofac, std::int32_t n50, std::int32_t iwin, bool mctest) {
  Settings st;
  st.nsim = nsim;
  st.ofac = ofac;
  st.n50 = n50;
  st.iwin = iwin;
  st.mctest = mctest;
  st.seed = kSeed;
  return st;
}

struct Runner {
  CapturedDiagnostics cc;
  ThreadPool pool;
  Services sv{cc.diag};
  explicit Runner(unsigned threads = 3) : pool(threads) { sv.pool = &pool; }
};

// K age models of the same samples: each the true ages plus a random walk
// of age errors whose step has standard deviation `jitter` times the local
// spacing (steps kept positive), so that each model ascends.
AgeModels jittered(const std::vector<double>& t, std::size_t k, double jitter, std::uint64_t seed) {
  TestRng rng(seed);
  AgeModels ages(k);
  for (auto& a : ages) {
    a.push_back(t.front());
    for (std::size_t i = 1; i < t.size(); ++i) {
      const double dt = t[i] - t[i - 1];
      a.push_back(a.back() + std::max(0.05 * dt, dt * (1.0 + jitter * rng.normal())));
    }
  }
  return ages;
}

// The largest share of members passing `level` within one bandwidth of f.
float share_near(const AgeEnsemble& e, const std::string& level, double f) {
  const auto l = static_cast<std::size_t>(std::find(e.levels.begin(), e.levels.end(), level) - e.levels.begin());
  float best = 0.0f;
  for (std::size_t j = 1; j < e.freq.size(); ++j)
    if (std::abs(e.freq[j] - f) <= e.bandwidth) best = std::max(best, e.pass_share[l][j]);
  return best;
}

}  // namespace

TEST(AgeEnsemble, IdenticalChronologiesAreTheSingleAnalysisMemberForMember) {
  const UnevenSeries u = uneven_ar1(180, 3.0, 17, 1000.0);
  const std::vector<float> x = to_float(u.x);
  const AgeModels ages(3, u.t);
  for (const Settings& st : {settings(40, 2.0f, 2, 1, true), settings(30, 1.0f, 1, 0, false)}) {
    Runner ens;
    const AgeEnsemble e = analyse_ages(ages, x, st, ens.sv, "rec");
    ASSERT_EQ(e.members.size(), 3u);
    std::set<std::int32_t> idums;
    for (std::int32_t k = 0; k < 3; ++k) {
      Settings own = st;
      own.seed = member_seed(st.seed, k);
      Runner one;
      Series s = member_series(u.t, x, member_name("rec", k));
      const Result r = analyse(std::move(s), own, one.sv);
      const Result& m = e.members[static_cast<std::size_t>(k)];
      EXPECT_EQ(m.idum, -own.seed);
      idums.insert(m.idum);
      for (const auto& [a, b] : {std::pair{&m.freq, &r.freq}, {&m.gxx, &r.gxx}, {&m.gxxc, &r.gxxc},
                                 {&m.gredth, &r.gredth}, {&m.corr, &r.corr}, {&m.ci95, &r.ci95}, {&m.ci99, &r.ci99}})
        EXPECT_TRUE(samebits(*a, *b));
      EXPECT_EQ(result_file_lines(m, 0), result_file_lines(r, 0));
    }
    EXPECT_EQ(idums.size(), 3u);  // the members draw different surrogates
    // The members differ only in their surrogates; the median of three is
    // the middle one, and the quantiles are ordered within the members' range.
    for (std::size_t j = 0; j < e.freq.size(); ++j) {
      std::vector<float> v = {e.members[0].gxxc[j], e.members[1].gxxc[j], e.members[2].gxxc[j]};
      std::sort(v.begin(), v.end());
      EXPECT_EQ(e.gxxc[2][j], v[1]);
      EXPECT_GE(e.gxxc[0][j], v[0]);
      EXPECT_LE(e.gxxc[4][j], v[2]);
      for (std::size_t q = 1; q < kAgeQuantileCount; ++q) EXPECT_LE(e.gxxc[q - 1][j], e.gxxc[q][j]);
    }
    EXPECT_EQ(e.levels.size(), st.mctest ? 7u : 4u);
  }
}

// Members side by side on several threads, or in turn on one: the same
// ensemble, the same log lines in the same order.
TEST(AgeEnsemble, MembersSideBySideGiveTheEnsembleOfMembersInTurn) {
  const UnevenSeries u = uneven_ar1(150, 2.0, 7);
  AgeModels ages = jittered(u.t, 7, 0.2, 5);
  ages[4][20] = ages[4][19];  // an averaged duplicate, noted in the log
  ages[2][90] = ages[2][89];
  const std::vector<float> x = to_float(u.x);
  const Settings st = settings(25, 2.0f, 2, 2, true);
  Runner one(1), many(4);
  const AgeEnsemble a = analyse_ages(ages, x, st, one.sv, "rec");
  const AgeEnsemble b = analyse_ages(ages, x, st, many.sv, "rec");
  EXPECT_EQ(ages_lines(ages_report(a, "", 0)), ages_lines(ages_report(b, "", 0)));
  // Model 3's duplicate (row 91) is logged before model 5's (row 21).
  const std::string log = one.cc.log.str();
  EXPECT_LT(log.find("Duplicate time at t = 0.906214E+02"), log.find("Duplicate time at t = 0.204610E+02")) << log;
  EXPECT_NE(log.find("Duplicate time at t = 0.204610E+02"), std::string::npos) << log;
  EXPECT_EQ(one.cc.log.str(), many.cc.log.str());
  EXPECT_EQ(one.cc.diag.errflag, many.cc.diag.errflag);
}

TEST(AgeEnsemble, MemberSeedsAreInRangeDistinctAndFixed) {
  std::set<std::int32_t> seen;
  for (const std::int32_t seed : {1, 2, 4242, 2147483646})
    for (std::int32_t k = 0; k < 200; ++k) {
      const std::int32_t s = member_seed(seed, k);
      EXPECT_GE(s, 1);
      EXPECT_LE(s, 2147483646);
      seen.insert(s);
    }
  EXPECT_EQ(seen.size(), 800u);
  EXPECT_EQ(member_seed(4242, 7), member_seed(4242, 7));
}

TEST(AgeEnsemble, QuantilesInterpolateBetweenOrderStatistics) {
  EXPECT_DOUBLE_EQ(quantile({4, 1, 3, 2}, 0.25), 1.75);
  EXPECT_DOUBLE_EQ(quantile({4, 1, 3, 2}, 0.5), 2.5);
  EXPECT_DOUBLE_EQ(quantile({4, 1, 3, 2}, 0.975), 3.925);
  EXPECT_DOUBLE_EQ(quantile({4, 1, 3, 2}, 1.0), 4.0);
  EXPECT_DOUBLE_EQ(quantile({7}, 0.025), 7.0);
}

TEST(AgeEnsemble, TheGridIsThatOfTheMemberOfMedianSpan) {
  const std::vector<double> base = {0, 1, 2, 3, 4, 5, 6, 7, 8, 9};
  AgeModels ages;
  for (const double stretch : {1.3, 1.0, 0.7, 1.0, 1.6}) {
    std::vector<double> a;
    for (const double t : base) a.push_back(t * stretch);
    ages.push_back(a);
  }
  // Spans 11.7, 9, 6.3, 9, 14.4: ascending 2, 1, 3, 0, 4; index 2 of that
  // order is model 3 (0-based), the later of the two equal spans.
  EXPECT_EQ(grid_member(ages), 3u);
  ages.pop_back();
  EXPECT_EQ(grid_member(ages), 1u);  // 2, 1, 3, 0: index 1
}

TEST(AgeEnsemble, AStrongCyclePassesInNearlyAllMembersUnlessTheAgesBlurIt) {
  // 400 samples over about 800 kyr with a 41-kyr cycle in red noise.
  UnevenSeries u = uneven_ar1(400, 3.0, 5, 0.0, 1.0, 2.0);
  for (std::size_t i = 0; i < u.t.size(); ++i) u.x[i] = 0.5 * u.x[i] + 2.0 * std::sin(kTwoPi * u.t[i] / 41.0);
  const std::vector<float> x = to_float(u.x);
  const Settings st = settings(100, 2.0f, 3, 1, false);

  // Age errors of a fraction of a kyr over one cycle.
  Runner small;
  const AgeEnsemble e = analyse_ages(jittered(u.t, 40, 0.03, 11), x, st, small.sv, "cycle");
  EXPECT_GE(share_near(e, "chi2_95", 1.0 / 41.0), 0.95f);
  ASSERT_FALSE(e.peaks.empty());
  const AgePeak* cycle = nullptr;
  for (const AgePeak& p : e.peaks)
    if (cycle == nullptr || p.gxxc > cycle->gxxc) cycle = &p;
  EXPECT_NEAR(cycle->period, 41.0, 2.0);
  EXPECT_LE(cycle->period_lo, cycle->period);
  EXPECT_GE(cycle->period_hi, cycle->period);
  EXPECT_GE(cycle->passing[1], 0.95f);  // chi2_95

  // Age errors that wander by about a period (some 45 kyr) within one cycle.
  Runner large;
  const AgeEnsemble b = analyse_ages(jittered(u.t, 40, 5.0, 11), x, st, large.sv, "cycle");
  EXPECT_LE(share_near(b, "chi2_95", 1.0 / 41.0), 0.3f);
}

TEST(AgeEnsemble, RedNoisePassesEachLevelInAboutItsNominalShareOfMembers) {
  const UnevenSeries u = uneven_ar1(500, 4.0, 23);
  const std::vector<float> x = to_float(u.x);
  Runner run;
  const AgeEnsemble e = analyse_ages(jittered(u.t, 30, 0.3, 3), x, settings(200, 1.0f, 3, 1, true), run.sv, "red");
  const struct {
    const char* level;
    double nominal;
  } cases[] = {{"chi2_90", 0.10}, {"chi2_95", 0.05}, {"chi2_99", 0.01}, {"mc_95", 0.05}, {"mc_99", 0.01}};
  for (const auto& c : cases) {
    const auto l = static_cast<std::size_t>(std::find(e.levels.begin(), e.levels.end(), c.level) - e.levels.begin());
    ASSERT_LT(l, e.levels.size()) << c.level;
    double mean = 0.0;
    for (std::size_t j = 1; j < e.freq.size(); ++j) mean += e.pass_share[l][j];
    mean /= static_cast<double>(e.freq.size() - 1);
    EXPECT_GT(mean, 0.4 * c.nominal) << c.level;
    EXPECT_LT(mean, 2.0 * c.nominal + 0.01) << c.level;
  }
}

TEST(AgeEnsemble, BadEnsemblesStopNamingTheModelAndTheRow) {
  const std::vector<float> x = {1, 2, 3, 4, 5};
  const std::vector<double> good = {0, 1, 2, 3, 4};
  const struct {
    AgeModels ages;
    const char* what;
  } cases[] = {
      {{}, "Error - the age ensemble of rec has no age model"},
      {{good, {0, 1, 3, 2.5, 4}}, "Error - age model 2 of rec descends at row 4 (age 2.50000000 after 3.00000000 in the row before)"},
      {{good, good, {0, 1, 2, 3}}, "Error - age model 3 of rec has 4 ages for 5 values"},
      {{{0, 1, NAN, 3, 4}}, "Error - age model 1 of rec has no finite age at row 3"},
      {{good, {0, 1, 2, 3, INFINITY}}, "Error - age model 2 of rec has no finite age at row 5"},
  };
  for (const auto& c : cases) {
    Runner run;
    const RunStop stop = expectstop([&] { analyse_ages(c.ages, x, settings(10, 1.0f, 1, 0, false), run.sv, "rec"); });
    EXPECT_EQ(std::string(stop.what()), c.what);
  }
}

// A member whose equal ages are averaged keeps the segment checks on the
// shared grid: too few points left stop the run, naming the series.
TEST(AgeEnsemble, AMemberOnTheSharedGridKeepsItsSegmentChecks) {
  std::vector<float> x;
  std::vector<double> good, dups;
  for (int i = 0; i < 12; ++i) {
    x.push_back(static_cast<float>(std::sin(i * 1.3)));
    good.push_back(i);
    dups.push_back(i / 2);  // pairs of equal ages: 6 points once averaged
  }
  Runner run;
  const RunStop stop =
      expectstop([&] { analyse_ages({good, good, dups}, x, settings(10, 1.0f, 2, 0, false), run.sv, "rec"); });
  EXPECT_EQ(std::string(stop.what()),
            "Error - segments of rec, age model 3 are too short: npseg = 4 with N = 6 and n50 = 2 (at least 5 points "
            "per segment are needed; lower n50)");
}

// The program with fnages writes the ensemble's file, the one the library
// lays out for the same values, ages and seed; the reader parses it back
// into the same lines.
TEST(AgeEnsembleProgram, WritesTheEnsembleResultOfTheAgeFile) {
  ScratchDir dir;
  const UnevenSeries u = uneven_ar1(150, 2.0, 41, 50.0);
  const AgeModels ages = jittered(u.t, 4, 0.2, 9);
  std::string data = "# time value\n", agetext = "# four age models\n";
  std::vector<float> x;
  for (std::size_t i = 0; i < u.t.size(); ++i) {
    char buf[200];
    std::snprintf(buf, sizeof buf, "%.6f %.6f\n", u.t[i], u.x[i]);
    data += buf;
    x.push_back(static_cast<float>(std::strtod(buf + std::strcspn(buf, " "), nullptr)));
    // Blanks, a tab and commas as separators, as a spreadsheet may write them.
    std::snprintf(buf, sizeof buf, "%.17g %.17g\t%.17g,%.17g\n", ages[0][i], ages[1][i], ages[2][i], ages[3][i]);
    agetext += buf;
  }
  writefile("d.dat", data);
  writefile("ages.txt", agetext);
  const Settings st = settings(30, 2.0f, 2, 2, true);
  const ProgramRun run = runprogram(
      "&cfg fnin = 'd.dat', fnout = 'r.out', nsim = 30, ofac = 2.0, n50 = 2, iwin = 2, mctest = .true.,\n"
      " fnages = 'ages.txt' /\n",
      kSeed);
  ASSERT_EQ(run.status, 0) << run.err;
  EXPECT_NE(run.console.find("Age model 4 of 4"), std::string::npos);

  Runner lib;
  const AgeEnsemble e = analyse_ages(ages, x, st, lib.sv, "d.dat");
  const std::vector<std::string> want = ages_lines(ages_report(e, "ages.txt", 0));
  const std::string text = readfile("r.out");
  EXPECT_EQ(splitlines(text), want);

  std::istringstream in(text);
  const AgesReport back = read_ages_report(in, "r.out");
  EXPECT_EQ(ages_lines(back), want);
  EXPECT_EQ(back.idum.size(), 4u);
  EXPECT_EQ(back.idum[3], -member_seed(kSeed, 3));
}

TEST(AgeEnsembleProgram, RefusesAnAgeFileThatDoesNotFitTheData) {
  ScratchDir dir;
  writefile("d.dat", "1 0.5\n2 0.1\n3 -0.2\n4 0.7\n5 0.3\n6 -0.4\n7 0.2\n8 0.9\n9 -0.1\n10 0.0\n");
  const std::string cfg =
      "&cfg fnin = 'd.dat', fnout = 'r.out', nsim = 5, ofac = 1.0, n50 = 1, fnages = 'a.txt' /\n";
  const struct {
    const char* ages;
    const char* err;
  } cases[] = {
      {"1 1\n2 2\n3\n", "Error - a.txt, line 3 has 1 ages, not 2 (one per age model)"},
      {"1\n2\nx\n", "Error - a.txt, line 3: \"x\" is not an age"},
      {"# nine rows\n1\n2\n3\n4\n5\n6\n7\n8\n9\n", "Error - age model 1 of d.dat has 9 ages for 10 values"},
      {"1 1\n2 2\n3 3\n4 4\n5 5\n6 6\n7 5\n8 8\n9 9\n10 10\n",
       "Error - age model 2 of d.dat descends at row 7 (age 5.00000000 after 6.00000000 in the row before)"},
  };
  for (const auto& c : cases) {
    writefile("a.txt", c.ages);
    const ProgramRun run = runprogram(cfg, kSeed);
    EXPECT_EQ(run.status, 1);
    EXPECT_EQ(run.err, std::string(c.err) + "\n");
    EXPECT_FALSE(std::filesystem::exists("r.out"));
  }
}
