// SPDX-License-Identifier: MIT
#include <gtest/gtest.h>

#include <functional>

#include <sys/resource.h>

#include <algorithm>
#include <cmath>
#include <csignal>
#include <filesystem>
#include <limits>
#include <stdexcept>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "driver/runcontext.h"
#include "output/resultfile.h"
#include "support/testsupport.h"
#include "support/expectstop.h"

using namespace vespra;
using vespra::test::expectstop;
namespace fs = std::filesystem;

namespace {

using Lines = std::vector<std::string>;

// A small result of three frequencies with values that print exactly.
struct Fixture {
  // The values are short binary fractions, so both the nine-digit header style and the six-digit
  // row style print them without rounding. The twelve ci values run from 5 to 16 without a repeat,
  // so a swapped column or row shows. corr is not gxx / gxxc here (4 / 3 against 1.25 in the first
  // row): the tests expect the column as given, not a recomputed ratio.
  std::vector<float> freq{0.0f, 0.25f, 0.5f}, gxx{4.0f, 2.0f, 1.0f}, gxxc{3.0f, 1.5f, 0.75f},
      gredth{2.0f, 1.5f, 1.0f}, grravg{2.5f, 2.0f, 1.25f}, corr{1.25f, 1.5f, 2.0f},
      ci80{5.0f, 6.0f, 7.0f}, ci90{8.0f, 9.0f, 10.0f}, ci95{11.0f, 12.0f, 13.0f}, ci99{14.0f, 15.0f, 16.0f};
  // Holds everything but the columns, which rep() adds. Tests change r directly and then call
  // rep() to get the report to write.
  Report r;
  // The flag decides whether rep() appends the four Monte-Carlo columns, and so whether the result
  // has 14 or 10 columns.
  Fixture(bool mctest) {
    r.file = "core12.dat";
    r.settings.ofac = 1.0f;
    r.settings.hifac = 1.0f;
    r.settings.n50 = 1;
    r.settings.iwin = 0;
    r.settings.nsim = 1000;
    r.settings.mctest = mctest;
    // A negative value means the coefficient is estimated, so the header shows r.rho under the
    // plain label and not under PRESCRIBED.
    r.settings.rhopre = -99.0f;
    r.idum = -12345;
    r.varx = 2.5f;
    r.avgdt = 0.05f;
    r.rho = 0.5f;
    r.tau = 12.5f;
    r.dof = 2.0f;
    r.bandwidth = 0.125f;
    // The argument is the false-alarm probability as a fraction: 0.0123 becomes 100 * (1 - 0.0123)
    // = 98.77, which the header shows in single precision as 98.7699966.
    r.critpercent = critical_percent(0.0123f);
    r.faccrit = 3.0f;
    r.runs.rcritlo = 40;
    r.runs.rcrithi = 61;
    r.runs.rtest = 55;
    r.elapsed = 7;
    // Set by hand to suit the settings above (iwin 0, ofac 1, n50 1). A test that changes one of
    // those three has to set this flag anew.
    r.runsvalid = true;
    // Factors on the theoretical spectrum, which give columns 7 to 10: with gredth = 1.5 the
    // levels are 3, 4.5, 6 and 9.
    r.chi.fac80 = 2.0f;
    r.chi.fac90 = 3.0f;
    r.chi.fac95 = 4.0f;
    r.chi.fac99 = 6.0f;
  }
  // The report with the fixture's columns as they are now.
  Report rep() const {
    // Works on a copy, so r itself never gains columns, and rep() can be called again after a test
    // has changed a vector.
    Report c = r;
    // The order is the column order of the file. The four empty entries keep the places of the
    // chi-square levels, columns 7 to 10, whose values come from gredth and the factors in r.chi.
    c.single = {freq, gxx, gxxc, gredth, grravg, corr, {}, {}, {}, {}};
    if (r.settings.mctest) c.single.insert(c.single.end(), {ci80, ci90, ci95, ci99});
    return c;
  }
};

// The full header for Fixture(true), 51 lines up to the "#" line before the column titles. Other
// tests rely on positions in it, counted from 0: 4 is the file name, 19 the autocorrelation and 20
// tau. The time step reads 5.00000007E-02 because that is the single-precision value nearest to
// 0.05 at nine digits.
const Lines kHeaderMc = {
    " # VESPRA 3.8",
    " #",
    " # Input:",
    " # ------",
    " # File = core12.dat",
    " # OFAC =  1.00000000",
    " # HIFAC =  1.00000000",
    " # n50 =  1",
    " # Iwin =  0",
    " # Nsim =  1000",
    " #",
    " # Initial values:",
    " # ---------------",
    " # idum =  -12345",
    " # Data variance (from data spectrum) =  2.50000000",
    " # Avg. dt =  5.00000007E-02",
    " #",
    " # Results:",
    " # --------",
    " # Avg. autocorr. coeff., rho =  0.500000000",
    " # Avg. tau =  12.5000000",
    " # Degrees of freedom =  2.00000000",
    " # 6-dB Bandwidth =  0.125000000",
    " # Critical false-alarm level (Varnelt, 1990) =  98.7699966",
    " #    ==> corresponding scaling factor for red noise =  3.00000000",
    " #",
    " # Equality of theoretical and data spectrum: Runs test",
    " # ---------------------------------------------------",
    " # 5-% acceptance region: rcritlo =  40",
    " #                        rcrithi =  61",
    " # r_test =  55",
    " #",
    " # Elapsed time [s] =  7",
    " #",
    " # Data Columns:",
    " # -------------",
    " #  1: Freq = frequency",
    " #  2: Gxx = spectrum of input data",
    " #  3: Gxx_corr = bias-corrected spectrum of input data",
    " #  4: Gred_th = theoretical AR(1) spectrum",
    " #  5: <Gred> = average spectrum of Nsim AR(1) time series (uncorrected)",
    " #  6: CorrFac = Gxx / Gxx_corr",
    " #  7: 80%-Chi2 = 80-% false-alarm level (Chi^2)",
    " #  8: 90%-Chi2 = 90-% false-alarm level (Chi^2)",
    " #  9: 95%-Chi2 = 95-% false-alarm level (Chi^2)",
    " # 10: 99%-Chi2 = 99-% false-alarm level (Chi^2)",
    " # 11: 80%-MC = 80-% false-alarm level (MC)",
    " # 12: 90%-MC = 90-% false-alarm level (MC)",
    " # 13: 95%-MC = 95-% false-alarm level (MC)",
    " # 14: 99%-MC = 99-% false-alarm level (MC)",
    " #",
};

// The 4 is one title line plus the fixture's three rows, so this fits only results of three rows.
// Tests with other row counts measure the header on a plain Fixture instead.
Lines header(const Lines& all) { return Lines(all.begin(), all.end() - 4); }  // without title and rows

// The lines between the runs-test rule and the next "#" line.
Lines runsblock(const Lines& h) {
  // The whole line is compared, so the shorter rules under the other headings do not match; only
  // the one of 51 dashes does.
  auto from = std::find(h.begin(), h.end(), " # " + std::string(51, '-'));
  EXPECT_NE(from, h.end());
  auto to = std::find(from, h.end(), " #");
  // Starts one past the rule and stops before the "#" line, so only the acceptance region or the
  // unmet requirements are left.
  return Lines(from + 1, to);
}

// Columns count from 1 and both ends are included, as in a Fortran format: column(line, 2, 13) is
// substr(1, 12).
std::string column(const std::string& line, std::size_t first, std::size_t last) {
  return line.substr(first - 1, last - first + 1);
}

}  // namespace

