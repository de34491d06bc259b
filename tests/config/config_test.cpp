// SPDX-License-Identifier: MIT
#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <functional>
#include <limits>
#include <sstream>
#include <string>
#include <vector>

#include "driver/config.h"
#include "support/testsupport.h"

using namespace vespra;

namespace {

// Checks the two stages a run's settings go through: reading a namelist-style group of text into a
// Config, and judging whether the values can be run with. Reading stops at a syntax error with
// file and line, but merely lists required keys that were left out; the check takes that list
// together with the values and gathers its complaints in one stop. Helpers feed text through an
// in-memory stream under the fixed name run.cfg, so that name appears in the expected diagnostics.
// Both stages report failure by throwing RunStop, whose text the helpers turn into a string to
// compare.
ConfigFile parsefile(const std::string& text) {
  std::istringstream in(text);
  return read_config(in, "run.cfg");
}

// Drops the list of missing keys. Leaving out a required key is not a reading error, so the tests
// below can use groups that assign just the key they are about.
Config parse(const std::string& text) { return parsefile(text).cfg; }

// The one-line diagnostic of a rejected file; the log line is the same text
// after the free-format leading blank.
std::string rejection(const std::string& text) {
  try {
    parse(text);
  } catch (const RunStop& stop) {
    EXPECT_EQ(stop.loglines(), std::vector<std::string>{" " + std::string(stop.what())});
    // A rejected file must leave nothing for the console; the diagnostic travels in what() and in
    // the single log line.
    EXPECT_TRUE(stop.consolelines().empty());
    return stop.what();
  }
  // Reached when the text was read without a stop. ADD_FAILURE does not end the test, so a loop
  // over cases carries on with the next one after this failure.
  ADD_FAILURE() << "accepted:\n" << text;
  return {};
}

// Returns the diagnostic of a refused configuration, or an empty string when it is accepted.
// Unlike in rejection(), acceptance is a normal outcome here, which lets one table hold both kinds
// of case. The second argument stands for the missing list that reading would have produced.
std::string checkfailure(const Config& cfg, const std::vector<std::string>& missing = {}) {
  try {
    check_config(cfg, missing);
  } catch (const RunStop& stop) {
    EXPECT_EQ(stop.loglines(), std::vector<std::string>{" " + std::string(stop.what())});
    return stop.what();
  }
  return {};
}

// Compares field by field, so a field added to Config must be added here too, or a wrong value in
// it goes unnoticed by the tests that rely on this function.
void expectsame(const Config& got, const Config& want) {
  EXPECT_EQ(got.fnin, want.fnin);
  EXPECT_EQ(got.fnout, want.fnout);
  EXPECT_EQ(got.fnages, want.fnages);
  EXPECT_EQ(got.nsim, want.nsim);
  EXPECT_EQ(got.n50, want.n50);
  EXPECT_EQ(got.iwin, want.iwin);
  EXPECT_EQ(got.mctest, want.mctest);
  // Bitwise, so that NaN and the sign of zero are compared too.
  for (auto [g, w] : {std::pair{got.ofac, want.ofac}, {got.hifac, want.hifac}, {got.rhopre, want.rhopre},
                        {got.tol, want.tol}})
    EXPECT_TRUE((std::isnan(g) && std::isnan(w)) || (g == w && std::signbit(g) == std::signbit(w)))
        << g << " vs " << w;
}

}  // namespace

TEST(ReadConfig, CompleteExampleFile) {
  const Config c = parse(
      "&cfg\n"
      "  fnin = 'core12.dat', fnout = 'core12.out',\n"
      "  nsim = 1000, ofac = 4.0, hifac = 1.0, n50 = 3, iwin = 2,\n"
      "  mctest = .true., rhopre = -99.0\n"
      "/\n");
  // Starts from the defaults, so the keys the text does not mention, fnages and tol, are also
  // checked to be untouched.
  Config want;
  want.fnin = "core12.dat";
  want.fnout = "core12.out";
  want.nsim = 1000;
  want.ofac = 4.0f;
  want.hifac = 1.0f;
  want.n50 = 3;
  want.iwin = 2;
  want.mctest = true;
  want.rhopre = -99.0f;
  expectsame(c, want);
}

