// SPDX-License-Identifier: MIT
// Ordinary files a new user might give the program, through the real
// executable: each either runs cleanly, runs and says what it noticed, or
// stops with its own message. No run may end with exit status 0 and a result
// that is not what the file holds.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "driver/clirun.h"
#include "driver/programrun.h"
#include "support/synthetic.h"
#include "support/testsupport.h"

namespace fs = std::filesystem;
using namespace vespra;
using namespace vespra::test;

namespace {

struct Point {
  double t, x;
};

// An AR(1)-like series on times of spacing `step` with a jitter of +-25 %,
// from the tests' own generator.
std::vector<Point> redseries(int n, double step, std::uint64_t seed) {
  TestRng rng(seed);
  std::vector<Point> p;
  double t = 0.0, x = rng.normal();
  for (int i = 0; i < n; ++i) {
    if (i > 0) t += step * (0.75 + 0.5 * rng.uniform());
    x = 0.6 * x + 0.8 * rng.normal();
    p.push_back({t, x});
  }
  return p;
}

// One record per line after a comment line: time + origin and value, with
// the given printf layouts.
std::string datatext(const std::vector<Point>& p, double origin = 0.0, const char* tfmt = "%.4f",
                     const char* xfmt = "%.5f") {
  std::string s = "# time value\n";
  for (const Point& q : p) {
    char buf[96];
    std::snprintf(buf, sizeof buf, tfmt, origin + q.t);
    s += buf;
    s += ' ';
    std::snprintf(buf, sizeof buf, xfmt, q.x);
    s += buf;
    s += '\n';
  }
  return s;
}

std::vector<Point> scaled(std::vector<Point> p, double f) {
  for (Point& q : p) q.x *= f;
  return p;
}

// A record line of time t and the given value text.
std::string record(double t, const char* value) {
  char buf[64];
  std::snprintf(buf, sizeof buf, "%.4f %s", t, value);
  return buf;
}

// Replaces line `k` (1-based, the comment line counts) of a text.
std::string withline(const std::string& text, std::size_t k, const std::string& line) {
  std::vector<std::string> lines = splitlines(text);
  lines.at(k - 1) = line;
  std::string s;
  for (const auto& l : lines) s += l + "\n";
  return s;
}

const std::string kSettings = "nsim = 20, ofac = 1.0, n50 = 1, rhopre = 0.5";

std::string cfgtext(const std::string& body) {
  return "&cfg\n fnin = 'data.dat', fnout = 'out.txt',\n " + body + "\n/\n";
}

const char* const kKept = "vespra: warnings written to vespra.log\n";

// Standard error after a warning whose log line is `line`: the same text
// without the free-format leading blank, then the note that the log is kept.
std::string warned(const std::string& line) { return line.substr(1) + "\n" + kKept; }

struct Row {
  const char* what;
  std::string cfg;         // whole configuration file
  std::string data;        // data.dat
  int status;              // exit status
  std::string err;         // all of standard error
  std::string logline;     // a line of the kept log; "" when no log may be kept
  std::string consolehas = "";  // a piece of standard output
  std::function<void(const std::string&)> result = nullptr;  // checks of the result file
  int attempts = 1;        // more: runs with seeds 1, 2, ... until one shows `logline`
  bool quiet = false;      // the run stops before it prints anything
};

std::vector<Row> rows() {
  std::vector<Row> r;
  const std::vector<Point> red = redseries(64, 1.0, 7);
  const std::string reddata = datatext(red);
  const std::string clean = cfgtext(kSettings);

  // 1. Julian dates keep their 0.05-day spacing; times that only single
  // precision merges are reported.
  {
    std::vector<Point> p = redseries(600, 0.05, 11);
    for (std::size_t i = 0; i < p.size(); ++i) p[i].t = 0.05 * static_cast<double>(i);
    r.push_back({"1 Julian dates", clean, datatext(p, 2450000.0, "%.2f"), 0, "", "",
                 "    N = 600\n t(1) =  2450000.00\n t(N) =  2450029.95\n"});
    std::vector<Point> q = redseries(40, 1.0, 12);
    for (std::size_t i = 0; i < q.size(); ++i) q[i].t = 1.0e5 * static_cast<double>(i);
    q.push_back({3.9e6 + 0.01, 0.5});
    const std::string w =
        " Warning - 1 time of data.dat is distinct in the file but equal in single precision to the time before "
        "(first at line 42, t = 3900000.01); they are averaged as duplicate times";
    r.push_back({"1 times merged by single precision", clean, datatext(q, 0.0, "%.2f"), 0, warned(w), w,
                 " 1 duplicate time averaged: N = 41 -> 40\n"});
  }
  // 2. A missing value, and a file of one column.
  {
    char value[32];
    std::snprintf(value, sizeof value, "%.4f", red[10].t);
    const std::string w = " Warning - 1 record of data.dat spans two lines (one number on a line): line 11 took its "
                          "value, " + std::string(value) + ", from line 12";
    r.push_back({"2 one value missing", clean, withline(reddata, 11, record(red[9].t, "")), 0, warned(w), w});
    std::string column = "# times only\n";
    for (const Point& p : red) column += std::to_string(p.t) + "\n";
    const std::string e =
        "Error - data.dat has one number per line: every record spans two lines; the file needs two columns, time "
        "and value";
    r.push_back({"2 one column", clean, column, 1, e + "\n", "  " + e});
  }
  // 3. rhopre of 1 or more.
  {
    const std::string e =
        "Error in configuration: rhopre = 1.00000000 (must be negative, to estimate tau, or at least 0 and below 1)";
    r.push_back({"3 rhopre = 1", cfgtext("nsim = 20, ofac = 1.0, n50 = 1, rhopre = 1.0"), reddata, 1, e + "\n",
                 " " + e, "", nullptr, 1, true});
  }
  // 4. A constant series, a NaN, a straight line.
  {
    std::vector<Point> c = red, l = red;
    for (Point& p : c) p.x = 2.5;
    for (std::size_t i = 0; i < l.size(); ++i) l[i] = {static_cast<double>(i), 2.0 * static_cast<double>(i) - 3.0};
    std::string e = "Error - all 64 values of data.dat are equal (x = 2.50000000): a constant series has no spectrum";
    r.push_back({"4 constant", clean, datatext(c), 1, e + "\n", "  " + e});
    e = "Error - data.dat, line 6: the value is not a finite number (NaN)";
    r.push_back({"4 NaN value", clean, withline(reddata, 6, record(red[4].t, "nan")), 1, e + "\n", "  " + e});
    e = "Error - the values of data.dat lie on a straight line: their detrended variance, 0.00000000E+00, is below "
        "the rounding level of the values, 8.59984084E-10";
    r.push_back({"4 straight line", clean, datatext(l), 1, e + "\n", "  " + e});
  }
  // 5. Values beyond the single-precision sums; the largest is -9 before
  // scaling, at line 8.
  {
    std::vector<Point> big = red;
    big[6].x = -9.0;
    std::string e =
        "Error - the values of data.dat are too large for single-precision sums (|x| = 9.00000000E+18 at line 8, "
        "above 1E+15): divide them by 1E+18 and run again";
    r.push_back({"5 values times 1e18", clean, datatext(scaled(big, 1e18), 0.0, "%.4f", "%.5e"), 1, e + "\n",
                 "  " + e});
    e = "Error - the values of data.dat are too small for single-precision sums (largest |x| = 9.00000000E-20, below "
        "1E-15): multiply them by 1E+20 and run again";
    r.push_back({"5 values times 1e-20", clean, datatext(scaled(big, 1e-20), 0.0, "%.4f", "%.5e"), 1, e + "\n",
                 "  " + e});
  }
  // 6. Segments of two points, with a prescribed rhopre.
  {
    const std::string e =
        "Error - segments of data.dat are too short: npseg = 2 with N = 400 and n50 = 399 (at least 5 points per "
        "segment are needed; lower n50)";
    r.push_back({"6 npseg = 2", cfgtext("nsim = 20, ofac = 1.0, n50 = 399, rhopre = 0.5"),
                 datatext(redseries(400, 1.0, 5)), 1, e + "\n", "  " + e});
  }
  // 7. A zero correction factor; seen in about one run in ten of 12 points
  // and one surrogate, so the row tries fixed seeds until one shows it.
  r.push_back({"7 zero correction factor", cfgtext("nsim = 1, ofac = 1.0, n50 = 1, rhopre = 0.5"),
               datatext(redseries(12, 1.0, 3)), 0, kKept,
               " Warning: correction factor 0 at 1 frequency (the first f = 0.00000000E+00); Gxx_corr is written as "
               "0 there",
               "",
               [](const std::string& result) {
                 // Frequency 0: Gxx_corr and CorrFac both 0.
                 const auto rows = resultrows(result);
                 ASSERT_FALSE(rows.empty());
                 EXPECT_EQ(rows[0][0], 0.0);
                 EXPECT_EQ(rows[0][2], 0.0);
                 EXPECT_EQ(rows[0][5], 0.0);
               },
               400});
  // 8. A value beyond every range is named as such, not as no variance.
  {
    const std::string e = "Error - data.dat, line 9: the value is not a finite number (Infinity)";
    r.push_back(
        {"8 infinite value", clean, withline(reddata, 9, record(red[7].t, "1e999")), 1, e + "\n", "  " + e});
  }
  // 9. Byte-order marks.
  r.push_back({"9 byte-order marks", "\xEF\xBB\xBF" + clean, "\xEF\xBB\xBF" + reddata, 0, "", ""});
  // 10. Missing keys and a bad value, in one stop.
  {
    const std::string e = "Error in configuration: missing keys: nsim, ofac, n50; iwin = 9 (must be 0, 1, 2, 3 or 4)";
    r.push_back({"10 missing keys", cfgtext("iwin = 9"), reddata, 1, e + "\n", " " + e, "", nullptr, 1, true});
  }
  // 11. A result file that cannot be created stops before any work.
  {
    const std::string e = "Error - Can't create nodir/out.txt";
    r.push_back({"11 result directory missing",
                 "&cfg fnin = 'data.dat', fnout = 'nodir/out.txt', " + kSettings + " /\n", reddata, 1, e + "\n",
                 "  " + e, "", nullptr, 1, true});
  }
  // 12. A forced value keeps the log, and the console says so.
  {
    r.push_back({"12 negative tau forced", cfgtext("nsim = 5, ofac = 1.0, n50 = 1"), negative_tau_datafile(), 0,
                 "Warning - the estimated persistence time was negative (tau = -4.32545853) and is set to 0: the "
                 "red-noise model is white noise, and the false-alarm levels at low frequencies are not meaningful\n" +
                     std::string(kKept),
                 "          Negative tau is forced to zero."});
  }
  // 13. A gap inside the data stops; text after the data ends them.
  {
    const std::string e =
        "Error - data.dat, line 41: \"NA NA\" is not a record of two numbers, and 24 data lines follow it: a missing "
        "value? remove or fill it";
    r.push_back({"13 a gap inside the data", clean, withline(reddata, 41, "NA NA"), 1, e + "\n", "  " + e, "",
                 nullptr, 1, true});
    const std::string n =
        " Note - the data of data.dat end at line 66 (not a record of two numbers); 1 non-comment lines after it "
        "were not read";
    r.push_back({"13 text after the data", clean, reddata + "NA NA\nend\n", 0, warned(n), n, "    N = 64\n"});
  }
  // 14. Duplicate times: the console counts them, the header names the
  // file the spectrum came from.
  {
    std::vector<Point> p = redseries(329, 1.0, 21), d;
    for (std::size_t i = 0; i < p.size(); ++i) {
      d.push_back(p[i]);
      if (i % 4 == 1 && d.size() + (p.size() - i - 1) < 400) d.push_back({p[i].t, p[i].x + 1.0});
    }
    while (d.size() < 400) d.push_back({d.back().t, 0.0});
    r.push_back({"14 duplicate times", clean, datatext(d), 0, "", "",
                 " Resetting dimensions after correcting for duplicate sampling times...\n"
                 " 71 duplicate times averaged: N = 400 -> 329\n",
                 [](const std::string& result) {
                   EXPECT_NE(result.find("\n # File = TimeSeries.avg\n"), std::string::npos);
                 }});
  }
  return r;
}

bool finiteresult(const std::string& text) {
  return text.find("NaN") == std::string::npos && text.find("Infinity") == std::string::npos;
}

}  // namespace