TEST(ResultFile, HeaderInOrder) {
    // Whole vectors are compared, so a line that is missing, added or out of order fails as well
    // as one with a wrong value.
    EXPECT_EQ(header(result_lines(Fixture(true).rep())), kHeaderMc);

  // Without mctest only the four MC lines of the column list are missing.
    Lines want = kHeaderMc;
  // Stops one short of the end to keep the closing "#" line: of the 51 lines, those at 46 to 49
  // go, columns 11 to 14 of the list.
  want.erase(want.end() - 5, want.end() - 1);
  EXPECT_EQ(header(result_lines(Fixture(false).rep())), want);

  // After duplicate averaging the analysed file is named; trailing blanks go.
  Fixture avg(false);
  avg.r.file = "TimeSeries.avg   ";
  EXPECT_EQ(result_lines(avg.rep())[4], " # File = TimeSeries.avg");
}

TEST(ResultFile, EstimatedOrPrescribedAutocorrelation) {
  // The sign of rhopre decides: -0.01 still means estimated and prints r.rho, 0.5, while 0.0 is
  // already a prescribed value and is printed itself. NaN is not below zero, so it counts as
  // prescribed too.
  const std::pair<float, const char*> cases[] = {
      {-99.0f, " # Avg. autocorr. coeff., rho =  0.500000000"},
      {-0.01f, " # Avg. autocorr. coeff., rho =  0.500000000"},
      {0.0f, " # PRESCRIBED avg. autocorr. coeff., rho =  0.00000000E+00"},
      {0.75f, " # PRESCRIBED avg. autocorr. coeff., rho =  0.750000000"},
      {std::numeric_limits<float>::quiet_NaN(), " # PRESCRIBED avg. autocorr. coeff., rho =  NaN"},
  };
  for (const auto& [rhopre, line] : cases) {
    Fixture f(false);
    f.r.settings.rhopre = rhopre;
    const Lines lines = result_lines(f.rep());
    EXPECT_EQ(lines[19], line) << rhopre;
    // tau comes from the report in both cases; a prescribed rho does not change this line.
    EXPECT_EQ(lines[20], " # Avg. tau =  12.5000000");
  }
}

