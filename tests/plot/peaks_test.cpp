// SPDX-License-Identifier: MIT
// The table of peaks, `vespra-plot --peaks`: on a hand-made spectrum whose
// table is known, and on real analyses (the example record and pure red
// noise) checked against the result file by the definition of a peak.
#include <gtest/gtest.h>

#include <sys/wait.h>

#include <cstdlib>
#include <filesystem>
#include <sstream>

#include "driver/programrun.h"
#include "plot/fixture.h"
#include "plot/plotmain.h"
#include "plot/resultreader.h"
#include "plot/spectrumplot.h"
#include "plot/xml.h"
#include "support/synthetic.h"
#include "support/testsupport.h"

using namespace vespra;
using namespace vespra::plot;
using namespace vespra::plot::test;
namespace fs = std::filesystem;

namespace {

// Levels of simple factors on Gred_th: 95 % twice it, 99 % four times, the
// critical level three times; the Monte-Carlo levels 3 and 6 everywhere.
// The zero-frequency row is far above every level, and so is its neighbour.
Fixture handmade(bool mctest) {
  Fixture fx;
  fx.mctest = mctest;
  fx.fac80 = 1.25f, fx.fac90 = 1.5f, fx.fac95 = 2.0f, fx.fac99 = 4.0f, fx.faccrit = 3.0f;
  const float rows[][3] = {  // freq, Gxx_corr, Gred_th
      {0.0f, 10.0f, 1.0f},  {0.05f, 5.0f, 1.0f}, {0.1f, 2.5f, 1.0f}, {0.15f, 1.0f, 1.0f}, {0.2f, 3.0f, 2.0f},
      {0.25f, 5.0f, 2.0f},  {0.3f, 9.0f, 2.0f},  {0.35f, 1.0f, 2.0f}, {0.4f, 2.2f, 1.0f}};
  for (const auto& r : rows) {
    Row row{r[0], r[1], r[1], r[2], r[2], 1.0f};
    row.ci80 = row.ci90 = 2.0f, row.ci95 = 3.0f, row.ci99 = 6.0f;
    fx.rows.push_back(row);
  }
  return fx;
}

std::string peaksof(const std::string& resulttext) {
  vespra::test::writefile("r.out", resulttext);
  std::ostringstream out, err;
  EXPECT_EQ(plotmain({"r.out", "--peaks", "-"}, out, err), 0) << err.str();
  return out.str();
}

}  // namespace

// Runs above the 95 % level: rows 1-2 (frequency 0 is never part of one),
// 5-6 and 8, each given at its largest ratio to the 95 % level.
TEST(PeaksTable, HandMadeSpectrum) {
  vespra::test::ScratchDir dir;
  EXPECT_EQ(peaksof(resulttext(handmade(false))),
            "frequency,period,Gxx_corr,ratio_95_chi2,ratio_99_chi2,passes_critical\n"
            "0.05,20,5,2.5,1.25,true\n"
            "0.3,3.33333,9,2.25,1.125,true\n"
            "0.4,2.5,2.2,1.1,0.55,false\n");
  EXPECT_EQ(peaksof(resulttext(handmade(true))),
            "frequency,period,Gxx_corr,ratio_95_chi2,ratio_99_chi2,ratio_95_mc,ratio_99_mc,passes_critical\n"
            "0.05,20,5,2.5,1.25,1.66667,0.833333,true\n"
            "0.3,3.33333,9,2.25,1.125,3,1.5,true\n"
            "0.4,2.5,2.2,1.1,0.55,0.733333,0.366667,false\n");

  // The picture marks the same rows and labels no peak at frequency 0.
  std::istringstream in(resulttext(handmade(false)));
  const XmlNode svg = parsexml(plotsvg(readresult(in, "r.out")));
  EXPECT_EQ(svg.byclass("circle", "peak-marker").size(), 5u);
  std::vector<std::string> labels;
  for (const XmlNode* t : svg.byclass("text", "peak-label")) labels.push_back(t->alltext());
  const std::vector<std::string> periods = {"period 20", "period 3.33", "period 2.5"};
  ASSERT_FALSE(labels.empty());
  EXPECT_EQ(labels[0], "period 20");  // the strongest
  for (const auto& l : labels) EXPECT_NE(std::find(periods.begin(), periods.end(), l), periods.end()) << l;
}