TEST(RealFiles, EachFileRunsCleanlySaysWhatItNoticedOrStops) {
  for (const Row& row : rows()) {
    SCOPED_TRACE(row.what);
    ScratchDir dir;
    writefile("run.cfg", row.cfg);
    writefile("data.dat", row.data);
    CliRun r;
    for (int attempt = 0; attempt < row.attempts; ++attempt) {
      fs::remove("vespra.log");
      r = row.attempts > 1 ? runcli({"run.cfg"}, "VESPRA_SEED=" + std::to_string(attempt + 1)) : runcli({"run.cfg"});
      // Every run that ends with status 0 has a whole, finite result.
      if (r.status == 0) {
        ASSERT_TRUE(fs::exists("out.txt")) << r.err;
        ASSERT_TRUE(finiteresult(readfile("out.txt")));
      }
      if (row.logline.empty() || r.log.find(row.logline) != std::string::npos) break;
    }
    EXPECT_EQ(r.status, row.status) << r.err << r.log;
    EXPECT_EQ(r.err, row.err);
    if (row.logline.empty()) {
      EXPECT_FALSE(r.logkept) << r.log;
    } else {
      ASSERT_TRUE(r.logkept);
      const auto lines = splitlines(r.log);
      EXPECT_NE(std::find(lines.begin(), lines.end(), row.logline), lines.end()) << r.log;
    }
    if (!row.consolehas.empty()) {
      EXPECT_NE(r.out.find(row.consolehas), std::string::npos) << r.out;
    }
    if (row.quiet) {
      EXPECT_EQ(r.out, "");
    }
    if (row.status != 0) {
      EXPECT_EQ(r.out.find("ISim"), std::string::npos) << r.out;
      EXPECT_FALSE(fs::exists("out.txt"));
    }
    if (row.result) row.result(readfile("out.txt"));
  }
}