TEST(ResultFile, RunsTestOnlyForItsSettings) {
  struct Case {
    std::int32_t iwin;
    float ofac;
    std::int32_t n50;
    Lines block;
  };
  // When the settings do not allow the test, the three result lines give way to one line per unmet
  // condition, in the fixed order IWin, OFAC, N50. The case {4, 1.0, 5} leaves out the OFAC line,
  // as that condition is met.
  const Case cases[] = {
      {0, 1.0f, 1, {" # 5-% acceptance region: rcritlo =  40", " #                        rcrithi =  61",
                    " # r_test =  55"}},
      {2, 4.0f, 3, {" # Test requires IWin = 0", " # Test requires OFAC = 1.0", " # Test requires N50 = 1"}},
      {0, 1.0f, 2, {" # Test requires N50 = 1"}},
      {1, 1.0f, 1, {" # Test requires IWin = 0"}},
      {0, std::nextafter(1.0f, 2.0f), 1, {" # Test requires OFAC = 1.0"}},  // exactly 1.0 only
      {4, 1.0f, 5, {" # Test requires IWin = 0", " # Test requires N50 = 1"}},
  };
  for (const Case& c : cases) {
    // Monte-Carlo columns are on for even iwin and off for odd, so the block is checked with both
    // kinds of result.
    Fixture f(c.iwin % 2 == 0);
    f.r.settings.iwin = c.iwin;
    f.r.settings.ofac = c.ofac;
    f.r.settings.n50 = c.n50;
    // The fixture's flag was set for its own settings. It has to be worked out again after the
    // three changes above, or the report would contradict itself.
    f.r.runsvalid = runs_test_valid(f.r.settings);
    EXPECT_EQ(runsblock(result_lines(f.rep())), c.block) << c.iwin << " " << c.ofac << " " << c.n50;
  }
}