TEST(ReadConfig, UnassignedKeysKeepTheirDefaults) {
  const Config c = parse("&cfg fnin = 'a.dat', fnout = 'a.out', nsim = 200, ofac = 2.0, n50 = 4 /\n");
  EXPECT_EQ(c.fnin, "a.dat");
  EXPECT_EQ(c.fnout, "a.out");
  EXPECT_EQ(c.nsim, 200);
  EXPECT_EQ(c.ofac, 2.0f);
  EXPECT_EQ(c.n50, 4);
  // From here on the keys are absent from the text, and the literals pin the defaults themselves.
  // Comparing with a fresh Config would not notice a changed default.
  EXPECT_EQ(c.hifac, 1.0f);
  EXPECT_EQ(c.iwin, 0);
  EXPECT_FALSE(c.mctest);
  EXPECT_EQ(c.rhopre, -99.0f);
  EXPECT_EQ(c.fnages, "");
  EXPECT_EQ(parse("&cfg fnin = 'a.dat', fnout = 'a.out', nsim = 2, ofac = 2.0, n50 = 4, fnages = 'ages.txt ' /\n").fnages,
            "ages.txt");
  // An empty group leaves every value before reading in force.
  expectsame(parse("&cfg\n/\n"), Config{});
}

// The missing list follows a fixed order, fnin, fnout, nsim, ofac, n50, whatever the order in the
// file. It records whether a key was assigned, not whether its value is usable: in the third case
// n50 = 0 counts as given, although check_config refuses that value. The optional keys hifac,
// iwin, mctest and rhopre do not appear when left out.
TEST(ReadConfig, NamesTheRequiredKeysTheGroupLeavesOut) {
  const std::pair<std::string, std::vector<std::string>> cases[] = {
      {"&cfg fnin = 'a.dat', fnout = 'a.out', nsim = 2, ofac = 1.0, n50 = 1 /", {}},
      {"&cfg fnin = 'a.dat', fnout = 'a.out' /", {"nsim", "ofac", "n50"}},
      {"&cfg n50 = 0, hifac = 2.0, iwin = 1, mctest = T, rhopre = 0.5 /", {"fnin", "fnout", "nsim", "ofac"}},
      {"&cfg\n/", {"fnin", "fnout", "nsim", "ofac", "n50"}},
  };
  for (const auto& [text, missing] : cases) {
    SCOPED_TRACE(text);
    EXPECT_EQ(parsefile(text).missing, missing);
  }
}

TEST(ReadConfig, SkipsAUtf8ByteOrderMark) {
  // The three bytes are the UTF-8 form of U+FEFF. The hex escape ends at the ampersand because
  // that is not a hex digit; a letter from a to f in its place would be swallowed into the escape.
  const Config c = parse("\xEF\xBB\xBF&cfg fnin = 'a.dat', n50 = 3 /\n");
  EXPECT_EQ(c.fnin, "a.dat");
  EXPECT_EQ(c.n50, 3);
  // Only at the very start of the file.
  EXPECT_EQ(rejection("\n\xEF\xBB\xBF&cfg n50 = 3 /\n"),
            "Error in config file \"run.cfg\", line 2: group \"&cfg\" not found");
}