namespace {

std::vector<std::string> fields(const std::string& line) {
  std::vector<std::string> f;
  std::string cell;
  std::istringstream in(line);
  while (std::getline(in, cell, ',')) f.push_back(cell);
  return f;
}

// The analysis and the table by the two programs, as a user runs them.
struct Analysed {
  std::string result;
  std::vector<std::vector<std::string>> table;  // the CSV, header row first
};

Analysed analyse(const std::string& cfg, const std::string& datafile, const std::string& data) {
  vespra::test::writefile("run.cfg", cfg);
  vespra::test::writefile(datafile, data);
  const std::string cmd = "VESPRA_SEED=4242 '" + std::string(VESPRA_EXE) + "' run.cfg >/dev/null 2>&1 && '" +
                          VESPRA_PLOT_EXE + "' --peaks peaks.csv out.txt";
  const int w = std::system(cmd.c_str());
  EXPECT_TRUE(WIFEXITED(w) && WEXITSTATUS(w) == 0) << cmd;
  EXPECT_FALSE(fs::exists("out.svg"));  // only the table was asked for
  Analysed a;
  a.result = vespra::test::readfile("out.txt");
  for (const std::string& line : vespra::test::splitlines(vespra::test::readfile("peaks.csv"))) a.table.push_back(fields(line));
  return a;
}

// The table against the result file: one row per maximal run of frequencies
// above 0 where Gxx_corr exceeds the 95 % chi-square level, at the run's
// largest Gxx_corr (not its largest ratio: the level falls with frequency,
// which would pull every peak to a shorter period), with the file's values
// and the ratios at that row.
void expectpeaksof(const Analysed& a) {
  const auto rows = vespra::test::resultrows(a.result);
  const double faccrit = vespra::test::headervalue(a.result, "corresponding scaling factor for red noise");
  ASSERT_FALSE(a.table.empty());
  EXPECT_EQ(a.table[0], (std::vector<std::string>{"frequency", "period", "Gxx_corr", "ratio_95_chi2", "ratio_99_chi2",
                                                  "ratio_95_mc", "ratio_99_mc", "passes_critical"}));
  std::vector<std::size_t> runpeaks;
  for (std::size_t i = 1; i < rows.size(); ++i) {
    if (!(rows[i][2] > rows[i][8])) continue;
    const bool starts = !(rows[i - 1][2] > rows[i - 1][8]) || i == 1;
    if (starts) runpeaks.push_back(i);
    else if (rows[i][2] > rows[runpeaks.back()][2]) runpeaks.back() = i;
  }
  ASSERT_EQ(a.table.size(), runpeaks.size() + 1);
  for (std::size_t k = 0; k < runpeaks.size(); ++k) {
    const auto& row = rows[runpeaks[k]];
    const auto& t = a.table[k + 1];
    ASSERT_EQ(t.size(), 8u);
    EXPECT_GT(std::stod(t[0]), 0.0);
    EXPECT_LT(vespra::test::relerr(std::stod(t[0]), row[0]), 1e-6);
    EXPECT_LT(vespra::test::relerr(std::stod(t[1]), 1.0 / row[0]), 1e-5);
    EXPECT_LT(vespra::test::relerr(std::stod(t[2]), row[2]), 1e-6);
    const int levelcol[] = {8, 9, 12, 13};
    for (int j = 0; j < 4; ++j)
      EXPECT_LT(vespra::test::relerr(std::stod(t[3 + j]), row[2] / row[levelcol[j]]), 1e-5) << "column " << 4 + j;
    EXPECT_EQ(t[7], row[2] > row[3] * faccrit ? "true" : "false");
  }
}

}  // namespace

TEST(PeaksTable, ExampleRecordThroughThePrograms) {
  vespra::test::ScratchDir dir;
  const fs::path examples = fs::path(VESPRA_SOURCE_DIR) / "examples";
  const Analysed a = analyse("&cfg fnin = 'example.dat', fnout = 'out.txt', nsim = 1000, ofac = 4.0, n50 = 3, "
                             "iwin = 2, mctest = .true. /\n",
                             "example.dat", vespra::test::readfile(examples / "example.dat"));
  expectpeaksof(a);
  // The record's cycles of 100 and 41 kyr are peaks, the 100 kyr one above
  // the critical level.
  for (const double cycle : {100.0, 41.0}) {
    const auto it = std::find_if(a.table.begin() + 1, a.table.end(),
                                 [&](const auto& t) { return std::fabs(std::stod(t[1]) / cycle - 1) < 0.1; });
    ASSERT_NE(it, a.table.end()) << cycle;
    if (cycle == 100.0) {
      EXPECT_EQ((*it)[7], "true");
    }
  }
}

