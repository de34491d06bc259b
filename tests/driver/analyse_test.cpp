// SPDX-License-Identifier: MIT
// analyse() is the whole analysis without the program around it: on an
// in-memory series it gives the very result file the program writes for
// the same data, settings and seed, stops with the program's own messages,
// and lets its caller follow and cancel it.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cmath>
#include <cstring>
#include <fstream>
#include <filesystem>
#include <functional>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "driver/analyse.h"
#include "driver/clirun.h"
#include "driver/config.h"
#include "driver/programrun.h"
#include "output/report.h"
#include "ensemble/methods.h"
#include "support/expectstop.h"
#include "support/synthetic.h"
#include "support/testsupport.h"

using namespace vespra;
using namespace vespra::test;

namespace {

constexpr std::int32_t kSeed = 4242;

// A record as a data file holds it: times and values that read back exactly.
std::string datatext(const UnevenSeries& u) {
  std::string text = "# record\n";
  for (std::size_t i = 0; i < u.t.size(); ++i) {
    char buf[96];
    std::snprintf(buf, sizeof buf, "%.17g %.17g\n", u.t[i], u.x[i]);
    text += buf;
  }
  return text;
}

// The series the data reader makes of the record: times from the first time.
Series inmemory(const UnevenSeries& u, const std::string& name) {
  Series s;
  s.t0 = u.t.front();
  for (std::size_t i = 0; i < u.t.size(); ++i) {
    s.t.push_back(static_cast<float>(u.t[i] - s.t0));
    s.x.push_back(static_cast<float>(u.x[i]));
  }
  s.name = name;
  return s;
}

std::string configtext(const Settings& st) {
  char buf[400];
  std::snprintf(buf, sizeof buf,
                "&cfg fnin = 'd.dat', fnout = 'r.out', nsim = %d, ofac = %.9g, hifac = %.9g, n50 = %d, iwin = %d,\n"
                " mctest = %s, rhopre = %.9g, tol = %.9g /\n",
                st.nsim, st.ofac, st.hifac, st.n50, st.iwin, st.mctest ? ".true." : ".false.", st.rhopre, st.tol);
  return buf;
}

Settings settings(std::int32_t nsim, float ofac, float hifac, std::int32_t n50, std::int32_t iwin, bool mctest,
                  float rhopre = -99.0f) {
  Settings st;
  st.nsim = nsim;
  st.ofac = ofac;
  st.hifac = hifac;
  st.n50 = n50;
  st.iwin = iwin;
  st.mctest = mctest;
  st.rhopre = rhopre;
  st.seed = kSeed;
  return st;
}

// An analysis with its diagnostics captured.
struct Analysis {
  CapturedDiagnostics cc;
  ThreadPool pool;
  Services sv;
  explicit Analysis(unsigned threads = 2) : pool(threads), sv(cc.diag) { sv.pool = &pool; }
  Result operator()(Series series, const Settings& st) { return analyse(std::move(series), st, sv); }
};

// Every column and every header figure, bit for bit.
void expect_same_result(const Result& a, const Result& b) {
  for (const auto& [x, y] : {std::pair{&a.freq, &b.freq}, {&a.gxx, &b.gxx}, {&a.gxxc, &b.gxxc},
                             {&a.gredth, &b.gredth}, {&a.grravg, &b.grravg}, {&a.corr, &b.corr},
                             {&a.ci80, &b.ci80}, {&a.ci90, &b.ci90}, {&a.ci95, &b.ci95}, {&a.ci99, &b.ci99}})
    EXPECT_TRUE(samebits(*x, *y));
  EXPECT_EQ(result_file_lines(a, 0), result_file_lines(b, 0));
}

}  // namespace