TEST(ReadConfig, SyntaxVariants) {
  // One accepted spelling per case. The expected result is built by applying the change to a
  // default Config, so a case also fails if its text disturbs a key it does not name.
  struct Case {
    const char* name;
    std::string text;
    std::function<void(Config&)> expect;  // changes from the defaults
  };
  // Several cases plant a decoy value that must not win. With records before the group, &other and
  // &cfgx set nsim to 1 and 2, the indented &cfg sets 3, and a second &cfg sets 5; the answer 3
  // shows that the group name must match in full, that a leading blank is allowed and that reading
  // ends with the first matching group. In the comment case, the n50 = 8 behind an exclamation
  // mark is ignored, while the mark inside quotes stays part of the file name.
  const Case cases[] = {
      {"case of group and keys", "&CFG\n NSIM = 5, OfAc = 2.5, FnIn = 'X.dat'\n/", [](Config& c) {
         c.nsim = 5, c.ofac = 2.5f, c.fnin = "X.dat";
       }},
      {"both quote kinds", "&cfg fnin = \"in.dat\", fnout = 'out.txt' /", [](Config& c) {
         c.fnin = "in.dat", c.fnout = "out.txt";
       }},
      {"doubled and foreign quotes inside", "&cfg fnin = 'it''s.dat', fnout = \"say \"\"hi\"\" it's\" /",
       [](Config& c) { c.fnin = "it's.dat", c.fnout = "say \"hi\" it's"; }},
      {"tabs and no blanks", "&cfg\tnsim\t=\t7\t,\tn50=2,iwin=3/", [](Config& c) {
         c.nsim = 7, c.n50 = 2, c.iwin = 3;
       }},
      {"blank separators only", "&cfg nsim = 7 n50 = 2 mctest = T /", [](Config& c) {
         c.nsim = 7, c.n50 = 2, c.mctest = true;
       }},
      {"assignment over several lines", "&cfg\n nsim\n =\n\n 9, fnin =\n 'a.dat'\n/", [](Config& c) {
         c.nsim = 9, c.fnin = "a.dat";
       }},
      {"comment lines and trailing comments",
       "&cfg\n! nsim = 1\n nsim = 3 ! three\n   ! indented comment n50 = 8\n fnin = 'a!b.dat' ! kept\n/",
       [](Config& c) { c.nsim = 3, c.fnin = "a!b.dat"; }},
      {"repeated key: last wins", "&cfg nsim = 1, n50 = 2, nsim = 2 /", [](Config& c) { c.nsim = 2, c.n50 = 2; }},
      {"&end closes the group", "&cfg nsim = 4 &END", [](Config& c) { c.nsim = 4; }},
      {"&end on its own line", "&cfg\n nsim = 4\n&end\n", [](Config& c) { c.nsim = 4; }},
      {"records before the group are skipped",
       "title line\n&other nsim = 1 /\n&cfgx nsim = 2 /\n &cfg nsim = 3 /\n&cfg nsim = 5 /\n",
       [](Config& c) { c.nsim = 3; }},
      {"nothing after the slash is read", "&cfg nsim = 4 / nsim = 5\n nonsense", [](Config& c) { c.nsim = 4; }},
      {"CRLF line ends", "&cfg\r\n nsim = 4,\r\n fnin = 'a.dat'\r\n/\r\n", [](Config& c) {
         c.nsim = 4, c.fnin = "a.dat";
       }},
      {"key order does not matter", "&cfg rhopre = 0.0, iwin = 4, fnout = 'o', fnin = 'i' /", [](Config& c) {
         c.rhopre = 0.0f, c.iwin = 4, c.fnout = "o", c.fnin = "i";
       }},
      {"trailing blanks of a text are dropped, leading kept", "&cfg fnin = ' a.dat    ' /", [](Config& c) {
         c.fnin = " a.dat";
       }},
      {"tol, and its default 0 when not given", "&cfg tol = 1e-9 /", [](Config& c) { c.tol = 1e-9f; }},
      {"integer forms", "&cfg nsim = +12, n50 = 0, iwin = -3 /", [](Config& c) {
         c.nsim = 12, c.n50 = 0, c.iwin = -3;
       }},
  };
  for (const Case& tc : cases) {
    SCOPED_TRACE(tc.name);
    // A fresh Config per case, so that changes from one row do not leak into the next.
    Config want;
    tc.expect(want);
    expectsame(parse(tc.text), want);
  }
}

// Covers the spellings of reals and logicals that are accepted; the unreadable ones are in
// RejectedFiles.
TEST(ReadConfig, RealAndLogicalForms) {
  const float inf = std::numeric_limits<float>::infinity();
  // Underflow and overflow are treated differently: 1e-50 is too small for a float and reads as 0,
  // whereas 1e39 is refused in RejectedFiles. Infinities and NaN are readable here, and whether
  // they make sense for a key is left to check_config.
  const std::pair<const char*, float> reals[] = {
      {"4", 4.0f},         {"+4.", 4.0f},         {"-.5", -0.5f},   {"1e3", 1000.0f},
      {"1.5E-2", 0.015f},  {"2.5e+1", 25.0f},     {"0.1", 0.1f},    {"-0.0", -0.0f},
      {"Inf", inf},        {"-infinity", -inf},   {"1e-50", 0.0f},  {"3.4028234e38", 3.4028234e38f},
      {"NaN", std::numeric_limits<float>::quiet_NaN()},
  };
  for (const auto& [text, value] : reals) {
    SCOPED_TRACE(text);
    Config want;
    // The default of rhopre is -99, which is not among the values tried, so a reader that ignored
    // the assignment would fail each row.
    want.rhopre = value;
    expectsame(parse(std::string("&cfg rhopre = ") + text + " /"), want);
  }
  // Tiny by its value, without any exponent.
  const float tiny = parse("&cfg rhopre = -0." + std::string(400, '0') + "1 /").rhopre;
  // The text stands for -1e-401, below the range of double as well as float. Since -0.0 == 0.0,
  // this comparison passes for either sign, and the signbit check after it is what proves that the
  // minus survived.
  EXPECT_EQ(tiny, 0.0f);
  EXPECT_TRUE(std::signbit(tiny));
  const std::pair<const char*, bool> logicals[] = {
      {".true.", true}, {".FALSE.", false}, {"T", true},     {"f", false},
      {".t.", true},    {".F.", false},     {"true", true},  {".True", true},
  };
  for (const auto& [text, value] : logicals) {
    SCOPED_TRACE(text);
    // The first assignment sets true because the default is already false: without it, a row
    // expecting false would pass even if its text were ignored. The row's own value takes effect
    // because the last assignment of a repeated key wins.
    EXPECT_EQ(parse(std::string("&cfg mctest = .true. mctest = ") + text + " /").mctest, value);
  }
}

