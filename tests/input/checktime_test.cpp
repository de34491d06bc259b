// SPDX-License-Identifier: MIT
#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <string>
#include <vector>

#include "input/checktime.h"
#include "input/datafile.h"
#include "support/testsupport.h"
#include "support/expectstop.h"

namespace vespra {
namespace {

namespace fs = std::filesystem;
using test::CapturedDiagnostics;
using test::expectstop;
using test::readfile;
using test::ScratchDir;
using test::splitlines;
using test::writefile;

using Floats = std::vector<float>;
using Lines = std::vector<std::string>;

// Reads the n points of "TimeSeries.avg" back as the run does after
// averaging; the times as the file gives them.
Series readaveraged(std::size_t n) {
  CapturedDiagnostics cc;
  ScanResult scan = scandata(cc.diag, kAveragedFile, 1, 1.0f, 1.0f);
  // A wrong count is recorded but does not end the test; the arrays below take their length from
  // n, and readseries throws when that differs from the number of records scanned.
  EXPECT_EQ(scan.n, static_cast<std::int32_t>(n));
  Series s;
  s.t.assign(n, 0.0f);
  s.x.assign(n, 0.0f);
  readseries(scan, s);
  // readseries leaves times measured from s.t0, so the origin is added back in double precision
  // before the sum is narrowed. For a file that starts at -2 and ends at 7 the stored times are 0
  // and 9, and 9 comes back as -2 + 9 = 7.
  for (float& t : s.t) t = static_cast<float>(s.t0 + t);
  return s;
}

TEST(CheckTime, AveragesDuplicateTimes) {
  struct Case {
    const char* label;
    Floats t, x, tout, xout;
    Lines log;
  };
  // Each group of equal times becomes one point holding the mean and gives one note, however many
  // points it had: the values 1, 2 and 4 at time 3 become 7/3 with a single line in the log.
  const Case cases[] = {
      {"one pair inside",
       {1, 2, 3, 3, 4},
       {10, 20, 30, 50, 60},
       {1, 2, 3, 4},
       {10, 20, 40, 60},
       {" Duplicate time at t = 0.300000E+01 ...averaging data"}},
      {"pair at the end", {1, 2, 3, 3}, {1, 2, 3, 4}, {1, 2, 3}, {1, 2, 3.5f}, {" Duplicate time at t = 0.300000E+01 ...averaging data"}},
      {"two groups, one of three",
       {1, 1, 2, 3, 3, 3},
       {1, 3, 5, 1, 2, 4},
       {1, 2, 3},
       {2, 5, 7.0f / 3.0f},
       {" Duplicate time at t = 0.100000E+01 ...averaging data", " Duplicate time at t = 0.300000E+01 ...averaging data"}},
      // Summed in order in single precision: (1e8 + 1) - 1e8 is 0, not 1.
      {"mean summed in order in single precision",
       {-2, -2, -2, 7},
       {1.0e8f, 1.0f, -1.0e8f, 5},
       {-2, 7},
       {0.0f, 5},
       {" Duplicate time at t = -.200000E+01 ...averaging data"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    ScratchDir dir;
    CapturedDiagnostics cc;
    Series series;
    series.t = c.t;
    series.x = c.x;
    EXPECT_TRUE(checktime(cc.diag, series));
    EXPECT_EQ(series.t, c.tout);
    EXPECT_EQ(series.x, c.xout);
    EXPECT_EQ(splitlines(cc.log.str()), c.log);
    EXPECT_TRUE(cc.console.str().empty());
    const Series back = readaveraged(c.tout.size());
    EXPECT_EQ(back.t, c.tout);
    EXPECT_EQ(back.x, c.xout);
  }
}

TEST(CheckTime, AveragedFileContentReplacesAnOldFile) {
  ScratchDir dir;
  // The old content is far longer than the four new lines, so bytes left behind by writing over
  // its start would show in the comparison.
  writefile(kAveragedFile, std::string(5000, 'x') + "\n");
  CapturedDiagnostics cc;
  Series series;
  series.t = {1, 2, 3, 3, 4};
  series.x = {10, 20, 30, 50, 60};
  ASSERT_TRUE(checktime(cc.diag, series));
  EXPECT_EQ(readfile(kAveragedFile),
            " 1.00000000 10.0000000\n 2.00000000 20.0000000\n 3.00000000 40.0000000\n 4.00000000 60.0000000\n");
  EXPECT_EQ(std::distance(fs::directory_iterator("."), fs::directory_iterator()), 1);  // no temporary left
}

// Times are held from the first time of the file; the averaged file and the
// notes give them as the file did, and reading it back restores the series.
TEST(CheckTime, AveragedFileKeepsTheTimesOfTheDataFile) {
  ScratchDir dir;
  CapturedDiagnostics cc;
  Series series;
  // Near 2450000 neighbouring floats lie 0.25 apart, so steps of 0.05 survive only as small
  // offsets from a double origin.
  series.t0 = 2450000.0;
  series.t = {0.0f, 0.05f, 0.05f, 0.1f};
  series.x = {1, 2, 4, 5};
  ASSERT_TRUE(checktime(cc.diag, series));
  // The note has six significant digits, too few to show the .05 of the time it reports; the file
  // has nine.
  EXPECT_EQ(splitlines(cc.log.str()), Lines{" Duplicate time at t = 0.245000E+07 ...averaging data"});
  EXPECT_EQ(readfile(kAveragedFile), " 2450000.00 1.00000000\n 2450000.05 3.00000000\n 2450000.10 5.00000000\n");
  ScanResult scan = scandata(cc.diag, kAveragedFile, 1, 1.0f, 1.0f);
  ASSERT_EQ(scan.n, 3);
  Series back;
  back.t.assign(3, 0.0f);
  back.x.assign(3, 0.0f);
  readseries(scan, back);
  EXPECT_EQ(back.t0, 2450000.0);
  // Exact equality needs 2450000.05 to be read in double precision and the origin subtracted
  // before narrowing; narrowed first, it would be 2450000 and its offset 0.
  EXPECT_EQ(back.t, series.t);
  EXPECT_EQ(back.x, series.x);
}

// The mean is (1 + 2 + 6) / 3 = 3. checktime returns normally with one point left; it is the scan
// of the averaged file, which needs two records, that stops.
TEST(CheckTime, ThreeEqualTimesLeaveOnePointThatTheRescanRejects) {
  ScratchDir dir;
  CapturedDiagnostics cc;
  Series series;
  series.t = {5, 5, 5};
  series.x = {1, 2, 6};
  ASSERT_TRUE(checktime(cc.diag, series));
  EXPECT_EQ(series.t, Floats{5});
  EXPECT_EQ(series.x, Floats{3});
  EXPECT_EQ(splitlines(cc.log.str()), Lines{" Duplicate time at t = 0.500000E+01 ...averaging data"});
  EXPECT_EQ(readfile(kAveragedFile), " 5.00000000 3.00000000\n");
  const RunStop stop = expectstop([&] { scandata(cc.diag, kAveragedFile, 1, 1.0f, 1.0f); });
  EXPECT_EQ(stop.loglines(), Lines{"  Error - fewer than two data records in TimeSeries.avg: N = 1"});
}

TEST(CheckTime, LeavesStrictlyIncreasingAxesAlone) {
  const std::pair<const char*, Floats> cases[] = {
      {"increasing", {1, 2, 3}},
      {"single point", {7}},
      {"NaN compares as no drop and as no duplicate", {1, NAN, 0.5f, NAN}},
  };
  for (const auto& [label, t] : cases) {
    SCOPED_TRACE(label);
    ScratchDir dir;
    CapturedDiagnostics cc;
    Series series;
    series.t = t;
    series.x.assign(t.size(), 4.0f);
    EXPECT_FALSE(checktime(cc.diag, series));
    ASSERT_EQ(series.t.size(), t.size());
    // NaN differs from itself, so comparing the two vectors as a whole would fail for the NaN case
    // even when nothing changed.
    for (std::size_t i = 0; i < t.size(); ++i)
      EXPECT_TRUE(series.t[i] == t[i] || (std::isnan(t[i]) && std::isnan(series.t[i])));
    EXPECT_EQ(series.x, Floats(t.size(), 4.0f));
    EXPECT_TRUE(cc.log.str().empty());
    EXPECT_FALSE(fs::exists(kAveragedFile));
  }
}

TEST(CheckTime, DescendingTimesReportEveryDropThenStop) {
  struct Case {
    const char* label;
    Floats t;
    Lines log;
  };
  // The note names the time before the drop, so 1, 3, 2, 4, 0 reports 3 and 4. In the second case
  // the pair at 3 stays unmerged, which shows that a drop anywhere on the axis rules out
  // averaging.
  const Case cases[] = {
      {"two drops", {1, 3, 2, 4, 0},
       {" Descending time axis at t = 0.300000E+01", " Descending time axis at t = 0.400000E+01"}},
      {"drop after duplicates: nothing averaged", {1, 3, 3, 2}, {" Descending time axis at t = 0.300000E+01"}},
      {"negative times", {-12.3457f, -20}, {" Descending time axis at t = -.123457E+02"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    ScratchDir dir;
    CapturedDiagnostics cc;
    Series series;
    series.t = c.t;
    series.x.assign(c.t.size(), 1.0f);
    const RunStop stop = expectstop([&] { checktime(cc.diag, series); });
    EXPECT_TRUE(stop.loglines().empty());  // already in the log
    EXPECT_NE(std::string(stop.what()).find("descending time axis"), std::string::npos);
    EXPECT_EQ(splitlines(cc.log.str()), c.log);
    EXPECT_EQ(series.t, c.t);
    EXPECT_TRUE(cc.console.str().empty());
    EXPECT_FALSE(fs::exists(kAveragedFile));
  }
}

TEST(CheckTime, AveragedFileThatCannotBeWrittenStops) {
  ScratchDir dir;
  // A non-empty directory under the file's name can neither be opened for writing nor be replaced
  // by a rename, so the write has to fail.
  fs::create_directory(kAveragedFile);
  writefile(fs::path(kAveragedFile) / "keep", "x");
  CapturedDiagnostics cc;
  Series series;
  series.t = {1, 2, 2};
  series.x = {1, 2, 3};
  const RunStop stop = expectstop([&] { checktime(cc.diag, series); });
  EXPECT_EQ(stop.loglines(), Lines{"  Error - Can't write TimeSeries.avg: Is a directory"});
  // The duplicate is noted before the file is written, so its line stays in the log although the
  // run stops.
  EXPECT_EQ(splitlines(cc.log.str()), Lines{" Duplicate time at t = 0.200000E+01 ...averaging data"});
  EXPECT_TRUE(fs::is_directory(kAveragedFile));
  EXPECT_EQ(std::distance(fs::directory_iterator("."), fs::directory_iterator()), 1);  // no temporary left
}

}  // namespace
}  // namespace vespra
