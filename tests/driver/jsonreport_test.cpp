// SPDX-License-Identifier: MIT
// vespra --report FILE: the JSON report beside an unchanged result file,
// and the names it refuses.
#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <string>
#include <vector>

#include "driver/clirun.h"
#include "driver/programrun.h"
#include "output/json.h"
#include "support/synthetic.h"
#include "support/testsupport.h"

namespace fs = std::filesystem;
using namespace vespra;
using namespace vespra::test;

namespace {

// Both tests run on this text. Its nsim = 200 sets the 1/201 floor checked on the p-values, and
// its fnin and fnout are two of the names the report must refuse, so a change here has to be
// carried into those checks.
const char* const kConfig =
    "&cfg fnin = 'red.dat', fnout = 'out.txt', nsim = 200, ofac = 2.0, n50 = 2, iwin = 2, mctest = .true. /\n";

// The elapsed time differs from run to run, so lines holding it are dropped before two result
// files are compared. Each kept line is rejoined with a newline, so a difference in the final
// newline alone goes unnoticed.
std::string without_elapsed(const std::string& text) {
  std::string out;
  for (const std::string& line : splitlines(text))
    if (line.find("Elapsed time") == std::string::npos) out += line + "\n";
  return out;
}

}  // namespace

TEST(JsonReport, WrittenBesideTheSameResultFileAndConsistentWithIt) {
  ScratchDir dir;
  writefile("run.cfg", kConfig);
  writefile("red.dat", ar1datafile(300, 4.0, 7));
  const CliRun plain = runcli({"run.cfg"}, "VESPRA_SEED=99");
  ASSERT_EQ(plain.status, 0) << plain.err;
  // Read now because the second run writes out.txt again; the shared seed makes the simulated
  // parts of the two runs comparable.
  const std::string before = readfile("out.txt");
  const CliRun r = runcli({"--report", "rep.json", "run.cfg"}, "VESPRA_SEED=99");
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(without_elapsed(readfile("out.txt")), without_elapsed(before));

  const JsonValue doc = parse_json(readfile("rep.json"));
  ASSERT_EQ(doc.kind, JsonValue::object);
  EXPECT_EQ(doc.get("idum")->num, -99);
  EXPECT_EQ(doc.get("settings")->get("nsim")->num, 200);
  EXPECT_EQ(doc.get("settings")->get("window")->str, "Hanning");
  const JsonValue* fw = doc.get("familywise");
  ASSERT_EQ(fw->kind, JsonValue::object);
  const double f90 = fw->get("factors")->get("90")->num, f95 = fw->get("factors")->get("95")->num,
               f99 = fw->get("factors")->get("99")->num;
  EXPECT_LE(f90, f95);
  EXPECT_LE(f95, f99);
  // Every peak of the report against the result file's rows: above the 95 %
  // chi-square level at its row, the largest Gxx_corr of its run, and its
  // family-wise verdict the factor's.
  const auto rows = resultrows(readfile("out.txt"));
  const JsonValue* peaks = doc.get("peaks");
  ASSERT_EQ(peaks->kind, JsonValue::array);
  ASSERT_FALSE(peaks->items.empty());
  for (const JsonValue& p : peaks->items) {
    // The report's row numbers index rows directly, from zero.
    const auto row = static_cast<std::size_t>(p.get("row")->num);
    const auto first = static_cast<std::size_t>(p.get("first_row")->num), last = static_cast<std::size_t>(p.get("last_row")->num);
    ASSERT_LT(last, rows.size());
    EXPECT_GT(first, 0u);
    for (std::size_t j = first; j <= last; ++j) {
      // Column 2 holds Gxx_corr and column 8 the 95 % chi-square level.
      EXPECT_GT(rows[j][2], rows[j][8]) << j;
      EXPECT_LE(rows[j][2], rows[row][2]) << j;
    }
    // The row before the run must not exceed its level, or the run would have begun earlier.
    EXPECT_FALSE(rows[first - 1][2] > rows[first - 1][8]);
    EXPECT_NEAR(p.get("frequency")->num, rows[row][0], 1e-5 * rows[row][0]);
    const double ratio = rows[row][2] / rows[row][3];
    // The ratio is rebuilt from printed, rounded values, so a verdict too close to call is
    // skipped: with f95 = 5, ratios from about 4.9995 to 5.0005 are not compared.
    if (std::fabs(ratio / f95 - 1) > 1e-4) {
      EXPECT_EQ(p.get("passes_familywise_95")->b, ratio > f95);
    }
    // With 200 simulations the smallest p-value is 1 / (200 + 1), about 0.005, never zero.
    EXPECT_GE(p.get("familywise_p")->num, 1.0 / 201);
  }
  const JsonValue* rc = doc.get("runs_test_calibrated");
  EXPECT_EQ(rc->get("n_above")->num + rc->get("n_below")->num, static_cast<double>(rows.size() - 1));
}

TEST(JsonReport, RefusesNamesOfTheRunsOtherFilesAndAMissingName) {
  ScratchDir dir;
  writefile("run.cfg", kConfig);
  writefile("red.dat", ar1datafile(300, 4.0, 7));
  // The last name is out.txt spelled another way, so comparing the strings alone would not catch
  // it.
  for (const std::string name : {"out.txt", "red.dat", "run.cfg", "vespra.log", "./out.txt"}) {
    const std::string data = readfile("red.dat");
    const CliRun r = runcli({"--report", name, "run.cfg"}, "VESPRA_SEED=99");
    EXPECT_EQ(r.status, 1) << name;
    EXPECT_NE(r.err.find("the report"), std::string::npos) << name << ": " << r.err;
    EXPECT_EQ(readfile("red.dat"), data);
    EXPECT_EQ(readfile("run.cfg"), kConfig);
    // Each name starts without a log left by the previous run.
    fs::remove("vespra.log");
  }
  // The scratch directory began without out.txt, so its absence shows that every refusal came
  // before any result was written.
  EXPECT_FALSE(fs::exists("out.txt"));
  // A missing value, an empty value and a repeated option are usage errors with status 2, unlike
  // the status 1 of a well-formed name that collides.
  for (const std::vector<std::string>& args : {std::vector<std::string>{"run.cfg", "--report"},
                                               std::vector<std::string>{"--report=", "run.cfg"},
                                               std::vector<std::string>{"--report", "a", "--report", "b", "run.cfg"}}) {
    const CliRun r = runcli(args);
    EXPECT_EQ(r.status, 2) << r.err;
    EXPECT_NE(r.err.find("--report"), std::string::npos) << r.err;
  }
  EXPECT_FALSE(fs::exists("out.txt"));
}