// The program and the library on the same record: the result file written
// from analyse() is the program's, byte for byte, once it is given the
// elapsed time the program printed.
TEST(Analyse, WritesTheProgramsResultFileForTheSameSeed) {
  UnevenSeries dups = uneven_ar1(240, 2.0, 31);
  for (std::size_t i = 10; i < dups.t.size(); i += 37) dups.t[i] = dups.t[i - 1];
  const struct {
    const char* label;
    UnevenSeries record;
    Settings st;
  } cases[] = {
      {"Monte-Carlo levels, Hanning, three segments", uneven_ar1(300, 3.0, 5), settings(120, 4.0f, 1.0f, 3, 2, true)},
      {"runs test, prescribed autocorrelation", uneven_ar1(200, 1.0, 6), settings(60, 1.0f, 1.0f, 1, 0, false, 0.4f)},
      {"duplicate times averaged", dups, settings(80, 2.0f, 1.5f, 2, 1, true)},
      {"a large origin of the times", uneven_ar1(150, 4.0, 7, 2451545.0), settings(70, 3.0f, 1.0f, 2, 4, false)},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    ScratchDir dir;
    writefile("d.dat", datatext(c.record));
    writefile("run.cfg", configtext(c.st));
    const CliRun cli = runcli({"run.cfg"}, "VESPRA_SEED=" + std::to_string(kSeed) + " VESPRA_THREADS=3");
    ASSERT_EQ(cli.status, 0) << cli.err;
    const std::string program = readfile("r.out");

    Analysis analysis;
    // The program reads the averaged series back from its own file, which
    // then names the series in the header.
    analysis.sv.averaged = [](Series& s, std::int32_t) { s.name = "TimeSeries.avg"; };
    const Result r = analysis(inmemory(c.record, "d.dat"), c.st);
    const double elapsed = headervalue(program, "Elapsed time [s]");
    ASSERT_FALSE(std::isnan(elapsed));
    write_result("library.out", r, static_cast<std::int32_t>(elapsed));
    EXPECT_EQ(readfile("library.out"), program);
    EXPECT_EQ(r.merged > 0, std::string(c.label) == "duplicate times averaged");
  }
}

// How the spectra are taken never changes a bit: batch sizes and thread
// counts of the plan; the reference path differs by the rounding of the
// table values alone.
TEST(Analyse, EveryMethodGivesTheSameResult) {
  const Series series = inmemory(uneven_ar1(400, 3.0, 19), "red.dat");
  const Settings st = settings(37, 4.0f, 1.0f, 3, 2, true);
  Analysis one(1);
  const Result ref = one(series, st);
  for (const auto& [threads, batch] : {std::pair{1u, std::size_t{1}}, {1u, std::size_t{5}}, {3u, std::size_t{0}},
                                       {3u, std::size_t{5}}, {7u, std::size_t{2}}}) {
    SCOPED_TRACE("threads " + std::to_string(threads) + ", batch " + std::to_string(batch));
    Analysis a(threads);
    a.sv.spectra = planned_method(batch);
    expect_same_result(a(series, st), ref);
  }
  Analysis reference(1);
  reference.sv.spectra = reference_method();
  const Result p = reference(series, st);
  double worst = 0.0;
  for (const auto& [x, y] : {std::pair{&p.gxx, &ref.gxx}, {&p.gxxc, &ref.gxxc}, {&p.grravg, &ref.grravg},
                             {&p.corr, &ref.corr}, {&p.ci95, &ref.ci95}}) {
    ASSERT_EQ(x->size(), y->size());
    for (std::size_t k = 0; k < x->size(); ++k) worst = std::max(worst, relerr((*x)[k], (*y)[k]));
  }
  EXPECT_LT(worst, 1e-4);
  EXPECT_TRUE(samebits(p.freq, ref.freq));
}