// The spectrum, tau and the surrogates depend only on time differences: the
// same uneven series at four origins gives the same result within rounding,
// and the console still shows the file's own first time.
TEST(RealFiles, ResultDoesNotDependOnTheTimeOrigin) {
  const std::vector<Point> p = redseries(800, 1.0, 99);
  const struct {
    double origin;
    const char* t1;
  } origins[] = {{0.0, " t(1) =  0.00000000E+00\n"},
                 {1.0e4, " t(1) =  10000.0000\n"},
                 {1.0e6, " t(1) =  1000000.00\n"},
                 {2.45e6, " t(1) =  2450000.00\n"}};
  std::vector<std::string> header;
  std::vector<std::vector<double>> rows;
  for (const auto& o : origins) {
    SCOPED_TRACE(o.origin);
    ScratchDir dir;
    writefile("data.dat", datatext(p, o.origin, "%.3f"));
    const ProgramRun r = runprogram(
        "&cfg fnin = 'data.dat', fnout = 'out.txt', nsim = 50, ofac = 2.0, n50 = 3, iwin = 1, mctest = T /\n", 4711);
    ASSERT_EQ(r.status, 0) << r.err << r.log;
    EXPECT_EQ(r.err, "");
    EXPECT_NE(r.console.find(o.t1), std::string::npos) << r.console;
    const std::string result = readfile("out.txt");
    std::vector<std::string> h;
    for (const std::string& line : splitlines(result))
      if (line.rfind(" #", 0) == 0 && line.find("Elapsed") == std::string::npos) h.push_back(line);
    const auto got = resultrows(result);
    if (o.origin == 0.0) {
      header = h;
      rows = got;
      continue;
    }
    EXPECT_EQ(h, header);
    ASSERT_EQ(got.size(), rows.size());
    for (std::size_t i = 0; i < got.size(); ++i) {
      ASSERT_EQ(got[i].size(), rows[i].size());
      for (std::size_t k = 0; k < got[i].size(); ++k)
        EXPECT_NEAR(got[i][k], rows[i][k], 1e-5 * std::fabs(rows[i][k])) << "row " << i + 1 << " column " << k + 1;
    }
  }
}
