// SPDX-License-Identifier: MIT
// The program as a user runs it: the real executable in a scratch directory,
// its standard output, standard error, exit status and log file.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "driver/clirun.h"
#include "driver/memory.h"
#include "driver/options.h"
#include "driver/programrun.h"
#include "mutil/settings.h"
#include "spectrum/kernel.h"
#include "spectrum/windows.h"
#include "support/synthetic.h"
#include "support/testsupport.h"

namespace fs = std::filesystem;
using namespace vespra::test;

namespace {

// The body goes on a line of its own between the group's opening "&cfg" and the closing slash, so
// callers pass just the assignments, separated by commas.
std::string config(const std::string& body) { return "&cfg\n" + body + "\n/\n"; }

// The entries of the current directory, sorted.
std::vector<std::string> entries() {
  std::vector<std::string> names;
  // Only the last path component is kept, and subdirectories are listed but not entered. Hidden
  // files count too, so a stray dot file would show up in a comparison.
  for (const auto& entry : fs::directory_iterator(".")) names.push_back(entry.path().filename().string());
  // A directory iterator gives its entries in no specified order; without the sort, comparing
  // against a fixed list could fail at random.
  std::sort(names.begin(), names.end());
  return names;
}

}  // namespace

// A run that never began says why on standard error and leaves no file: no
// log, no lock, no temporary.
TEST(Cli, WrongArgumentCountLeavesNoFile) {
  // No argument and two arguments take the same path. Neither a.cfg nor b.cfg exists, yet the
  // message is about the count, so the count is judged before a file is opened.
  for (const auto& args : std::vector<std::vector<std::string>>{{}, {"a.cfg", "b.cfg"}}) {
    ScratchDir dir;
    const CliRun r = runcli(args);
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(r.err, "Error - pass config file via command line! (usage: vespra CONFIG_FILE; vespra --help for more)\n");
    // runcli deletes its own stdout.txt and stderr.txt before it returns, so whatever is listed
    // here was left by the program.
    EXPECT_EQ(entries(), std::vector<std::string>{});
  }
}

TEST(Cli, MissingConfigurationFileLeavesNoFile) {
  ScratchDir dir;
  // A directory gives a name that exists but cannot be read as a file, which must yield a
  // different system reason than an absent name.
  fs::create_directory("adir");
  for (const std::string name : {"absent.cfg", "adir"}) {
    const CliRun r = runcli({name});
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(r.err, "Error - Can't open config file " + name + ": " +
                         (name == "adir" ? "Is a directory" : "No such file or directory") + "\n");
    EXPECT_EQ(entries(), std::vector<std::string>{"adir"}) << name;
  }
}

TEST(Cli, RejectedConfigurationNamesTheFile) {
  ScratchDir dir;
  // The key nsims is not one the program knows (the real one is nsim), so the configuration opens
  // but is refused while being read.
  writefile("bad.cfg", config("fnin = 'a.dat', nsims = 10"));
  const CliRun r = runcli({"bad.cfg"});
  EXPECT_NE(r.status, 0);
  EXPECT_EQ(r.out, "");
  // runcli leaves r.log empty when there is no vespra.log, so finding text here also proves that
  // the log was kept.
  EXPECT_NE(r.log.find("bad.cfg"), std::string::npos) << r.log;
  EXPECT_NE(r.log.find("nsims"), std::string::npos) << r.log;
  EXPECT_NE(r.err.find("nsims"), std::string::npos) << r.err;
}

TEST(Cli, MissingDataFile) {
  ScratchDir dir;
  writefile("run.cfg", config("fnin = 'missing.dat', fnout = 'out.txt', nsim = 10, ofac = 1.0, n50 = 1"));
  const CliRun r = runcli({"run.cfg"});
  EXPECT_NE(r.status, 0);
  EXPECT_EQ(r.out, "");
  EXPECT_EQ(r.log, "  Error - Can't open missing.dat\n");
  EXPECT_FALSE(fs::exists("out.txt"));
}