TEST(ResultFile, TitleLine) {
  // The numbers are the columns, counted from 1, at which the labels start.
  const std::pair<const char*, std::size_t> labels[] = {
      {"#  Freq", 1},      {"Gxx", 19},       {"Gxx_corr", 31},  {"Gred_th", 45},  {"<Gred>", 60},
      {"CorrFac", 73},     {"80%-Chi2", 87},  {"90%-Chi2", 101}, {"95%-Chi2", 115}, {"99%-Chi2", 129},
      {"80%-MC", 144},     {"90%-MC", 158},   {"95%-MC", 172},   {"99%-MC", 186},
  };
  for (const bool mctest : {false, true}) {
    SCOPED_TRACE(mctest);
    const Fixture f(mctest);
    const Lines lines = result_lines(f.rep());
    // The title stands just before the three rows, hence fourth from the end.
    const std::string& title = lines[lines.size() - 4];
    // The widths follow from the last label: "99%-Chi2" starts at 129 and has 8 characters, ending
    // at 136; "99%-MC" starts at 186 and has 6, ending at 191. The check must stop the test here,
    // since the expected text below is built to this size.
    ASSERT_EQ(title.size(), mctest ? 191u : 136u);
    // Each label at its column, blanks everywhere else.
    std::string want(title.size(), ' ');
    // In the 136-character title the MC labels, which start at 144 and beyond, are passed over, so
    // one table serves both widths.
    for (const auto& [label, col] : labels)
      if (col < title.size()) want.replace(col - 1, std::string(label).size(), label);
    EXPECT_EQ(title, want);
  }
}

TEST(ResultFile, DataRows) {
  for (const bool mctest : {false, true}) {
    SCOPED_TRACE(mctest);
    const Fixture f(mctest);
    const Lines lines = result_lines(f.rep());
    const std::size_t ncol = mctest ? 14 : 10;
    // Header, title and three rows: 51 + 1 + 3 = 55 lines with the MC columns, 51 without them, as
    // the column list is then four lines shorter.
    ASSERT_EQ(lines.size(), kHeaderMc.size() - (mctest ? 0 : 4) + 1 + 3);
    const Lines rows(lines.end() - 3, lines.end());
    EXPECT_EQ(rows[0].substr(0, 13), " 0.000000E+00");  // the first frequency is zero
    for (std::size_t j = 0; j < 3; ++j) {
      const std::string& row = rows[j];
      // A field takes 12 characters with two blanks before it, except the first, which has one
      // blank: 14 * 10 - 1 = 139 characters, or 195 for 14 columns.
      ASSERT_EQ(row.size(), 14 * ncol - 1);
      const float g = f.gredth[j];
      // Columns 7 to 10 are worked out here from the fixture's factors 2, 3, 4 and 6.
      std::vector<float> want{f.freq[j], f.gxx[j], f.gxxc[j], g, f.grravg[j], f.corr[j],
                              2.0f * g, 3.0f * g, 4.0f * g, 6.0f * g};
      if (mctest) want.insert(want.end(), {f.ci80[j], f.ci90[j], f.ci95[j], f.ci99[j]});
      for (std::size_t k = 1; k <= ncol; ++k) {
        // Field k ends at column 14k - 1: field 1 fills columns 2 to 13, field 2 columns 16 to 27.
        // The two columns before a later field, 14 and 15 for field 2, must be blank, so that
        // numbers never run together.
        const std::string field = column(row, 14 * k - 12, 14 * k - 1);
        EXPECT_DOUBLE_EQ(std::stod(field), want[k - 1]) << "row " << j + 1 << " column " << k;
        if (k > 1) {
          EXPECT_EQ(column(row, 14 * k - 14, 14 * k - 13), "  ");
        }
      }
      EXPECT_EQ(row[0], ' ');
    }
  }
  // The second row in full: four chi-square levels of gredth = 1.5.
  const Fixture f(false);
  const Lines lines = result_lines(f.rep());
  // The second of three rows is the last but one line. Mantissas start with 0., so 2.0 reads
  // 0.200000E+01.
  EXPECT_EQ(lines[lines.size() - 2],
            " 0.250000E+00  0.200000E+01  0.150000E+01  0.150000E+01  0.200000E+01  0.150000E+01"
            "  0.300000E+01  0.450000E+01  0.600000E+01  0.900000E+01");
}