TEST(ReadConfig, LongNamesAndNamesWithBlanksAreReadWhole) {
  // 5 characters of directory, 91 of filler and 4 of extension make the 100 that the next line
  // asserts.
  const std::string longname = "data/" + std::string(91, 'x') + ".dat";  // 100 characters
  ASSERT_EQ(longname.size(), 100u);
  const Config c = parse("&cfg\n fnin = '" + longname + "',\n fnout = \"my results/core 12.out   \"\n/\n");
  EXPECT_EQ(c.fnin, longname);
  // The blanks inside the name are kept, while the three before the closing quote are dropped.
  EXPECT_EQ(c.fnout, "my results/core 12.out");
}

TEST(ReadConfig, RejectedFiles) {
  const std::pair<std::string, std::string> cases[] = {
      {"", "line 1: group \"&cfg\" not found"},
      {"title\n&cfgx nsim = 1 /\n", "line 2: group \"&cfg\" not found"},
      {"&cfg\n nsims = 10\n/", "line 2: unknown key \"nsims\""},
      {"&cfg nsim = 1 foo /", "line 1: unknown key \"foo\""},
      {"&cfg\n nsim 10\n/", "line 2: missing \"=\" after key \"nsim\" (found \"10\")"},
      {"&cfg\n n50 = 3 nsim\n/", "line 2: missing \"=\" after key \"nsim\" (found \"/\")"},
      {"&cfg\n = 5\n/", "line 2: missing key before \"=\""},
      {"&cfg\n fnin = core.dat\n/", "line 2: text value \"core.dat\" for key \"fnin\" is not quoted"},
      {"&cfg\n fnout = data/x.out\n/", "line 2: text value \"data/x.out\" for key \"fnout\" is not quoted"},
      {"&cfg\n nsim = '10'\n/", "line 2: quoted text '10' given for key \"nsim\", which takes an integer"},
      {"&cfg\n ofac = \"4.0\"\n/", "line 2: quoted text \"4.0\" given for key \"ofac\", which takes a real"},
      {"&cfg\n mctest = 'T'\n/", "line 2: quoted text 'T' given for key \"mctest\", which takes a logical"},
      {"&cfg\n nsim = 1 2\n/", "line 2: more values than key \"nsim\" takes: \"2\""},
      {"&cfg\n mctest = T,\n F /", "line 3: more values than key \"mctest\" takes: \"F\""},
      {"&cfg\n fnin = 'a' 'b c'\n/", "line 2: more values than key \"fnin\" takes: \"'b c'\""},
      {"&cfg\n nsim = 1.5\n/", "line 2: unreadable integer \"1.5\" for key \"nsim\""},
      {"&cfg\n nsim = 99999999999\n/", "line 2: unreadable integer \"99999999999\" for key \"nsim\""},
      {"&cfg\n n50 = 3x\n/", "line 2: unreadable integer \"3x\" for key \"n50\""},
      {"&cfg\n ofac = 4.0.0\n/", "line 2: unreadable real \"4.0.0\" for key \"ofac\""},
      {"&cfg\n ofac = 1e\n/", "line 2: unreadable real \"1e\" for key \"ofac\""},
      {"&cfg\n ofac = 1d3\n/", "line 2: unreadable real \"1d3\" for key \"ofac\""},
      {"&cfg\n hifac = 1e39\n/", "line 2: unreadable real \"1e39\" for key \"hifac\""},
      {"&cfg\n rhopre = 1" + std::string(400, '0') + "e-10\n/",
       "line 2: unreadable real \"1" + std::string(400, '0') + "e-10\" for key \"rhopre\""},
      {"&cfg\n mctest = yes\n/", "line 2: unreadable logical \"yes\" for key \"mctest\""},
      {"&cfg\n nsim = /", "line 2: missing value for key \"nsim\""},
      {"&cfg\n nsim = n50 = 3 /", "line 2: missing value for key \"nsim\""},
      {"&cfg\n fnin = 'abc\n/", "line 2: quoted text \"'abc\" is not closed on its line"},
      {"&cfg\n nsim = 10\n", "line 2: end of file before the group ends (\"/\" or \"&end\" missing)"},
      {"&cfg\n nsim =\n", "line 2: end of file before the group ends (\"/\" or \"&end\" missing)"},
  };
  for (const auto& [text, what] : cases) {
    SCOPED_TRACE(text);
    // The table leaves out the common prefix, which carries the name given by parsefile().
    EXPECT_EQ(rejection(text), "Error in config file \"run.cfg\", " + what);
  }
}