TEST(Cli, DescendingTimeAxisStopsAfterTheScan) {
  ScratchDir dir;
  writefile("run.cfg", config("fnin = 'desc.dat', fnout = 'out.txt', nsim = 10, ofac = 1.0, n50 = 1"));
  // The times run 1, 3, 2, 4, 0: they fall twice, from 3 to 2 and from 4 to 0.
  writefile("desc.dat", "1 1\n3 2\n2 3\n4 4\n0 5\n");
  const CliRun r = runcli({"run.cfg"});
  EXPECT_NE(r.status, 0);
  // Each message names the time before the fall, 3 and 4, not the one after it. Both are reported,
  // so the scan goes through the whole series before the run stops.
  EXPECT_EQ(r.log,
            " Descending time axis at t = 0.300000E+01\n"
            " Descending time axis at t = 0.400000E+01\n");
  // The console shows the scan and the memory estimate, nothing of the stop.
  EXPECT_EQ(r.out.find("Descending"), std::string::npos);
  EXPECT_NE(r.out.find("   N = 5"), std::string::npos) << r.out;
  EXPECT_NE(r.out.find(" Required RAM ="), std::string::npos) << r.out;
  EXPECT_FALSE(fs::exists("out.txt"));
}

// The memory line of a one-thread run with n50 1 and no mctest on the
// fastest kernel (the figure itself is checked by the memory tests).
std::string ramline(std::int64_t n, std::int64_t nout, std::int64_t npseg, std::int64_t nsim) {
  vespra::RunShape s{n, nout, npseg, 1, nsim, false};
  // The column count belongs to the kernel this machine picks, so the expected figure has to be
  // worked out at run time and cannot be a fixed string.
  s.cols = vespra::best_kernel().cols;
  const vespra::RamEstimate r = vespra::ram_figure(vespra::run_bytes(s));
  char line[64];
  std::snprintf(line, sizeof line, " Required RAM = %4d %s\n", static_cast<int>(r.size), r.unit.c_str());
  return line;
}

TEST(Cli, CleanRunLeavesNoLogAndPrintsScanMemoryAndProgress) {
  ScratchDir dir;
  writefile("run.cfg", config("fnin = 'data.dat', fnout = 'out.txt', nsim = 120, ofac = 1.0, n50 = 1,"
                              " rhopre = 0.5"));
  writefile("data.dat", "0 1\n1 -1\n2 2\n3 0\n4 1\n5 -2\n6 0\n7 1\n8 2\n9 -1\n10 0\n");
  // The memory estimate includes each thread's work space, and ramline assumes one thread; with
  // the machine's default count the exact comparison below could fail.
  const CliRun r = runcli({"run.cfg"}, "VESPRA_THREADS=1");
  EXPECT_EQ(r.status, 0) << r.err << r.log;
  EXPECT_FALSE(r.logkept) << r.log;
  EXPECT_EQ(r.err, "");
  // The spacing is (10 - 0) / (11 - 1) = 1. With n50 = 1 the one segment holds the whole series,
  // hence 11 for both n and npseg in ramline. Progress is shown for surrogate 1 and then for
  // multiples of 50, so 120 surrogates give 1, 50 and 100.
  EXPECT_EQ(r.out,
            "    N = 11\n"
            " t(1) =  0.00000000E+00\n"
            " t(N) =  10.0000000\n"
            " <dt> =  1.00000000\n"
            " Nout = 6\n"
            "\n" +
                ramline(11, 6, 11, 120) +
            "\n"
            "\n"
            " ISim = 1\n"
            " ISim = 50\n"
            " ISim = 100\n");
  EXPECT_TRUE(fs::exists("out.txt"));
}