namespace {

// Runners that take the tasks out of order: backwards, the even ones
// backwards and then the odd ones, and at once on three threads.
const std::pair<const char*, TaskRunner> kRunners[] = {
    {"backwards",
     [](std::size_t n, const std::function<void(std::size_t)>& task) {
       // The index is tested before it is lowered, so the loop ends after task 0 and does nothing
       // for n = 0, although the type is unsigned.
       for (std::size_t i = n; i-- > 0;) task(i);
     }},
    {"evens backwards, then odds",
     [](std::size_t n, const std::function<void(std::size_t)>& task) {
       for (std::size_t i = n; i-- > 0;)
         if (i % 2 == 0) task(i);
       for (std::size_t i = 1; i < n; i += 2) task(i);
     }},
    {"three threads",
     [](std::size_t n, const std::function<void(std::size_t)>& task) {
       std::vector<std::thread> threads;
       // Thread t takes tasks t, t + 3, t + 6 and so on, so no task runs twice. Tasks do run at
       // the same time, so they must not write to shared data.
       for (std::size_t t = 0; t < 3; ++t)
         threads.emplace_back([&task, n, t] {
           for (std::size_t i = t; i < n; i += 3) task(i);
         });
       // The threads hold a reference to the caller's task, so they have to end before the runner
       // returns. The caller may also read the results as soon as it does.
       for (std::thread& th : threads) th.join();
     }},
};

std::string joined(const Lines& pieces) {
  std::string all;
  for (const std::string& p : pieces) all += p;
  return all;
}

}  // namespace

// Rows formatted in blocks by tasks in any order give the lines of the
// sequential writer, and the file holds exactly those lines.
TEST(ResultFile, RowsFormattedAsTasksAreTheSequentialLines) {
  const std::size_t k = kResultRowsPerTask;
  // The row counts lie on both sides of the block borders: no rows, one row, a block less one,
  // exactly full blocks, and a last block only partly filled.
  for (const std::size_t nrows : {std::size_t{0}, std::size_t{1}, k - 1, k, k + 1, 2 * k, 3 * k + 5}) {
    // Frequencies j / 4, which E12.6 prints exactly, tell each row's place.
    std::vector<float> cols[10];
    // The other columns hold multiples of 0.37, which are rounded in print. That does no harm, as
    // they are compared only as text against the sequential lines.
    for (std::size_t c = 0; c < 10; ++c)
      for (std::size_t j = 0; j < nrows; ++j)
        cols[c].push_back(c == 0 ? static_cast<float>(j) * 0.25f : static_cast<float>(j) * 0.37f + static_cast<float>(c));
    for (const bool mctest : {false, true}) {
      SCOPED_TRACE(std::to_string(nrows) + " rows, mctest " + std::to_string(mctest));
      Fixture f(mctest);
      std::vector<float>* vecs[] = {&f.freq, &f.gxx, &f.gxxc, &f.gredth, &f.grravg, &f.corr,
                                    &f.ci80, &f.ci90, &f.ci95, &f.ci99};
      // Without Monte Carlo the four ci vectors are emptied; rep() leaves them out then, so their
      // length does not matter.
      for (std::size_t c = 0; c < 10; ++c) *vecs[c] = (c < 6 || mctest) ? cols[c] : std::vector<float>();
      const Lines sequential = result_lines(f.rep());
      // The index of the first row: header lines plus the title. It is measured on a three-row
      // fixture, because header() cuts off exactly three rows and a title.
      const std::size_t head = header(result_lines(Fixture(mctest).rep())).size() + 1;
      ASSERT_EQ(sequential.size(), head + nrows);
      for (std::size_t j = 0; j < nrows; ++j)
        ASSERT_EQ(std::stod(sequential[head + j].substr(1, 12)), 0.25 * static_cast<double>(j)) << "row " << j;
      std::string text;
      for (const std::string& l : sequential) text += l + '\n';
      EXPECT_EQ(joined(result_blocks(f.rep())), text);
      for (const auto& [name, runner] : kRunners) {
        SCOPED_TRACE(name);
        std::size_t ntasks = 0;
        // Passes the work on to the runner and notes how many tasks it was asked for, so that the
        // split into blocks can be checked too.
        const TaskRunner counted = [&](std::size_t n, const std::function<void(std::size_t)>& task) {
          ntasks = n;
          runner(n, task);
        };
        EXPECT_EQ(result_lines(f.rep(), counted), sequential);
        // Rounded up to whole blocks: no rows give 0 tasks, k rows give 1 and k + 1 rows give 2k /
        // k = 2.
        EXPECT_EQ(ntasks, (nrows + k - 1) / k);
        EXPECT_EQ(joined(result_blocks(f.rep(), runner)), text);
      }
      test::ScratchDir dir;
      ResultFile("out.txt").write(f.rep(), kRunners[2].second);
      EXPECT_EQ(test::readfile("out.txt"), text);
    }
  }
}