// The progress hook sees every surrogate in order; the cancellation check is
// asked between the tasks of a spectrum too, so that a stop comes within one
// task, and a cancelled analysis leaves its pool fit for the next one. The
// calling thread asks before each task it takes: on one thread, before
// every task, so the asks can be counted.
TEST(Analyse, ReportsProgressAndStopsWhenCancelled) {
  const Series series = inmemory(uneven_ar1(2000, 3.0, 23), "long.dat");
  const Settings st = settings(60, 4.0f, 1.0f, 3, 2, true);
  Analysis a(1);
  std::vector<std::int32_t> seen;
  std::int64_t asked = 0, askedbefore = -1;
  a.sv.progress = [&](std::int32_t isim, std::int32_t nsim) {
    EXPECT_EQ(nsim, 60);
    if (seen.empty()) askedbefore = asked;
    seen.push_back(isim);
  };
  a.sv.cancelled = [&] { return ++asked < 0; };
  const Result full = a(series, st);
  ASSERT_EQ(seen.size(), 60u);
  for (std::size_t i = 0; i < seen.size(); ++i) EXPECT_EQ(seen[i], static_cast<std::int32_t>(i + 1));
  // The data spectrum alone is hundreds of tasks.
  EXPECT_GT(askedbefore, 100);

  for (const std::int64_t at : {std::int64_t{1}, std::int64_t{7}, askedbefore + 3, asked - 1}) {
    SCOPED_TRACE("cancelled at ask " + std::to_string(at));
    std::int64_t n = 0;
    a.sv.cancelled = [&] { return ++n >= at; };
    EXPECT_THROW(a(series, st), Cancelled);
    EXPECT_EQ(n, at);  // nothing asked after the stop
  }
  a.sv.cancelled = {};
  expect_same_result(a(series, st), full);

  Analysis three(3);
  std::int64_t n = 0;
  three.sv.cancelled = [&] { return ++n >= 5; };
  EXPECT_THROW(three(series, st), Cancelled);
  EXPECT_EQ(n, 5);
  three.sv.cancelled = {};
  expect_same_result(three(series, st), full);
}