TEST(Cli, DuplicateTimesAreAveragedAndTheSeriesReadAgain) {
  ScratchDir dir;
  writefile("run.cfg", config("fnin = 'dup.dat', fnout = 'out.txt', nsim = 20, ofac = 1.0, n50 = 1,"
                              " rhopre = 0.5"));
  // Time 2 occurs twice, with values 2 and 4; this is the only duplicate among the 12 points.
  writefile("dup.dat", "0 1\n1 -1\n2 2\n2 4\n3 0\n4 1\n5 -2\n6 0\n7 1\n8 2\n9 -1\n10 0\n");
  const CliRun r = runcli({"run.cfg"}, "VESPRA_THREADS=1");
  EXPECT_EQ(r.status, 0) << r.err << r.log;
  // Only duplicate notes were logged, so the log is deleted.
  EXPECT_FALSE(r.logkept);
  // The first scan counts all 12 points, so its spacing is 10 / 11 = 0.909; after averaging, 11
  // points give 10 / 10 = 1. The memory line appears once, with the dimensions of the first scan.
  // With 20 surrogates the progress never reaches 50, so only the first line is printed.
  EXPECT_EQ(r.out,
            "    N = 12\n"
            " t(1) =  0.00000000E+00\n"
            " t(N) =  10.0000000\n"
            " <dt> =  0.909090936\n"
            " Nout = 7\n"
            "\n" +
                ramline(12, 7, 12, 20) +
            "\n"
            "\n"
            "\n"
            " Resetting dimensions after correcting for duplicate sampling times...\n"
            " 1 duplicate time averaged: N = 12 -> 11\n"
            "\n"
            "    N = 11\n"
            " t(1) =  0.00000000E+00\n"
            " t(N) =  10.0000000\n"
            " <dt> =  1.00000000\n"
            " Nout = 6\n"
            "\n"
            " ISim = 1\n");
  // The two values at time 2 become (2 + 4) / 2 = 3, and the other rows keep their values.
  EXPECT_EQ(readfile("TimeSeries.avg"),
            " 0.00000000E+00 1.00000000\n 1.00000000 -1.00000000\n 2.00000000 3.00000000\n"
            " 3.00000000 0.00000000E+00\n 4.00000000 1.00000000\n 5.00000000 -2.00000000\n"
            " 6.00000000 0.00000000E+00\n 7.00000000 1.00000000\n 8.00000000 2.00000000\n"
            " 9.00000000 -1.00000000\n 10.0000000 0.00000000E+00\n");
  // The result names the averaged file as its source, not dup.dat, which shows that the second
  // reading supplied the analysed series.
  EXPECT_NE(readfile("out.txt").find("# File = TimeSeries.avg"), std::string::npos);
}

TEST(Cli, NegativeTauIsForcedToZeroAndTheLogKept) {
  ScratchDir dir;
  writefile("run.cfg", config("fnin = 'smooth.dat', fnout = 'out.txt', nsim = 5, ofac = 1.0, n50 = 1"));
  writefile("smooth.dat", negative_tau_datafile());
  const CliRun r = runcli({"run.cfg"});
  EXPECT_EQ(r.status, 0) << r.err << r.log;
  ASSERT_TRUE(r.logkept);
  const auto lines = splitlines(r.log);
  // The size is unsigned, so with fewer than two lines the index size() - 2 below would wrap
  // round; the assertion stops the test first.
  ASSERT_GE(lines.size(), 2u) << r.log;
  // Calling rfind with position 0 can match only at the start, so this is a prefix test. The tau
  // value that follows is left open.
  EXPECT_EQ(lines[lines.size() - 2].rfind(" Warning: GETTAU returned tau = ", 0), 0u) << r.log;
  EXPECT_EQ(lines.back(), "          Negative tau is forced to zero.");
  EXPECT_NE(readfile("out.txt").find("# Avg. tau =  0.00000000E+00"), std::string::npos);
}

TEST(Cli, CriticalLevelOfALongSegmentIsFound) {
  ScratchDir dir;
  // One rectangular segment of 40000 points: the critical level 1/npseg is
  // below what a single-precision search resolves.
  writefile("run.cfg", config("fnin = 'long.dat', fnout = 'out.txt', nsim = 2, ofac = 1.0, hifac = 0.002,"
                              " n50 = 1, rhopre = 0.3"));
  writefile("long.dat", ar1datafile(40000, 1.0, 11));
  const CliRun r = runcli({"run.cfg"});
  ASSERT_EQ(r.status, 0) << r.log;
  const std::string out = readfile("out.txt");
  // Two degrees of freedom: the chi-square value exceeded with probability
  // p is -2 ln p, so the factor is -ln(1/40000) = 10.5966.
  EXPECT_NEAR(headervalue(out, "Critical false-alarm level"), 100.0 * (1.0 - 1.0 / 40000.0), 1e-4);
  // Near 1, single-precision numbers lie about 6e-8 apart. That is 0.24 percent of p = 0.000025
  // and would shift ln p by about 0.0024, more than the tolerance here.
  EXPECT_NEAR(headervalue(out, "corresponding scaling factor for red noise"), std::log(40000.0), 0.0011);
}