TEST(ResultFile, MismatchedArraysAreRefused) {
  Fixture f(true);
  const std::vector<float> ci95 = f.ci95;
  // One MC column now has two values against three frequencies.
  f.ci95.resize(2);
  EXPECT_THROW(result_lines(f.rep()), std::invalid_argument);
  // Put back first, so that the second refusal can come only from corr. An empty column is
  // accepted for the chi-square places alone, not for one of the first six.
  f.ci95 = ci95;
  f.corr.clear();
  EXPECT_THROW(result_lines(f.rep()), std::invalid_argument);
}

TEST(ResultFile, ElapsedSeconds) {
  // Start and end are milliseconds of the day, and the result is cut to whole seconds: 1000 to
  // 2999 is 1999 ms, so 1. An end before the start means midnight was passed, and a day of
  // 86400000 ms is added: 86399000 to 1000 makes 2000 ms, so 2.
  const std::tuple<std::int32_t, std::int32_t, std::int32_t> cases[] = {
      {0, 999, 0},           {1000, 2999, 1},     {5000, 5000, 0},       {0, 86399999, 86399},
      {86399000, 1000, 2},   {86399999, 0, 0},    {86000000, 400000, 800}, {43200000, 43199999, 86399},
  };
  for (const auto& [start, end, secs] : cases) EXPECT_EQ(elapsed_seconds(start, end), secs) << start << " " << end;
}

namespace {
// A directory is listed in no particular order, so the names are sorted before they are compared.
Lines dirlisting(const fs::path& dir) {
  Lines names;
  for (const auto& e : fs::directory_iterator(dir)) names.push_back(e.path().filename().string());
  std::sort(names.begin(), names.end());
  return names;
}

// Expects the write to fail: checks that the message goes to the log, indented by two blanks, with
// nothing for the console, and returns the text of the stop. A write that succeeds is recorded as
// a failure and gives an empty string.
std::string cannotcreate(const std::string& fnout, const Report& r) {
  try {
    ResultFile(fnout).write(r);
  } catch (const RunStop& stop) {
    EXPECT_EQ(stop.loglines(), Lines{"  Error - Can't create " + fnout});
    EXPECT_TRUE(stop.consolelines().empty());
    return stop.what();
  }
  ADD_FAILURE() << "written: " << fnout;
  return {};
}
}  // namespace

TEST(ResultFile, WrittenWholeAndAtomically) {
  test::ScratchDir dir;
  const Fixture f(true);
  test::writefile("out.txt", "an earlier result\n");
  ResultFile("out.txt").write(f.rep());
  std::string want;
  for (const std::string& l : result_lines(f.rep())) want += l + '\n';
  EXPECT_EQ(test::readfile("out.txt"), want);
  EXPECT_EQ(dirlisting(dir.path()), Lines{"out.txt"});  // no temporary left behind

  // The same in a subdirectory, which must also hold nothing but the result afterwards.
  fs::create_directory("sub");
  ResultFile("sub/res.out").write(f.rep());
  EXPECT_EQ(test::readfile("sub/res.out"), want);
  EXPECT_EQ(dirlisting("sub"), Lines{"res.out"});
}

