#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <filesystem>
#include <functional>
#include <random>
#include <string>
#include <vector>

#include "input/datafile.h"
#include "input/records.h"
#include "support/testsupport.h"

namespace vespra {
namespace {

using test::CapturedDiagnostics;
using test::ScratchDir;
using test::splitlines;
using test::writefile;

// Settings under which any series of two or more points can be scanned.
// The scan with n50 = 1, ofac = 1, hifac = 1.
ScanResult plainscan(const Diagnostics& diag, const std::string& name) { return scandata(diag, name, 1, 1.0f, 1.0f); }

// Records "i.5 -i.25" for i = first .. last, and the values they hold.
struct Records {
  std::string text;
  std::vector<float> t, x;
};
Records records(int first, int last) {
  Records r;
  for (int i = first; i <= last; ++i) {
    r.text += std::to_string(i) + ".5 -" + std::to_string(i) + ".25\n";
    r.t.push_back(static_cast<float>(i) + 0.5f);
    r.x.push_back(-(static_cast<float>(i) + 0.25f));
  }
  return r;
}

struct ReadCase {
  std::string label;
  std::string content;
  std::vector<float> t, x;
  std::string notice;  // expected on standard error, empty for none
};

std::vector<ReadCase> readcases() {
  std::vector<ReadCase> cases;
  {
    const Records r = records(1, 100);
    cases.push_back({"three comment lines and 100 records", "# a\n# b\n#\n" + r.text, r.t, r.x, ""});
  }
  {
    const Records a = records(1, 50), b = records(51, 100);
    cases.push_back({"comment between records 50 and 51 ends the data", a.text + "# break\n" + b.text, a.t, a.x,
                     " Note - the data of data.dat end at line 51 (not a record of two numbers); 50 non-comment "
                     "lines after it were not read\n"});
  }
  cases.push_back({"three columns", "1 2 3\n4 5 6\n", {1, 4}, {2, 5}, ""});
  cases.push_back({"comma separators", "1,2\n3 , 4\n5,  6\n", {1, 3, 5}, {2, 4, 6}, ""});
  cases.push_back({"record split over lines; rest of its last line ignored", "1\n2\n3\n4 5\n", {1, 3}, {2, 4}, ""});
  cases.push_back({"blank lines passed over", "\n1 2\n\n\n3 4\n   \n5 6\n\n", {1, 3, 5}, {2, 4, 6}, ""});
  cases.push_back({"tabs and CRLF line ends", "# c\r\n1\t2\r\n3\t4\r\n", {1, 3}, {2, 4}, ""});
  cases.push_back({"notations", "1.5E+01 -2.5e-1\n1.5D2 .5\n+3 7.\n2.5d-1 1e3\n-0.125 1\n",
                   {15.0f, 150.0f, 3.0f, 0.25f, -0.125f}, {-0.25f, 0.5f, 7.0f, 1000.0f, 1.0f}, ""});
  cases.push_back({"text after the second number ignored", "1 2 first\n3 4 x y z\n", {1, 3}, {2, 4}, ""});
  cases.push_back({"no final line end", "1 2\n3 4", {1, 3}, {2, 4}, ""});
  cases.push_back({"text line ends the data", "1 2\n3 4\nend of data\n5 6\n\n# c\n7 8\n", {1, 3}, {2, 4},
                   " Note - the data of data.dat end at line 3 (not a record of two numbers); 2 non-comment lines "
                   "after it were not read\n"});
  cases.push_back({"unreadable second number", "1 2\n3 4\n5 abc\n", {1, 3}, {2, 4},
                   " Note - the data of data.dat end at line 3 (not a record of two numbers); 0 non-comment lines "
                   "after it were not read\n"});
  cases.push_back({"file ends inside a record", "1 2\n3 4\n5\n", {1, 3}, {2, 4},
                   " Note - the data of data.dat end at line 3 (not a record of two numbers); 0 non-comment lines "
                   "after it were not read\n"});
  return cases;
}

TEST(DataFile, ScanAndReadRecords) {
  for (const ReadCase& c : readcases()) {
    SCOPED_TRACE(c.label);
    ScratchDir dir;
    writefile("data.dat", c.content);
    CapturedDiagnostics cc;
    const ScanResult r = plainscan(cc.diag, "data.dat");
    ASSERT_EQ(r.n, static_cast<std::int32_t>(c.t.size()));
    EXPECT_EQ(r.t1, c.t.front());
    EXPECT_EQ(r.tn, c.t.back());
    EXPECT_EQ(cc.err.str(), c.notice);

    Series s;
    s.t.assign(static_cast<std::size_t>(r.n), 0.0f);
    s.x.assign(static_cast<std::size_t>(r.n), 0.0f);
    readseries("data.dat", r.n, s);
    EXPECT_EQ(s.t, c.t);
    EXPECT_EQ(s.x, c.x);
    // Only the scan reports where the data stopped.
    EXPECT_EQ(cc.err.str(), c.notice);
    EXPECT_TRUE(cc.log.str().empty());
  }
}

TEST(DataFile, DimensionLines) {
  ScratchDir dir;
  std::string content = "# eleven points\n";
  for (int i = 0; i <= 10; ++i) content += std::to_string(i) + " " + std::to_string(i % 3) + "\n";
  writefile("grid.dat", content);
  CapturedDiagnostics cc;
  const ScanResult r = scandata(cc.diag, "grid.dat   ", 3, 1.0f, 1.0f);  // trailing blanks are not part of the name
  EXPECT_EQ(r.n, 11);
  EXPECT_EQ(r.grid.npseg, 5);
  EXPECT_EQ(r.nout(), 3);
  EXPECT_EQ(r.grid.nfreq, 3);
  EXPECT_EQ(r.grid.df, 0.2f);
  EXPECT_EQ(r.grid.fhigh, 0.5f);
  EXPECT_EQ(splitlines(cc.console.str()),
            (std::vector<std::string>{"    N = 11", " t(1) =  0.00000000E+00", " t(N) =  10.0000000",
                                      " <dt> =  1.00000000", " Nout = 3", ""}));
  EXPECT_EQ(cc.console.str().back(), '\n');
}

// Runs f and returns the stop it throws; fails the test when it returns.
RunStop expectstop(const std::function<void()>& f) {
  try {
    f();
  } catch (const RunStop& stop) {
    return stop;
  }
  ADD_FAILURE() << "no stop";
  return RunStop("");
}

TEST(DataFile, DegenerateInputStopsWithOneLogLine) {
  struct Case {
    const char* label;
    std::string content;
    std::int32_t n50;
    const char* line;
  };
  const Case cases[] = {
      {"empty file", "", 1, "  Error - no data in data.dat: the file is empty or holds only comments"},
      {"comments only", "# a\n# b\n", 1, "  Error - no data in data.dat: the file is empty or holds only comments"},
      {"one record", "# header\n1 2\n", 1, "  Error - fewer than two data records in data.dat: N = 1"},
      {"text instead of data", "# header\ntime value\n1 2\n3 4\n", 1,
       "  Error - fewer than two data records in data.dat: N = 0"},
      {"comment after a blank first line", "\n# late\n1 2\n3 4\n", 1,
       "  Error - fewer than two data records in data.dat: N = 0"},
      {"segments below two points", "1 2\n3 4\n5 6\n", 3,
       "  Error - segments of data.dat are too short: npseg = 1 with N = 3 and n50 = 3"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    ScratchDir dir;
    writefile("data.dat", c.content);
    CapturedDiagnostics cc;
    const RunStop stop = expectstop([&] { scandata(cc.diag, "data.dat", c.n50, 1.0f, 1.0f); });
    EXPECT_EQ(stop.loglines(), std::vector<std::string>{c.line});
    EXPECT_EQ(std::string(stop.what()), std::string(c.line).substr(2));
    EXPECT_TRUE(stop.consolelines().empty());
    EXPECT_TRUE(cc.console.str().empty());  // no dimension line before the stop
    EXPECT_TRUE(cc.log.str().empty());
  }
}

TEST(DataFile, UnopenableFileInBothPasses) {
  ScratchDir dir;
  std::filesystem::create_directory("adir");
  const std::pair<const char*, const char*> names[] = {
      {"missing.dat", "  Error - Can't open missing.dat"},
      {"missing.dat      ", "  Error - Can't open missing.dat"},
      {"adir", "  Error - Can't open adir"},
  };
  for (const auto& [name, line] : names) {
    SCOPED_TRACE(name);
    CapturedDiagnostics cc;
    Series s;
    s.t.assign(2, 0.0f);
    s.x.assign(2, 0.0f);
    const RunStop scan = expectstop([&] { plainscan(cc.diag, name); });
    const RunStop read = expectstop([&] { readseries(name, 2, s); });
    for (const RunStop* stop : {&scan, &read}) {
      EXPECT_EQ(stop->loglines(), std::vector<std::string>{line});
      EXPECT_EQ(std::string(stop->what()), std::string(line).substr(2));
    }
    EXPECT_TRUE(cc.console.str().empty());
    EXPECT_TRUE(cc.log.str().empty());
  }
}

TEST(DataFile, ReadOfAFileShortenedSinceTheScanStops) {
  ScratchDir dir;
  writefile("data.dat", "1 2\n3 4\n5 6\n");
  CapturedDiagnostics cc;
  const ScanResult r = plainscan(cc.diag, "data.dat");
  writefile("data.dat", "1 2\n3 4\n");
  Series s;
  s.t.assign(static_cast<std::size_t>(r.n), 0.0f);
  s.x.assign(static_cast<std::size_t>(r.n), 0.0f);
  const RunStop stop = expectstop([&] { readseries("data.dat", r.n, s); });
  EXPECT_EQ(stop.loglines(), std::vector<std::string>{"  Error - can't read record 3 of data.dat"});
}

TEST(ParseNumber, AcceptedNotations) {
  const std::pair<const char*, float> cases[] = {
      {"1", 1.0f},          {"-1.5", -1.5f},       {"+2", 2.0f},         {".5", 0.5f},
      {"5.", 5.0f},         {"0.1", 0.1f},         {"1e3", 1000.0f},     {"1E-3", 1.0e-3f},
      {"1.5d2", 150.0f},    {"1.5D-2", 1.5e-2f},   {"3.d0", 3.0f},       {"-.25E+1", -2.5f},
      {"1e-40", 1.0e-40f},  {"1e-50", 0.0f},       {"3.4028235e38", 3.4028235e38f},
      {"123456789", 123456789.0f},
  };
  for (const auto& [token, value] : cases) {
    SCOPED_TRACE(token);
    const std::optional<float> v = parse_number(token);
    ASSERT_TRUE(v.has_value());
    EXPECT_EQ(std::bit_cast<std::uint32_t>(*v), std::bit_cast<std::uint32_t>(value));
  }
  EXPECT_TRUE(std::isnan(parse_number("nan").value()));
  EXPECT_EQ(parse_number("-inf").value(), -INFINITY);
}

TEST(ParseNumber, RejectedTokens) {
  for (const char* token : {"", "abc", "1.0x", "--1", "+-1", "+", "1e", "0x10", "1,5", "#1", "1e50", "1e5000",
                            "2*1.0", "d5"}) {
    SCOPED_TRACE(token);
    EXPECT_FALSE(parse_number(token).has_value());
  }
}

// Every float the free-format writer prints reads back as the same float,
// so the averaged series file reproduces the series exactly.
TEST(ParseNumber, ReadsBackEveryFreeFormatFloat) {
  std::mt19937 gen(2024);
  int checked = 0;
  while (checked < 50000) {
    const float v = std::bit_cast<float>(static_cast<std::uint32_t>(gen()));
    if (!std::isfinite(v)) continue;
    ++checked;
    const std::string text = freereal(v);
    const std::optional<float> back = parse_number(text);
    ASSERT_TRUE(back.has_value()) << text;
    ASSERT_EQ(std::bit_cast<std::uint32_t>(*back), std::bit_cast<std::uint32_t>(v)) << text;
  }
}

}  // namespace
}  // namespace vespra
