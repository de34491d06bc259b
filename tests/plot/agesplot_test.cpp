// SPDX-License-Identifier: MIT
// vespra-plot on an age-ensemble result: it tells the file by its first
// line and draws the median, the quantile band, the median levels and the
// pass shares, and lists the ensemble's peaks.
#include <gtest/gtest.h>

#include <functional>
#include <sstream>
#include <string>
#include <vector>

#include "driver/ages.h"
#include "plot/plotmain.h"
#include "plot/xml.h"
#include "support/synthetic.h"
#include "support/testsupport.h"

using namespace vespra;
using namespace vespra::test;

namespace {

// An ensemble of a record with a 41-unit cycle on five slightly stretched
// chronologies, written as the program writes it.
AgesReport ensemble(bool mctest) {
  UnevenSeries u = uneven_ar1(200, 2.0, 3, 0.0, 1.0, 2.0);
  for (std::size_t i = 0; i < u.t.size(); ++i) u.x[i] += 3.0 * std::sin(6.283185307179586 * u.t[i] / 41.0);
  AgeModels ages;
  for (const double stretch : {1.0, 1.01, 0.99, 1.02, 0.98}) {
    std::vector<double> a;
    for (const double t : u.t) a.push_back(t * stretch);
    ages.push_back(a);
  }
  Settings st;
  st.nsim = 40;
  st.ofac = 2.0f;
  st.n50 = 2;
  st.iwin = 1;
  st.mctest = mctest;
  st.seed = 99;
  CapturedDiagnostics cc;
  Services sv(cc.diag);
  const std::vector<float> x = to_float(u.x);
  return ages_report(analyse_ages(ages, x, st, sv, "core.dat"), "ages.txt", 1);
}

void writeensemble(const AgesReport& r, const std::string& name) {
  std::string text;
  for (const std::string& l : ages_lines(r)) text += l + "\n";
  writefile(name, text);
}

}  // namespace

TEST(PlotAges, DrawsTheMedianTheBandTheLevelsAndThePassShares) {
  ScratchDir dir;
  for (const bool mctest : {false, true}) {
    const AgesReport r = ensemble(mctest);
    writeensemble(r, "e.out");
    std::ostringstream out, err;
    ASSERT_EQ(plot::plotmain({"e.out", "-o", "e.svg", "--peaks", "p.csv"}, out, err), 0) << err.str();
    const plot::test::XmlNode doc = plot::test::parsexml(readfile("e.svg"));
    EXPECT_EQ(doc.byclass("polygon", "quantile-band").size(), 1u);
    EXPECT_EQ(doc.byclass("polyline", "series-line").size(), 1u);
    EXPECT_EQ(doc.byclass("polyline", "level-line").size(), r.levels.size());
    EXPECT_EQ(doc.byclass("polyline", "share-line").size(), r.levels.size());
    EXPECT_EQ(r.levels.size(), mctest ? 7u : 4u);
    // One line per peak under the column names, the strong cycle among them.
    const std::vector<std::string> csv = splitlines(readfile("p.csv"));
    ASSERT_FALSE(r.peaks.empty());
    EXPECT_EQ(csv.size(), r.peaks.size() + 1);
    EXPECT_EQ(csv[0].rfind("frequency,gxx_corr_q50,period_q50,period_q025,period_q975,pass_chi2_90", 0), 0u);
  }
}

TEST(PlotAges, RefusesABrokenEnsembleFile) {
  ScratchDir dir;
  const std::vector<std::string> lines = ages_lines(ensemble(false));
  const std::size_t last = lines.size();
  std::size_t title = 0;
  while (lines[title].find("# freq ") == std::string::npos) ++title;
  const std::size_t rows = last - title - 1;  // the last line is frequency row `rows`
  const struct {
    std::function<void(std::vector<std::string>&)> change;
    std::string err;
  } cases[] = {
      {[](auto& l) { l.back() += " 1.0"; },
       "vespra-plot: e.out:" + std::to_string(last) + ": a row of 15 numbers, not 14"},
      {[](auto& l) { l.back() = l[l.size() - 2]; }, "vespra-plot: the frequencies do not increase at frequency row " +
                                                        std::to_string(rows)},
      {[](auto& l) { l.erase(l.begin() + 4); }, "vespra-plot: e.out: no \"K\" line"},
  };
  for (const auto& c : cases) {
    std::vector<std::string> broken = lines;
    c.change(broken);
    std::string text;
    for (const std::string& l : broken) text += l + "\n";
    writefile("e.out", text);
    std::ostringstream out, err;
    EXPECT_EQ(plot::plotmain({"e.out", "-o", "e.svg"}, out, err), 1);
    EXPECT_EQ(err.str(), c.err + "\n");
    EXPECT_FALSE(std::filesystem::exists("e.svg"));
  }
}