TEST(Cli, ResultFileThatCannotBeCreated) {
  ScratchDir dir;
  // The parent directory nodir is never made, so creating the result file must fail; the check
  // further down shows that the program does not make the directory itself.
  writefile("run.cfg", config("fnin = 'data.dat', fnout = 'nodir/out.txt', nsim = 3, ofac = 1.0, n50 = 1,"
                              " rhopre = 0.5"));
  writefile("data.dat", "0 1\n1 -1\n2 2\n3 0\n4 1\n5 -2\n6 0\n7 1\n8 2\n9 -1\n10 0\n");
  const CliRun r = runcli({"run.cfg"}, "VESPRA_THREADS=1");
  EXPECT_NE(r.status, 0);
  EXPECT_EQ(r.log, "  Error - Can't create nodir/out.txt\n");
  EXPECT_FALSE(fs::exists("nodir"));
  EXPECT_EQ(r.out.find("Error"), std::string::npos);
}

namespace {

// Every line gets a line end, the last one included, and an empty list gives an empty string.
std::string joined(const std::vector<std::string>& lines) {
  std::string s;
  for (const auto& l : lines) s += l + '\n';
  return s;
}

const std::string kUnknownOption =
    "vespra: unknown option -x (to name a configuration file -x, write ./-x)\n"
    "usage: vespra CONFIG_FILE   (vespra --help for more)\n";

}  // namespace

// Every way the command line can go, as a user sees it. A row's `out` is the
// whole of standard output unless `outprefix` is set.
TEST(Cli, CommandLineCases) {
  // Taking the text from help_lines() means the rows check that the help is printed whole and
  // unchanged; its content is checked in a separate test.
  const std::string help = joined(vespra::help_lines());
  const std::string argerror =
      "Error - pass config file via command line! (usage: vespra CONFIG_FILE; vespra --help for more)\n";
  struct Case {
    std::vector<std::string> args;
    int status;
    std::string out;
    std::string err;
    bool logkept;
    bool outprefix = false;
  };
  // The rows also fix which rule wins. An unknown option gives status 2 even beside --help or a
  // file name, while --version wins over a file name that does not exist. A wrong count or an
  // unopenable file gives 1. A lone "-" counts as an unknown option, not as standard input.
  const std::vector<Case> cases = {
      {{"--version"}, 0, "vespra 3.8\n", "", false},
      {{"--help"}, 0, help, "", false},
      {{"-h"}, 0, help, "", false},
      {{"run.cfg", "--version"}, 0, "vespra 3.8\n", "", false},
      {{"-x"}, 2, "", kUnknownOption, false},
      {{"-x", "--help"}, 2, "", kUnknownOption, false},
      {{"run.cfg", "-x"}, 2, "", kUnknownOption, false},
      {{"--verbose"}, 2, "",
       "vespra: unknown option --verbose (to name a configuration file --verbose, write ./--verbose)\n"
       "usage: vespra CONFIG_FILE   (vespra --help for more)\n",
       false},
      {{"-"}, 2, "",
       "vespra: unknown option - (to name a configuration file -, write ./-)\n"
       "usage: vespra CONFIG_FILE   (vespra --help for more)\n",
       false},
      {{}, 1, "", argerror, false},
      {{"run.cfg", "other.cfg"}, 1, "", argerror, false},
      {{"absent.cfg"}, 1, "", "Error - Can't open config file absent.cfg: No such file or directory\n", false},
      {{"./-x"}, 0, "    N = 11\n", "", false, true},
  };
  for (const Case& c : cases) {
    ScratchDir dir;
    // The file really is called -x, so the rows that refuse "-x" do so although it exists, and
    // "./-x" reaches it because that argument does not begin with a dash.
    writefile("-x", config("fnin = 'data.dat', fnout = 'out.txt', nsim = 20, ofac = 1.0, n50 = 1, rhopre = 0.5"));
    writefile("data.dat", "0 1\n1 -1\n2 2\n3 0\n4 1\n5 -2\n6 0\n7 1\n8 2\n9 -1\n10 0\n");
    std::string shown;
    for (const auto& a : c.args) shown += " '" + a + "'";
    SCOPED_TRACE("vespra" + shown);
    const CliRun r = runcli(c.args);
    EXPECT_EQ(r.status, c.status);
    // The thread count is not set here, so the memory line of a real run depends on the machine;
    // only the start of its output can be compared.
    if (c.outprefix)
      EXPECT_EQ(r.out.substr(0, c.out.size()), c.out) << r.out;
    else
      EXPECT_EQ(r.out, c.out);
    EXPECT_EQ(r.err, c.err);
    EXPECT_EQ(r.logkept, c.logkept) << r.log;
    // Help and version also end with status 0 but write no result, so the status alone would not
    // do; outprefix marks the one row that runs an analysis.
    EXPECT_EQ(fs::exists("out.txt"), c.status == 0 && c.outprefix);
  }
}