// A failure of analyse() is the program's stop, with its message: the
// settings check, the checks of the series and the storage.
TEST(Analyse, StopsWithTheProgramsMessages) {
  const UnevenSeries red = uneven_ar1(80, 2.0, 3);
  UnevenSeries flat = red, falling = red;
  for (double& v : flat.x) v = 3.0;
  std::swap(falling.t[40], falling.t[41]);
  const struct {
    const char* label;
    UnevenSeries record;
    Settings st;
    bool invalidsettings;
  } cases[] = {
      {"settings", red, settings(0, -1.0f, 1.0f, 0, 7, true), true},
      {"prescribed rho of 1", red, settings(10, 1.0f, 1.0f, 1, 0, true, 1.0f), true},
      {"constant values", flat, settings(10, 1.0f, 1.0f, 1, 0, true), false},
      {"descending times", falling, settings(10, 1.0f, 1.0f, 1, 0, true), false},
      {"segments too short", red, settings(10, 1.0f, 1.0f, 40, 0, true), false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    ScratchDir dir;
    writefile("d.dat", datatext(c.record));
    writefile("run.cfg", configtext(c.st));
    const CliRun cli = runcli({"run.cfg"}, "VESPRA_SEED=" + std::to_string(kSeed));
    ASSERT_EQ(cli.status, 1);
    Analysis a;
    try {
      a(inmemory(c.record, "d.dat"), c.st);
      ADD_FAILURE() << "no stop";
    } catch (const InvalidSettings& e) {
      EXPECT_TRUE(c.invalidsettings);
      EXPECT_EQ(std::string(e.what()) + "\n", cli.err);
      EXPECT_FALSE(e.problems().empty());
    } catch (const RunStop& e) {
      EXPECT_FALSE(c.invalidsettings);
      EXPECT_EQ(std::string(e.what()) + "\n", cli.err);
    }
  }

  Analysis a;
  Settings st = settings(10, 1.0f, 1.0f, 1, 0, true);
  st.seed = 0;
  EXPECT_STREQ(test::expectstop<InvalidSettings>([&] { a(inmemory(red, "d.dat"), st); }).what(),
               "Error in configuration: seed = 0 (must be from 1 to 2147483646)");

  a.cc.diag.storage.limit = 1000;
  a.cc.diag.storage.ramsize = 7;
  EXPECT_STREQ(
      test::expectstop<OutOfMemory>([&] { a(inmemory(red, "d.dat"), settings(10, 1.0f, 1.0f, 1, 0, true)); }).what(),
      "Error - Insufficient RAM; memory allocation failed! Setting requires 7 kB");
}

// The report formed from an analysis and the one read back from its file
// agree on the runs test (valid only for iwin 0, ofac 1, n50 1) and on every
// header figure; the columns agree to the six digits the file prints.
TEST(Report, AnalysisAndFileReadBackAgree) {
  const struct {
    std::int32_t iwin;
    float ofac;
    std::int32_t n50;
    bool valid;
  } cases[] = {
      {0, 1.0f, 1, true},  {0, 1.0f, 2, false}, {0, 2.0f, 1, false}, {1, 1.0f, 1, false},
      {2, 4.0f, 3, false}, {4, 1.0f, 1, false}, {3, 1.0f, 2, false},
  };
  const Series series = inmemory(uneven_ar1(300, 3.0, 23), "red.dat");
  for (const auto& c : cases) {
    SCOPED_TRACE("iwin " + std::to_string(c.iwin) + " ofac " + std::to_string(c.ofac) + " n50 " + std::to_string(c.n50));
    Analysis analysis;
    const Report formed = report_of(analysis(series, settings(40, c.ofac, 1.0f, c.n50, c.iwin, c.iwin % 2 == 0)), 5);
    EXPECT_EQ(formed.runsvalid, c.valid);
    std::string text;
    for (const std::string& l : result_lines(formed)) text += l + "\n";
    std::istringstream in(text);
    const Report read = read_report(in, "r.out");
    EXPECT_EQ(read.runsvalid, c.valid);
    if (c.valid) {
      EXPECT_EQ(read.runs.rtest, formed.runs.rtest);
      EXPECT_EQ(read.runs.rcritlo, formed.runs.rcritlo);
      EXPECT_EQ(read.runs.rcrithi, formed.runs.rcrithi);
    }
    EXPECT_EQ(read.settings.mctest, formed.settings.mctest);
    EXPECT_EQ(read.elapsed, formed.elapsed);
    // Free format prints nine digits: the single-precision value itself.
    for (const auto& [x, y] : {std::pair{read.tau, formed.tau}, {read.dof, formed.dof}, {read.varx, formed.varx},
                               {read.critpercent, formed.critpercent}, {read.faccrit, formed.faccrit},
                               {read.stated_rho(), formed.stated_rho()}})
      EXPECT_EQ(static_cast<float>(x), static_cast<float>(y));
    ASSERT_EQ(read.rows(), formed.rows());
    for (const ResultColumn& col : result_columns(formed.settings.mctest))
      for (std::size_t j = 0; j < formed.rows(); ++j)
        ASSERT_NEAR(read.number(col.number, j), formed.number(col.number, j),
                    5e-6 * std::fabs(formed.number(col.number, j)) + 1e-37)
            << col.label << " row " << j;
  }
}

// A text that is no result file is refused within the reader's bounds: a
// line beyond 1 MiB (/dev/zero holds no line end) or a file beyond the
// bound, each with a message, long before the memory runs out.
TEST(Report, ReaderRefusesEndlessInputWithAMessage) {
  {
    std::ifstream zero("/dev/zero", std::ios::binary);
    ASSERT_TRUE(zero.is_open());
    try {
      read_report(zero, "/dev/zero");
      ADD_FAILURE() << "read";
    } catch (const ReportFormatError& e) {
      EXPECT_STREQ(e.what(), "/dev/zero:1: line longer than 1 MiB (1048576 bytes): not a result file");
    }
  }
  std::string many;
  for (int i = 0; i < 1000; ++i) many += "#\n";
  std::istringstream in(many);
  try {
    read_report(in, "r.out", {}, 1000);
    ADD_FAILURE() << "read";
  } catch (const ReportFormatError& e) {
    EXPECT_STREQ(e.what(), "r.out: longer than 1000 bytes: not a result file");
  }
}

// analyse() returns its warnings as data: white noise on widely spaced
// times makes some segments' lag-1 estimates negative, each noted with its
// segment; the log holds exactly the lines formatted from the warnings, in
// order, and the log is kept (errflag) for a forced value only.
TEST(Report, WarningsAreDataAndTheLogIsFormattedFromThem) {
  bool forced = false;
  for (std::uint64_t seed = 1; seed <= 6; ++seed) {
    SCOPED_TRACE(seed);
    Analysis analysis;
    const Result r = analysis(inmemory(uneven_ar1(300, 0.0, seed), "white.dat"), settings(20, 1.0f, 1.0f, 6, 0, false));
    std::string logged;
    bool keeps = false;
    for (const Warning& w : r.warnings) {
      for (const std::string& l : log_lines(w)) logged += l + "\n";
      keeps = keeps || keeps_log(w);
      if (w.kind == WarningKind::rho_clamped || w.kind == WarningKind::segment_estimate) {
        EXPECT_GE(w.segment, 1);
        EXPECT_LE(w.segment, 6);
      }
      forced = forced || w.kind == WarningKind::rho_clamped;
    }
    EXPECT_EQ(analysis.cc.log.str(), logged);
    EXPECT_EQ(log_kept(r), keeps);
  }
  EXPECT_TRUE(forced) << "no record of the table forced a lag-1 estimate";
}

// The non-uniform FFT mode refuses to start in a build without it, before
// the data are read; the check and its line are the same in every build.
TEST(NufftMode, ABuildWithoutItStopsBeforeAnyWork) {
  EXPECT_NO_THROW(require_nufft(0.0f));
  EXPECT_EQ(nufft_missing_message(),
            "Error - tol > 0 needs the non-uniform FFT mode, which this build left out (FFTW not found)");
  if (nufft_built()) {
    EXPECT_NO_THROW(require_nufft(1e-9f));
  } else {
    const RunStop stop = expectstop([] { require_nufft(1e-9f); });
    EXPECT_EQ(std::string(stop.what()), nufft_missing_message());
  }
#ifndef VESPRA_HAVE_FFTW
  ScratchDir dir;
  writefile("d.dat", datatext(uneven_ar1(200, 3.0, 5)));
  Settings st = settings(20, 4.0f, 1.0f, 3, 2, true);
  st.tol = 1e-9f;
  writefile("run.cfg", configtext(st));
  const CliRun cli = runcli({"run.cfg"}, "VESPRA_SEED=5");
  EXPECT_EQ(cli.status, 1);
  EXPECT_EQ(cli.err, nufft_missing_message() + "\n");
  EXPECT_EQ(cli.out.find("N ="), std::string::npos) << cli.out;
  EXPECT_FALSE(std::filesystem::exists("r.out"));
#endif
}

#ifdef VESPRA_HAVE_FFTW
namespace {
std::vector<std::string> without_elapsed(const std::string& file) {
  std::vector<std::string> lines = splitlines(file);
  std::erase_if(lines, [](const std::string& l) { return l.find("Elapsed time [s]") != std::string::npos; });
  return lines;
}
}  // namespace

// A run with tol > 0 writes the same file at every thread count and kernel
// path, as the library's analyse() does; its header and console say which
// mode computed it, and only its own.
TEST(NufftMode, SameFileAtEveryThreadCountAndKernelPath) {
  ScratchDir dir;
  const UnevenSeries record = uneven_ar1(600, 3.0, 29);
  writefile("d.dat", datatext(record));
  Settings st = settings(40, 4.0f, 1.0f, 3, 2, true);
  st.tol = 1e-9f;
  writefile("run.cfg", configtext(st));
  const std::string seed = "VESPRA_SEED=" + std::to_string(kSeed);
  std::string first;
  for (const char* env : {"VESPRA_THREADS=1", "VESPRA_THREADS=4", "VESPRA_THREADS=4 VESPRA_KERNEL=portable"}) {
    SCOPED_TRACE(env);
    const CliRun cli = runcli({"run.cfg"}, seed + " " + env);
    ASSERT_EQ(cli.status, 0) << cli.err;
    EXPECT_NE(cli.out.find(" Non-uniform FFT mode, tol = 9.99999972E-10\n Required RAM ="), std::string::npos)
        << cli.out;
    const std::string file = readfile("r.out");
    if (first.empty()) first = file;
    EXPECT_EQ(without_elapsed(file), without_elapsed(first));
  }
  const std::vector<std::string> lines = splitlines(first);
  EXPECT_EQ(std::count(lines.begin(), lines.end(), " # Non-uniform FFT mode, tol =  9.99999972E-10"), 1);

  Analysis analysis(3);
  const Result r = analysis(inmemory(record, "d.dat"), st);
  write_result("library.out", r, static_cast<std::int32_t>(headervalue(first, "Elapsed time [s]")));
  EXPECT_EQ(readfile("library.out"), first);

  // The exact path on the same record: no such lines, and levels that agree
  // to its own single-precision rounding.
  st.tol = 0.0f;
  writefile("run.cfg", configtext(st));
  const CliRun exact = runcli({"run.cfg"}, seed);
  ASSERT_EQ(exact.status, 0) << exact.err;
  EXPECT_EQ(exact.out.find("Non-uniform"), std::string::npos);
  const std::string exactfile = readfile("r.out");
  EXPECT_EQ(exactfile.find("Non-uniform"), std::string::npos);
  const auto a = resultrows(first), b = resultrows(exactfile);
  ASSERT_EQ(a.size(), b.size());
  double worst = 0.0;
  for (std::size_t k = 0; k < a.size(); ++k)
    for (std::size_t c = 1; c < a[k].size(); ++c) worst = std::max(worst, relerr(a[k][c], b[k][c]));
  EXPECT_LT(worst, 1e-3);
}
#endif

// Each progress line leaves the program at once: the console is flushed
// after it, so that a run whose standard output is a file or a pipe shows
// how far it is while it goes.
TEST(Analyse, ProgressLinesAreFlushedAsTheyAreWritten) {
  struct Recording : std::stringbuf {
    std::vector<std::string> flushed;  // the text so far at each flush
    int sync() override {
      flushed.push_back(str());
      return 0;
    }
  } buf;
  std::ostream console(&buf);
  ScratchDir dir;
  writefile("d.dat", datatext(uneven_ar1(300, 3.0, 5)));
  ProgramIo io;
  io.console = &console;
  std::ostringstream err;
  io.err = &err;
  io.seedsource = [] { return kSeed; };
  io.clockms = [] { return 5000; };
  writefile("run.cfg", configtext(settings(120, 2.0f, 1.0f, 1, 0, true)));
  ASSERT_EQ(program({"run.cfg"}, io), 0) << err.str();
  for (const char* line : {" ISim = 1\n", " ISim = 50\n", " ISim = 100\n"}) {
    const std::string l(line);
    EXPECT_TRUE(std::any_of(buf.flushed.begin(), buf.flushed.end(), [&](const std::string& s) {
      return s.size() >= l.size() && s.compare(s.size() - l.size(), l.size(), l) == 0;
    })) << "no flush right after" << l;
  }
}

// The family-wise level of an analysis against what its own columns imply:
// a surrogate's largest ratio to <Gred> is at least its ratio at any one
// frequency, so the k-th smallest largest ratio is at least the k-th
// smallest ratio at each frequency, which the Monte-Carlo level states
// (mc_95 / Gred_th is that ratio, Gred_th / <Gred> being 1 / CorrFac). It
// is the same at every thread count, and absent without mctest.
TEST(Analyse, FamilywiseLevelBoundsEveryMonteCarloLevelAndIsDeterministic) {
  const Series series = inmemory(uneven_ar1(300, 4.0, 23), "red.dat");
  const Settings st = settings(200, 2.0f, 1.0f, 3, 2, true);
  Analysis one(1), four(4);
  const Result r = one(series, st);
  ASSERT_TRUE(r.familywise.has_value());
  EXPECT_EQ(r.familywise->maxima, four(series, st).familywise->maxima);
  ASSERT_EQ(r.excluded.size(), r.freq.size());
  EXPECT_EQ(r.excluded[0], 1);
  for (const auto& [q, mc] : {std::pair{0.90, &r.ci90}, {0.95, &r.ci95}, {0.99, &r.ci99}}) {
    const double factor = r.familywise->factor(q);
    ASSERT_TRUE(std::isfinite(factor)) << q;
    std::size_t below = 0;
    for (std::size_t j = 1; j < r.freq.size(); ++j) {
      const double ratio = static_cast<double>((*mc)[j]) / r.gredth[j];
      EXPECT_LE(ratio, factor * (1 + 1e-5)) << q << " row " << j;
      below += ratio < factor;
    }
    EXPECT_GT(below, 0u);
  }
  EXPECT_LT(r.familywise->factor(0.90), r.familywise->factor(0.99));
  // The calibrated runs test counts every judged row.
  EXPECT_EQ(r.runscal.n1 + r.runscal.n2, static_cast<std::int32_t>(r.freq.size()) - 1);
  Settings nomc = st;
  nomc.mctest = false;
  EXPECT_FALSE(one(series, nomc).familywise.has_value());
}

// On an evenly spaced record the Nyquist row is excluded too, and the
// result file is the one it always was.
TEST(Analyse, EvenlySpacedRecordExcludesItsNyquistRow) {
  UnevenSeries u = uneven_ar1(256, 3.0, 31);
  for (std::size_t i = 0; i < u.t.size(); ++i) u.t[i] = static_cast<double>(i);
  const Settings st = settings(50, 1.0f, 1.0f, 1, 0, true);
  Analysis a;
  const Result r = a(inmemory(u, "even.dat"), st);
  std::vector<std::size_t> flagged;
  for (std::size_t j = 0; j < r.excluded.size(); ++j)
    if (r.excluded[j] != 0) flagged.push_back(j);
  ASSERT_EQ(flagged.size(), 2u);
  EXPECT_EQ(flagged[0], 0u);
  EXPECT_NEAR(r.freq[flagged[1]], 0.5, 0.5 * (r.freq[1] - r.freq[0]));
  EXPECT_EQ(r.runscal.n1 + r.runscal.n2, static_cast<std::int32_t>(r.freq.size()) - 2);
}

namespace {

// Clustered ages with two hiatuses, as a sediment core gives them.
std::vector<double> clustered_ages(TestRng& rng) {
  std::vector<double> t;
  for (double a = 0.0; a < 1000.0;) {
    if ((a > 300.0 && a < 380.0) || (a > 650.0 && a < 700.0)) {
      a += 5.0;
      continue;
    }
    t.push_back(a);
    const double u = rng.uniform();
    a += u < 0.5 ? 0.5 : u < 0.8 ? 1.0 : 6.0;
  }
  return t;
}

}  // namespace

// A pure 100-unit sinusoid on such ages has many peaks above the 95 %
// level, all side lobes: each is flagged as leakage of the 100-unit peak.
// With a real 41-unit cycle and noise beside it, that cycle is not.
TEST(Analyse, SideLobesOfASinusoidAreFlaggedAsLeakageAndARealSecondCycleIsNot) {
  TestRng rng(1);
  const std::vector<double> t = clustered_ages(rng);
  const auto peakrow = [](const Result& r, double period) {
    std::size_t best = 0;
    for (std::size_t j = 1; j < r.freq.size(); ++j)
      if (std::fabs(1.0 / r.freq[j] - period) < std::fabs(1.0 / r.freq[best == 0 ? 1 : best] - period)) best = j;
    return best;
  };
  const Settings st = settings(100, 4.0f, 1.0f, 1, 0, false);
  UnevenSeries pure{t, {}};
  for (const double a : t) pure.x.push_back(std::sin(2.0 * M_PI * a / 100.0));
  Analysis analysis;
  const Result one = analysis(inmemory(pure, "pure.dat"), st);
  const std::size_t main = peakrow(one, 100.0);
  ASSERT_GE(one.leakage.size(), 5u);
  for (const auto& [weak, strong] : one.leakage) {
    EXPECT_NEAR(static_cast<double>(strong), static_cast<double>(main), 2.0) << "row " << weak;
    EXPECT_GT(std::fabs(static_cast<double>(weak) - static_cast<double>(main)), 2.0);
  }

  UnevenSeries two{t, {}};
  for (const double a : t)
    two.x.push_back(std::sin(2.0 * M_PI * a / 100.0) + 0.7 * std::sin(2.0 * M_PI * a / 41.0) + 0.3 * rng.normal());
  const Result both = analysis(inmemory(two, "two.dat"), st);
  const std::size_t second = peakrow(both, 41.0);
  EXPECT_GT(both.gxxc[second], both.chi.fac95 * both.gredth[second]);
  EXPECT_FALSE(both.leakage.empty());
  for (const auto& [weak, strong] : both.leakage) {
    EXPECT_GT(std::fabs(static_cast<double>(weak) - static_cast<double>(second)), 2.0);
    EXPECT_GT(std::fabs(static_cast<double>(weak) - static_cast<double>(peakrow(both, 100.0))), 2.0);
  }
}