// The limit is inclusive: 1048576 bytes are read, and one more is refused. That message has no
// line number, as it concerns the file as a whole.
TEST(ReadConfig, FilesBeyondOneMebibyteAreRefused) {
  // A valid group padded with records before it to exactly 1 MiB is read.
  const std::string group = "&cfg nsim = 7 /\n";
  // The group is 16 bytes long, so the padding takes 1048560.
  std::string text(1048576 - group.size(), 'x');
  // Breaks the filler into records of 99 characters plus a newline.
  for (std::size_t i = 99; i < text.size(); i += 100) text[i] = '\n';
  // The padding does not end on a multiple of 100, so its last byte is made a newline by hand.
  // Otherwise the group would continue a record of filler instead of starting its own.
  text.back() = '\n';
  text += group;
  ASSERT_EQ(text.size(), 1048576u);
  EXPECT_EQ(parse(text).nsim, 7);
  // The extra byte is a blank line after a complete group, so the size alone causes the refusal.
  EXPECT_EQ(rejection(text + "\n"), "Error in config file \"run.cfg\": longer than 1 MiB (1048576 bytes)");
}

// Starts from one acceptable configuration and changes a few fields per case, expecting either
// acceptance or the exact message. The files made first give in.dat several other names, since a
// result file that is the input under another name must be refused.
TEST(CheckConfig, RejectsSettingsTheAnalysisCannotRunWith) {
  // Declared before the files are made: they are created by relative name, and absin below counts
  // on them lying in this directory.
  test::ScratchDir dir;
  test::writefile("in.dat", "0 1\n1 2\n");
  // Gives paths such as ./sub/../in.dat a real directory to pass through, and sub/TimeSeries.avg a
  // place where it does not clash with the file the run writes.
  std::filesystem::create_directory("sub");
  std::filesystem::create_symlink("in.dat", "link.dat");
  // A hard link has no path in common with in.dat and nothing to resolve, so comparing normalised
  // names cannot find this clash; it takes the identity of the file. The missing.dat case is the
  // reverse: no such file exists, so there the names must be compared.
  std::filesystem::create_hard_link("in.dat", "hard.dat");
  const std::string absin = (dir.path() / "in.dat").string();

  // hifac, iwin, rhopre and tol keep their defaults, which must therefore be acceptable; the first
  // case, which changes nothing, confirms it.
  Config good;
  good.fnin = "in.dat";
  good.fnout = "out.txt";
  good.nsim = 10;
  good.ofac = 1.0f;
  good.n50 = 1;
  const float nan = std::numeric_limits<float>::quiet_NaN();
  const float inf = std::numeric_limits<float>::infinity();

  struct Case {
    // Lambdas that use nan, inf or absin capture them by reference, which holds because the table
    // is used up within this test.
    std::function<void(Config&)> change;
    std::string what;  // "" when accepted
  };
  const std::string e = "Error in configuration: ";
  // Bounds are tried with neighbouring floats. 0.99999994f is the largest float below 1 and passes
  // for rhopre, while 1.0f does not. 0.1f is stored as about 0.100000001, above the limit of tol,
  // whereas 0.099999994f, the float just below, passes. Messages show nine significant digits, so
  // 1e-16f appears as 1.00000002E-16. A rhopre of minus infinity passes, being negative, but ofac
  // and hifac must be finite. The name with an embedded zero byte is built with an explicit length
  // of 8, or the string would end at that byte.
  const Case cases[] = {
      {[](Config&) {}, ""},
      {[](Config& c) { c.rhopre = 0.0f, c.iwin = 4, c.nsim = 1, c.hifac = 0.01f; }, ""},
      {[](Config& c) { c.rhopre = 0.99999994f; }, ""},
      {[&](Config& c) { c.rhopre = -inf; }, ""},
      {[](Config& c) { c.rhopre = 1.0f; },
       e + "rhopre = 1.00000000 (must be negative, to estimate tau, or at least 0 and below 1)"},
      {[](Config& c) { c.rhopre = 2.5f; },
       e + "rhopre = 2.50000000 (must be negative, to estimate tau, or at least 0 and below 1)"},
      {[&](Config& c) { c.rhopre = nan; },
       e + "rhopre = NaN (must be negative, to estimate tau, or at least 0 and below 1)"},
      {[](Config& c) { c.tol = 1e-9f; }, ""},
      {[](Config& c) { c.tol = 1e-15f; }, ""},
      {[](Config& c) { c.tol = 0.099999994f; }, ""},
      {[](Config& c) { c.tol = 0.1f; },
       e + "tol = 0.100000001 (must be 0, the exact path, or at least 1e-15 and below 0.1)"},
      {[](Config& c) { c.tol = 1e-16f; },
       e + "tol = 1.00000002E-16 (must be 0, the exact path, or at least 1e-15 and below 0.1)"},
      {[](Config& c) { c.tol = -1e-9f; },
       e + "tol = -9.99999972E-10 (must be 0, the exact path, or at least 1e-15 and below 0.1)"},
      {[&](Config& c) { c.tol = nan; },
       e + "tol = NaN (must be 0, the exact path, or at least 1e-15 and below 0.1)"},
      {[](Config& c) { c.fnout = "vespra.log.out"; }, ""},
      {[](Config& c) { c.fnout = "sub/TimeSeries.avg"; }, ""},
      {[](Config& c) { c.nsim = 0; }, e + "nsim = 0 (must be at least 1)"},
      {[](Config& c) { c.nsim = -5; }, e + "nsim = -5 (must be at least 1)"},
      {[](Config& c) { c.ofac = 0.0f; }, e + "ofac = 0.00000000E+00 (must be positive and finite)"},
      {[](Config& c) { c.ofac = -1.0f; }, e + "ofac = -1.00000000 (must be positive and finite)"},
      {[&](Config& c) { c.ofac = nan; }, e + "ofac = NaN (must be positive and finite)"},
      {[&](Config& c) { c.ofac = inf; }, e + "ofac = Infinity (must be positive and finite)"},
      {[](Config& c) { c.hifac = 0.0f; }, e + "hifac = 0.00000000E+00 (must be positive and finite)"},
      {[&](Config& c) { c.hifac = -inf; }, e + "hifac = -Infinity (must be positive and finite)"},
      {[](Config& c) { c.n50 = 0; }, e + "n50 = 0 (must be at least 1)"},
      {[](Config& c) { c.iwin = 5; }, e + "iwin = 5 (must be 0, 1, 2, 3 or 4)"},
      {[](Config& c) { c.iwin = -1; }, e + "iwin = -1 (must be 0, 1, 2, 3 or 4)"},
      {[](Config& c) { c.fnin = ""; }, e + "fnin = \"\" (the input file name is missing)"},
      {[](Config& c) { c.fnout = ""; }, e + "fnout = \"\" (the result file name is missing)"},
      {[](Config& c) { c.fnout = "in.dat"; }, e + "fnout = \"in.dat\" (names the input file \"in.dat\")"},
      {[](Config& c) { c.fnout = "./sub/../in.dat"; },
       e + "fnout = \"./sub/../in.dat\" (names the input file \"in.dat\")"},
      {[&](Config& c) { c.fnout = absin; }, e + "fnout = \"" + absin + "\" (names the input file \"in.dat\")"},
      {[](Config& c) { c.fnout = "link.dat"; }, e + "fnout = \"link.dat\" (names the input file \"in.dat\")"},
      {[](Config& c) { c.fnout = "hard.dat"; }, e + "fnout = \"hard.dat\" (names the input file \"in.dat\")"},
      {[](Config& c) { c.fnages = "ages.txt", c.fnout = "./ages.txt"; },
       e + "fnout = \"./ages.txt\" (names the age-model file \"ages.txt\")"},
      {[](Config& c) { c.fnages = "a\tb"; }, e + "fnages = \"a\\x09b\" (holds a control character)"},
      {[](Config& c) { c.fnin = "missing.dat", c.fnout = "sub/../missing.dat"; },
       e + "fnout = \"sub/../missing.dat\" (names the input file \"missing.dat\")"},
      {[](Config& c) { c.fnout = "vespra.log"; }, e + "fnout = \"vespra.log\" (names the log file \"vespra.log\")"},
      {[](Config& c) { c.fnout = "./vespra.log"; },
       e + "fnout = \"./vespra.log\" (names the log file \"vespra.log\")"},
      {[](Config& c) { c.fnout = "TimeSeries.avg"; },
       e + "fnout = \"TimeSeries.avg\" (names the averaged series file \"TimeSeries.avg\")"},
      {[](Config& c) { c.fnin = "vespra.log"; },
       e + "fnin = \"vespra.log\" (names the log file \"vespra.log\", which the run writes)"},
      {[](Config& c) { c.fnin = "./sub/../TimeSeries.avg"; },
       e + "fnin = \"./sub/../TimeSeries.avg\" (names the averaged series file \"TimeSeries.avg\", which the run "
           "writes)"},
      {[](Config& c) { c.fnin = ".vespra.lock"; },
       e + "fnin = \".vespra.lock\" (names the lock file \".vespra.lock\", which the run writes)"},
      {[](Config& c) { c.fnout = "r\tout"; }, e + "fnout = \"r\\x09out\" (holds a control character)"},
      {[](Config& c) { c.fnin = std::string("in.dat\0x", 8); }, e + "fnin = \"in.dat\\x00x\" (holds a control character)"},
      {[](Config& c) { c.fnin = "in\x7f"; }, e + "fnin = \"in\\x7f\" (holds a control character)"},
  };
  for (const Case& tc : cases) {
    // Works on a copy, so that each case differs from the good configuration by its own change
    // alone.
    Config c = good;
    tc.change(c);
    // An accepted case has no message to identify it, so the trace shows its fnout instead.
    SCOPED_TRACE(tc.what.empty() ? "accepted: fnout = " + c.fnout : tc.what);
    EXPECT_EQ(checkfailure(c), tc.what);
  }
}