TEST(Cli, OptionsLeaveTheDirectoryAsItWas) {
  ScratchDir dir;
  writefile("vespra.log", "from an earlier run\n");
  for (const std::string arg : {"--help", "-h", "--version", "-x"}) {
    runcli({arg});
    // No lock file, no temporary, and the earlier log untouched.
    EXPECT_EQ(entries(), std::vector<std::string>{"vespra.log"}) << arg;
    EXPECT_EQ(readfile("vespra.log"), "from an earlier run\n") << arg;
  }
}

TEST(Cli, HelpShowsUsageAndEveryKeyInAnOrdinaryTerminal) {
  const std::vector<std::string> lines = vespra::help_lines();
  ASSERT_FALSE(lines.empty());
  EXPECT_EQ(lines.front(), "usage: vespra [--report FILE] CONFIG_FILE");
  for (const std::string key : {"fnin", "fnout", "nsim", "ofac", "hifac", "n50", "iwin", "mctest", "rhopre"}) {
    // The two leading blanks and the blank after the key tie the match to a whole key at the start
    // of a row, so a mention in running text or a longer key does not count.
    const auto row = std::find_if(lines.begin(), lines.end(),
                                  [&](const std::string& l) { return l.rfind("  " + key + " ", 0) == 0; });
    EXPECT_NE(row, lines.end()) << key;
  }
  for (const auto& l : lines) EXPECT_LE(l.size(), 80u) << l;
}

// The man page states each key's default (or that it is required) and the
// windows as the settings' and the windows' tables give them; the table's
// defaults are the values a configuration without the key reads as.
TEST(Cli, ManPageAndDefaultsFollowTheSettingsTable) {
  const std::string man = vespra::test::readfile(std::string(VESPRA_SOURCE_DIR) + "/docs/man/vespra.1.in");
  // A minus as roff writes it.
  const auto roff = [](const std::string& s) {
    std::string r;
    for (const char c : s) {
      if (c == '-') r.push_back('\\');
      r.push_back(c);
    }
    return r;
  };
  for (const vespra::SettingFacts& f : vespra::kSettingFacts) {
    SCOPED_TRACE(f.key);
    const std::size_t at = man.find(std::string(".B ") + f.key + "\n");
    ASSERT_NE(at, std::string::npos);
    // An entry ends at the next .TP. For the last entry find gives npos, and the resulting
    // oversized length makes substr run to the end of the page.
    const std::string entry = man.substr(at, man.find(".TP", at) - at);
    std::string want = "Required.";
    if (!f.required) {
      want = "Default ";
      want += roff(f.dflt);
      // A default that already ends in a full stop gets no second one: .true. is expected as
      // "Default .true." and 2.0 would be "Default 2.0."
      if (want.back() != '.') want += '.';
    }
    EXPECT_NE(entry.find(want), std::string::npos) << entry;
  }
  const std::size_t iwin = man.find(".B iwin\n");
  const std::string entry = man.substr(iwin, man.find(".TP", iwin) - iwin);
  for (const vespra::WindowFacts& w : vespra::kWindows)
    EXPECT_NE(entry.find(std::to_string(w.iwin) + " " + roff(w.name)), std::string::npos) << w.name;

  const vespra::Settings dflt;
  // The table is indexed by position here: 4, 6, 7 and 8 must stay hifac, iwin, mctest and rhopre.
  // Inserting or moving a row means changing these numbers too.
  EXPECT_EQ(std::stof(vespra::kSettingFacts[4].dflt), dflt.hifac);
  EXPECT_EQ(std::stoi(vespra::kSettingFacts[6].dflt), dflt.iwin);
  EXPECT_EQ(std::string(vespra::kSettingFacts[7].dflt) == ".true.", dflt.mctest);
  EXPECT_EQ(std::stof(vespra::kSettingFacts[8].dflt), dflt.rhopre);
}