TEST(ResultFile, FailedWriteKeepsTheEarlierResult) {
  test::ScratchDir dir;
  Fixture f(true);
  // A row of 14 columns takes 196 bytes with its line end, so 20000 rows make about 3.9 MB, far
  // beyond the 64 KiB allowed below.
  std::vector<float> many(20000, 1.0f);
  f.freq = f.gxx = f.gxxc = f.gredth = f.grravg = f.corr = many;
  f.ci80 = f.ci90 = f.ci95 = f.ci99 = many;
  test::writefile("out.txt", "an earlier result\n");

  // A file-size limit makes the writes fail part-way through.
  rlimit saved{};
  ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &saved), 0);
  // By default this signal ends the process when a write passes the limit. Ignored, it lets the
  // write fail with an error that the writer can report.
  auto* previous = std::signal(SIGXFSZ, SIG_IGN);
  rlimit small = saved;
  // Only the soft limit is lowered. The hard one stays, so the old value can be set again without
  // privileges.
  small.rlim_cur = 64 * 1024;
  ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &small), 0);
  const std::string what = test::expectstop([&] { ResultFile("out.txt").write(f.rep()); }).what();
  // The limit is lifted before the signal gets its old handling back, and before the checks below
  // produce output of their own.
  setrlimit(RLIMIT_FSIZE, &saved);
  std::signal(SIGXFSZ, previous);

  EXPECT_EQ(what, "Error - Can't write out.txt: File too large");
  EXPECT_EQ(test::readfile("out.txt"), "an earlier result\n");
  EXPECT_EQ(dirlisting(dir.path()), Lines{"out.txt"});
}

// A value that is not a finite number never reaches the file: the run stops
// naming the first one, and an earlier result stays.
TEST(ResultFile, RefusesValuesThatAreNotFinite) {
  const float nan = std::numeric_limits<float>::quiet_NaN();
  const float inf = std::numeric_limits<float>::infinity();
  struct Case {
    // Puts one bad value into an otherwise good fixture; `what` is the place the message must
    // name.
    std::function<void(Fixture&)> spoil;
    std::string what;
  };
  // A bad column value is named by its column title and the frequency of its row, a bad header
  // value by its label alone. The infinite fac99 spoils the level in all three rows, and the
  // first, at frequency 0, is reported.
  const Case cases[] = {
      {[&](Fixture& f) { f.gxxc[0] = inf; }, "Gxx_corr at f = 0.00000000E+00"},
      {[&](Fixture& f) { f.corr[2] = nan; }, "CorrFac at f = 0.500000000"},
      {[&](Fixture& f) { f.r.chi.fac99 = inf; }, "99%-Chi2 at f = 0.00000000E+00"},
      {[&](Fixture& f) { f.ci95[1] = -inf; }, "95%-MC at f = 0.250000000"},
      {[&](Fixture& f) { f.r.tau = nan; }, "Avg. tau"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    test::ScratchDir dir;
    Fixture f(true);
    c.spoil(f);
    test::writefile("out.txt", "an earlier result\n");
    const RunStop stop = expectstop([&] { ResultFile("out.txt").write(f.rep()); });
    const std::string line =
        "Error - the result holds a value that is not a finite number (" + c.what + "); out.txt was not written";
    EXPECT_EQ(stop.what(), line);
    EXPECT_EQ(stop.loglines(), Lines{"  " + line});
    EXPECT_EQ(test::readfile("out.txt"), "an earlier result\n");
    // The refusal leaves no temporary file beside the earlier result.
    EXPECT_EQ(dirlisting(dir.path()), Lines{"out.txt"});
  }
}

TEST(ResultFile, CannotCreate) {
  test::ScratchDir dir;
  const Fixture f(false);
  EXPECT_EQ(cannotcreate("nodir/out.txt", f.rep()), "Error - Can't create nodir/out.txt");
  fs::create_directory("taken");  // a directory of that name cannot be replaced
  // With a file inside, the directory is not empty. The listing below shows that its content
  // survived the attempt.
  test::writefile("taken/keep", "x");
  EXPECT_EQ(cannotcreate("taken", f.rep()), "Error - Can't create taken");
  EXPECT_EQ(dirlisting(dir.path()), Lines{"taken"});
  EXPECT_EQ(dirlisting("taken"), Lines{"keep"});
}