// Problems are joined with semicolons in a fixed order, with missing keys first and the file name
// clash last. The steps below build on one Config, so each expected text depends on the
// assignments made before it.
TEST(CheckConfig, ReportsEveryMissingKeyAndEveryBadValueInOneStop) {
  const std::string e = "Error in configuration: ";
  // n50 is still 0 here, which is out of range, but it is not reported while n50 is listed as
  // missing: a key that was not given is not judged by its value as well. The same holds for the
  // empty file names.
  Config c;  // the values before reading
  EXPECT_EQ(checkfailure(c, {"fnin", "fnout", "nsim", "ofac", "n50"}),
            e + "missing keys: fnin, fnout, nsim, ofac, n50");
  c.fnin = "in.dat";
  c.fnout = "out.txt";
  EXPECT_EQ(checkfailure(c, {"nsim", "ofac", "n50"}), e + "missing keys: nsim, ofac, n50");
  c.iwin = 7;
  c.rhopre = 1.5f;
  c.nsim = 10;
  // With n50 no longer listed as missing, its untouched 0 is now judged and reported. The heading
  // changes to the singular for one key.
  EXPECT_EQ(checkfailure(c, {"ofac"}),
            e + "missing key: ofac; n50 = 0 (must be at least 1); iwin = 7 (must be 0, 1, 2, 3 or 4); rhopre = "
                "1.50000000 (must be negative, to estimate tau, or at least 0 and below 1)");
  // Repairs n50 and spoils hifac and fnout, so the n50 complaint must vanish while those for iwin
  // and rhopre stay.
  c.fnout = "in.dat";
  c.n50 = 2;
  c.hifac = -1.0f;
  EXPECT_EQ(checkfailure(c, {"ofac"}),
            e + "missing key: ofac; hifac = -1.00000000 (must be positive and finite); iwin = 7 (must be 0, 1, 2, 3 "
                "or 4); rhopre = 1.50000000 (must be negative, to estimate tau, or at least 0 and below 1); fnout = "
                "\"in.dat\" (names the input file \"in.dat\")");
}