TEST(PeaksTable, PureRedNoiseThroughThePrograms) {
  vespra::test::ScratchDir dir;
  // One rectangular segment: the frequency-0 row is a ratio of rounding
  // residues there, and never a peak.
  for (const unsigned seed : {3u, 5u, 8u}) {
    SCOPED_TRACE(seed);
    const Analysed a = analyse("&cfg fnin = 'noise.dat', fnout = 'out.txt', nsim = 200, ofac = 1.0, n50 = 1, "
                               "iwin = 0, mctest = .true. /\n",
                               "noise.dat", vespra::test::ar1datafile(500, 5.0, seed));
    expectpeaksof(a);
  }
}

// With the report of the same run, the Nyquist row of an evenly spaced
// record (all its power put there) is no peak, the table gains the
// report's columns and the picture its family-wise level; without it the
// result file alone cannot tell that the record was evenly spaced.
TEST(PeaksTable, ReportExcludesTheNyquistRowAndAddsItsColumns) {
  vespra::test::ScratchDir dir;
  std::string data;
  vespra::test::TestRng rng(5);
  for (int i = 0; i < 256; ++i)
    data += std::to_string(i) + " " + std::to_string((i % 2 == 0 ? 3.0 : -3.0) + rng.normal()) + "\n";
  vespra::test::writefile("even.dat", data);
  vespra::test::writefile("run.cfg", "&cfg fnin = 'even.dat', fnout = 'out.txt', nsim = 200, ofac = 1.0, n50 = 1, "
                                     "iwin = 0, mctest = .true. /\n");
  const std::string run = "VESPRA_SEED=4242 '" + std::string(VESPRA_EXE) + "' --report rep.json run.cfg >/dev/null 2>&1";
  ASSERT_EQ(std::system(run.c_str()), 0);
  const auto table = [](const std::string& extra) {
    // Piece by piece: a chain of concatenations here draws a false -Wrestrict from GCC 12.
    std::string cmd = vespra::test::shellquote(VESPRA_PLOT_EXE);
    cmd += ' ';
    cmd += extra;
    cmd += " --peaks peaks.csv out.txt";
    EXPECT_EQ(std::system(cmd.c_str()), 0) << cmd;
    std::vector<std::vector<std::string>> t;
    for (const std::string& line : vespra::test::splitlines(vespra::test::readfile("peaks.csv"))) t.push_back(fields(line));
    return t;
  };
  const auto nyquist = [](const std::vector<std::vector<std::string>>& t) {
    return std::count_if(t.begin() + 1, t.end(), [](const auto& row) { return std::stod(row[0]) == 0.5; });
  };
  const auto plain = table("");
  EXPECT_EQ(nyquist(plain), 1);
  const auto judged = table("--report rep.json");
  EXPECT_EQ(nyquist(judged), 0);
  ASSERT_FALSE(judged.empty());
  EXPECT_EQ(judged[0].size(), plain[0].size() + 3);
  EXPECT_EQ(judged[0].back(), "leakage_of");
  for (std::size_t k = 1; k < judged.size(); ++k) {
    EXPECT_GT(std::stod(judged[k][8]), 0.0);
    EXPECT_TRUE(judged[k][9] == "true" || judged[k][9] == "false");
  }
  std::string cmd = vespra::test::shellquote(VESPRA_PLOT_EXE);
  cmd += " --report rep.json out.txt pic.svg";
  ASSERT_EQ(std::system(cmd.c_str()), 0);
  const XmlNode svg = parsexml(vespra::test::readfile("pic.svg"));
  bool drawn = false;
  for (const XmlNode* e : svg.byclass("g", "legend-entry")) drawn = drawn || e->attr("data-series") == "familywise";
  EXPECT_TRUE(drawn);
  // A report of another result is refused.
  vespra::test::writefile("other.json", "{\"rows\": 3, \"peaks\": [], \"excluded_rows\": []}");
  std::string wrong = vespra::test::shellquote(VESPRA_PLOT_EXE);
  wrong += " --report other.json out.txt x.svg 2>/dev/null";
  const int w = std::system(wrong.c_str());
  EXPECT_TRUE(WIFEXITED(w) && WEXITSTATUS(w) == 1);
  EXPECT_FALSE(fs::exists("x.svg"));
}
