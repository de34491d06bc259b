// SPDX-License-Identifier: MIT
// The command itself: its command line as a table of cases run on the
// executable, default names, atomic writing, and a clear one-line message
// with no output file for every kind of bad input.
#include <gtest/gtest.h>

#include <sys/wait.h>

#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <set>
#include <sstream>

#include "plot/fixture.h"
#include "plot/plotmain.h"
#include "plot/xml.h"
#include "support/testsupport.h"

using namespace vespra;
using namespace vespra::plot;
using namespace vespra::plot::test;
namespace fs = std::filesystem;

namespace {

// What one call of the command gave back: its exit status and the text it sent to the two streams.
struct Outcome {
  int status;
  std::string out, err;
};

// Calls the command inside the test process with string streams in place of standard output and
// error. The tests that need a real process, for its exit status, signals or pipes, start the
// executable instead.
Outcome run(const std::vector<std::string>& args) {
  std::ostringstream out, err;
  const int status = plotmain(args, out, err);
  return {status, out.str(), err.str()};
}

// Lists the working directory with its subdirectories, as names relative to it such as
// "sub/deeper.svg". Compared before and after a run, it shows a forgotten temporary as well as an
// unwanted output.
std::set<std::string> listing() {
  std::set<std::string> names;
  // Symlinks to directories are not entered, which is the iterator's default.
  for (const auto& e : fs::recursive_directory_iterator(fs::current_path()))
    names.insert(e.path().lexically_relative(fs::current_path()).string());  // links named as links
  return names;
}

std::string joined(const std::vector<std::string>& lines) {
  std::string s;
  for (const auto& l : lines) s += l + "\n";
  return s;
}

// The fixture's lines with one line replaced, inserted or removed.
std::string good() { return resulttext(redspectrum(20, 0.5f, {}, false, 4)); }
// The same spectrum with the four Monte-Carlo columns, so 14 to a row.
std::string goodmc() { return resulttext(redspectrum(20, 0.5f, {}, true, 4)); }
// Line numbers count from 1, as in the program's messages. A null replacement removes the line, so
// the later ones move up by one.
std::string edited(const std::string& text, std::size_t line, const std::string* replacement) {
  auto lines = vespra::test::splitlines(text);
  // at() throws for a line past the end, so a wrong number in the table below cannot pass
  // unnoticed.
  if (replacement) lines.at(line - 1) = *replacement;
  else lines.erase(lines.begin() + static_cast<long>(line) - 1);
  return joined(lines);
}
std::string replaced(const std::string& text, std::size_t line, const std::string& with) {
  return edited(text, line, &with);
}
std::string removed(const std::string& text, std::size_t line) { return edited(text, line, nullptr); }

// These three constants are set up in the order they stand here, as the later ones are computed
// from the earlier.
const std::size_t header10 = headerlines(Fixture{}).size();  // header lines before the title line
const std::size_t title10 = header10 + 1;
// Counts lines from 1. Used as an index into a vector, which counts from 0, the same number
// therefore picks the second data row.
const std::size_t firstrow10 = title10 + 1;

// Ten values for rowline(): the frequency, then v in the other columns except the sixth, the
// correction factor, which is 1.
std::vector<float> row(float f, float v) { return {f, v, v, v, v, 1.0f, v, v, v, v}; }

}  // namespace

TEST(PlotCommand, BadInputGivesOneClearLineAndNoFile) {
  Fixture mcfx = redspectrum(20, 0.5f, {}, true, 4);
  // The longer column list moves the title down, so the 14-column cases need a line number of
  // their own.
  const std::size_t title14 = headerlines(mcfx).size() + 1;
  // The literal line numbers in the table are places in the header, counted from 1: 5 is the file
  // name, 6 OFAC, 10 Nsim, 21 tau, 22 the degrees of freedom, 23 the bandwidth, 24 and 25 the
  // critical level and its factor. A change in the header's order has to be followed here.
  const struct {
    const char* what;
    // For an empty text r.out is not created at all. The empty-file case therefore uses a single
    // line end.
    std::string content;  // written to r.out unless empty
    // The arguments as typed after the command's name, without the name itself.
    std::vector<std::string> args;
    int status;
    // The whole line on standard error without its line end. Field n of a row starts at index 14n
    // - 13: 43 is the fourth field, quoted in the message on the critical factor, and 57 the
    // fifth, overwritten with asterisks. The fault in the critical factor shows at the second row,
    // since the first has frequency 0 and is not plotted.
    std::string message;
  } cases[] = {
      {"missing file", "", {"nothere.out"}, 1, "vespra-plot: cannot open nothere.out"},
      {"a directory", "", {"sub"}, 1, "vespra-plot: cannot open sub: a directory"},
      {"empty file", "\n", {"r.out"}, 1, "vespra-plot: r.out: not a result file: no column-title line"},
      {"endless input without a line end", "", {"-o", "/dev/null", "/dev/zero"}, 1,
       "vespra-plot: /dev/zero:1: line longer than 1 MiB (1048576 bytes): not a result file"},
      {"a data file", "# core\n 1.0 2.5\n 2.0 2.7\n", {"r.out"}, 1,
       "vespra-plot: r.out:2: not a result file: expected a '#' header line"},
      {"header without rows or title", joined(headerlines(Fixture{})), {"r.out"}, 1,
       "vespra-plot: r.out: not a result file: no column-title line"},
      {"no column list", joined({" # VESPRA 3.8", vespra::plot::test::titleline(false)}) + rowline(row(0.1f, 1)),
       {"r.out"}, 1, "vespra-plot: r.out: not a result file: no column list before the column-title line"},
      {"column list of 11", replaced(good(), header10, " # 11: 80%-MC = 80-% false-alarm level (MC)"), {"r.out"}, 1,
       "vespra-plot: r.out: column list is neither the 10- nor the 14-column list of a result file"},
      {"column list out of order", replaced(good(), header10 - 3, " #  9: 90%-Chi2 = 90-% false-alarm level (Chi^2)"),
       {"r.out"}, 1, "vespra-plot: r.out: column list is neither the 10- nor the 14-column list of a result file"},
      {"title of 10 after a list of 14", replaced(goodmc(), title14, titleline(false)), {"r.out"}, 1,
       "vespra-plot: r.out:" + std::to_string(title14) + ": column-title line does not match the 14-column list"},
      {"missing tau", removed(good(), 21), {"r.out"}, 1, "vespra-plot: r.out: header line '# Avg. tau = ' missing"},
      {"missing file name", removed(good(), 5), {"r.out"}, 1, "vespra-plot: r.out: header line '# File = ' missing"},
      {"tau not a number", replaced(good(), 21, " # Avg. tau =  abc"), {"r.out"}, 1,
       "vespra-plot: r.out:21: value of '# Avg. tau = ' is not a number: abc"},
      {"tau of control bytes, shown escaped", replaced(good(), 21, " # Avg. tau =  \x1b[2J\a"), {"r.out"}, 1,
       "vespra-plot: r.out:21: value of '# Avg. tau = ' is not a number: \\x1b[2J\\x07"},
      {"tau NaN", replaced(good(), 21, " # Avg. tau =  NaN"), {"r.out"}, 1,
       "vespra-plot: r.out:21: value of '# Avg. tau = ' is not a finite number: NaN"},
      {"dof infinite", replaced(good(), 22, " # Degrees of freedom =  Infinity"), {"r.out"}, 1,
       "vespra-plot: r.out:22: value of '# Degrees of freedom = ' is not a finite number: Infinity"},
      {"bandwidth infinite", replaced(good(), 23, " # 6-dB Bandwidth =  -Infinity"), {"r.out"}, 1,
       "vespra-plot: r.out:23: value of '# 6-dB Bandwidth = ' is not a finite number: -Infinity"},
      {"critical factor so large that the level is infinite",
       replaced(good(), 25, " #    ==> corresponding scaling factor for red noise =   1e308"), {"r.out"}, 1,
       "vespra-plot: r.out:" + std::to_string(firstrow10 + 1) + ": Gred_th (column 4) " +
           vespra::test::splitlines(good())[firstrow10].substr(43, 12) +
           " times the scaling factor 1e308 is not a positive finite number"},
      {"missing critical level", removed(good(), 24), {"r.out"}, 1,
       "vespra-plot: r.out: header line '# Critical false-alarm level (Varnelt, 1990) = ' missing"},
      {"missing critical factor", removed(good(), 25), {"r.out"}, 1,
       "vespra-plot: r.out: header line '#    ==> corresponding scaling factor for red noise = ' missing"},
      {"critical level of 100 %", replaced(good(), 24, " # Critical false-alarm level (Varnelt, 1990) =   100.000000"),
       {"r.out"}, 1,
       "vespra-plot: r.out:24: value of '# Critical false-alarm level (Varnelt, 1990) = ' is not a percentage between 0 "
       "and 100: 100.000000"},
      {"critical factor zero", replaced(good(), 25, " #    ==> corresponding scaling factor for red noise =   0.0"),
       {"r.out"}, 1,
       "vespra-plot: r.out:25: value of '#    ==> corresponding scaling factor for red noise = ' is not a positive "
       "number: 0.0"},
      {"critical factor NaN", replaced(good(), 25, " #    ==> corresponding scaling factor for red noise =   NaN"),
       {"r.out"}, 1,
       "vespra-plot: r.out:25: value of '#    ==> corresponding scaling factor for red noise = ' is not a positive "
       "number: NaN"},
      {"row too short", replaced(good(), firstrow10 + 3, rowline({0.1f, 1, 1, 1, 1, 1, 1, 1, 1})), {"r.out"}, 1,
       "vespra-plot: r.out:" + std::to_string(firstrow10 + 3) + ": 9 values in the row, expected 10"},
      {"10-value rows after a 14-column title", replaced(goodmc(), title14 + 2, rowline(row(0.03f, 1.0f))), {"r.out"}, 1,
       "vespra-plot: r.out:" + std::to_string(title14 + 2) + ": 10 values in the row, expected 14"},
      {"field of asterisks", replaced(good(), firstrow10 + 1, rowline(row(0.03f, 1.0f)).replace(57, 12, "************")),
       {"r.out"}, 1, "vespra-plot: r.out:" + std::to_string(firstrow10 + 1) + ": column 5 is not a number: ************"},
      {"zero Gxx_corr", replaced(good(), firstrow10 + 2, rowline({0.06f, 1, 0, 1, 1, 1, 1, 1, 1, 1})), {"r.out"}, 1,
       "vespra-plot: r.out:" + std::to_string(firstrow10 + 2) + ": Gxx_corr (column 3) is not positive: 0.000000E+00"},
      {"negative Gxx", replaced(good(), firstrow10 + 2, rowline({0.06f, -1, 1, 1, 1, 1, 1, 1, 1, 1})), {"r.out"}, 1,
       "vespra-plot: r.out:" + std::to_string(firstrow10 + 2) + ": Gxx (column 2) is not positive: -.100000E+01"},
      {"negative 99%-MC", replaced(goodmc(), title14 + 3, rowline({0.08f, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, -2})),
       {"r.out"}, 1, "vespra-plot: r.out:" + std::to_string(title14 + 3) + ": 99%-MC (column 14) is not positive: -.200000E+01"},
      {"NaN Gred_th", replaced(good(), firstrow10 + 2, rowline({0.06f, 1, 1, std::nanf(""), 1, 1, 1, 1, 1, 1})),
       {"r.out"}, 1, "vespra-plot: r.out:" + std::to_string(firstrow10 + 2) + ": Gred_th (column 4) is not a finite number: NaN"},
      {"frequency not increasing", replaced(good(), firstrow10 + 2, rowline(row(0.01f, 1))), {"r.out"}, 1,
       "vespra-plot: r.out:" + std::to_string(firstrow10 + 2) + ": frequency 0.100000E-01 is not above the previous row's"},
      {"negative frequency", replaced(good(), firstrow10, rowline(row(-0.5f, 1))), {"r.out"}, 1,
       "vespra-plot: r.out:" + std::to_string(firstrow10) + ": invalid frequency: -.500000E+00"},
      {"only the zero-frequency row", joined(headerlines(Fixture{})) + titleline(false) + "\n" + rowline(row(0, 1)),
       {"r.out"}, 1, "vespra-plot: r.out: 0 data rows above frequency 0, at least 2 needed"},
      {"a single row", joined(headerlines(Fixture{})) + titleline(false) + "\n" + rowline(row(0.1f, 1)), {"r.out"}, 1,
       "vespra-plot: r.out: 1 data row above frequency 0, at least 2 needed"},
      {"output onto the input", good(), {"r.out", "./r.out"}, 1,
       "vespra-plot: output ./r.out would replace the result file"},
      {"output through a link onto the input", good(), {"r.out", "link.svg"}, 1,
       "vespra-plot: output link.svg would replace the result file"},
      {"output directory missing", good(), {"r.out", "nodir/p.svg"}, 1,
       "vespra-plot: cannot write nodir/p.svg: No such file or directory"},
      {"output is a directory", good(), {"r.out", "sub"}, 1, "vespra-plot: cannot write sub: Is a directory"},
      {"PNG into a missing directory, before any work", "not a result file", {"r.out", "--png", "nodir/p.png"}, 1,
       "vespra-plot: cannot write nodir/p.png: No such file or directory"},
      {"settings asked for, a setting missing", removed(good(), 10), {"--settings", "r.out"}, 1,
       "vespra-plot: r.out: header line '# Nsim = ' missing"},
      {"settings asked for, a setting not a number", replaced(good(), 10, " # Nsim =  many"), {"--settings", "r.out"}, 1,
       "vespra-plot: r.out:10: value of '# Nsim = ' is not a whole number: many"},
      {"settings asked for, ofac not a number", replaced(good(), 6, " # OFAC =  four"), {"--settings", "r.out"}, 1,
       "vespra-plot: r.out:6: value of '# OFAC = ' is not a number: four"},
      {"Monte-Carlo labels of a 10-column file", good(), {"--label", "mc_95", "r.out"}, 1,
       "vespra-plot: --label mc_95 needs the Monte-Carlo levels, which r.out does not hold (10 columns)"},
      {"a period to label beyond the axis", good(), {"--label-periods", "41,1", "r.out"}, 1,
       "vespra-plot: --label-periods: period 1 lies outside the plotted periods, 2 to 38"},
      {"a bandwidth bar of no width", replaced(good(), 23, " # 6-dB Bandwidth =  0.0"), {"--bandwidth", "r.out"}, 1,
       "vespra-plot: --bandwidth: the 6-dB bandwidth in r.out is not positive: 0"},
      {"a power-axis title longer than the frame is high", good(), {"--ylabel", std::string(40, 'W'), "r.out"}, 1,
       "vespra-plot: --ylabel: the text is longer than the frame is high"},
      {"a PNG too flat for the plot", good(), {"--png", "p.png", "--width", "1000", "--height", "200", "r.out"}, 1,
       "vespra-plot: the picture is too flat for the plot: give a height of at least 0.3 times the width"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    // A fresh directory for each case, so nothing from an earlier one can hide or cause a file.
    vespra::test::ScratchDir dir;
    // Needed by the cases that name a directory as the input or as the output.
    fs::create_directory("sub");
    // Points at the input, so that writing to link.svg would overwrite r.out. In cases without
    // content the link leads nowhere.
    fs::create_symlink("r.out", "link.svg");
    if (!c.content.empty()) vespra::test::writefile("r.out", c.content);
    // r.svg is the name the command picks by itself for r.out, so a run that wrote too early would
    // destroy this text.
    vespra::test::writefile("r.svg", "old picture");  // an earlier picture survives a failed run
    // Taken after the setup and just before the run, so any difference later is the command's
    // doing.
    const auto before = listing();
    const Outcome o = run(c.args);
    EXPECT_EQ(o.status, c.status);
    // Comparing the full text also proves that there is just one line, with nothing before or
    // after it.
    EXPECT_EQ(o.err, c.message + "\n");
    EXPECT_EQ(o.out, "");
    // Neither a picture nor a temporary may appear, and nothing may vanish.
    EXPECT_EQ(listing(), before);
    EXPECT_EQ(vespra::test::readfile("r.svg"), "old picture");
  }
}

TEST(PlotCommand, WritesTheDefaultOrTheNamedFileAndNothingElse) {
  // Without an output name the extension of the input is replaced: run.out gives run.svg. A name
  // given by position or by -o is taken as it stands, even without an extension, as in sub/named.
  const struct {
    std::vector<std::string> args;
    const char* written;
  } cases[] = {
      {{"run.out"}, "run.svg"},
      {{"run.out", "pic.svg"}, "pic.svg"},
      {{"run.out", "sub/deeper.svg"}, "sub/deeper.svg"},
      {{"-o", "pic.svg", "run.out"}, "pic.svg"},
      {{"run.out", "-o", "sub/named"}, "sub/named"},
  };
  for (const auto& c : cases) {
    vespra::test::ScratchDir dir;
    fs::create_directory("sub");
    vespra::test::writefile("run.out", resulttext(redspectrum(40, 0.5f, {10}, true, 9)));
    // The target exists beforehand in every case, the default name included, so each run has to
    // replace a file and not merely create one.
    vespra::test::writefile(c.written, "old picture");  // replaced whole
    const Outcome o = run(c.args);
    EXPECT_EQ(o.status, 0);
    EXPECT_EQ(o.err, "");
    // The input, the directory and the one picture: a second picture under the default name or a
    // left temporary would make the sets differ.
    EXPECT_EQ(listing(), (std::set<std::string>{"run.out", "sub", c.written}));
    // The new file must parse as XML, which the old text would not. That shows the picture is
    // complete and nothing of the former content is left.
    EXPECT_NO_THROW(parsexml(vespra::test::readfile(c.written))) << c.written;
  }
}

// The executable's command line: exit status, standard output, standard
// error and the files it leaves, case by case.
TEST(PlotCommand, CommandLineTable) {
  // none demands an empty output, exact the text in stdouttext, help the usage line with the
  // options after it, svg a parsable picture, and csv the column titles of the peak list.
  enum Out { none, exact, help, svg, csv };  // what standard output must hold
  // The same line serves twice: alone on standard error when no result file is named, and as the
  // first line of the help.
  const std::string usage = "usage: vespra-plot [OPTIONS] RESULT_FILE [OUTPUT.svg]\n";
  // Builds the message for a wrong command line, with its pointer to the help and its line end.
  // The table pairs it with status 2, while trouble with the files themselves gives status 1.
  const auto misuse = [](const std::string& what) {
    return "vespra-plot: " + what + " (vespra-plot --help lists the options)\n";
  };
  // One row per command line. Status 2 goes with arguments that are wrong in themselves, such as
  // 100in at 300 dpi, which makes 30000 pixels where 20000 is the limit. Status 1 goes with a
  // command that is well formed but cannot be carried out, such as a missing input.
  const struct {
    std::vector<std::string> args;
    int status;
    Out out;
    std::string stdouttext;  // for `exact`
    std::string err;
    // Checked exactly, so the cases that fail or write to standard output list no files at all.
    std::set<std::string> files;  // besides r.out and -r.out
    // Left out by nearly all cases. The one that sets PATH makes sure that rsvg-convert is not
    // found, even on a machine that has it.
    const char* env = "";         // assignments before the command
  } cases[] = {
      {{"--version"}, 0, exact, "vespra-plot 3.8\n", "", {}},
      {{"r.out", "--version"}, 0, exact, "vespra-plot 3.8\n", "", {}},
      {{"--help"}, 0, help, "", "", {}},
      {{"-h"}, 0, help, "", "", {}},
      {{}, 2, none, "", usage, {}},
      {{"--unit", "kyr"}, 2, none, "", usage, {}},
      {{"r.out"}, 0, none, "", "", {"r.svg"}},
      {{"r.out", "-o", "-"}, 0, svg, "", "", {}},
      {{"r.out", "-"}, 0, svg, "", "", {}},
      {{"-o", "-", "--log-frequency", "--unit", "kyr", "r.out"}, 0, svg, "", "", {}},
      {{"--", "-r.out"}, 0, none, "", "", {"-r.svg"}},
      {{"-o", "pic.svg", "--", "-r.out"}, 0, none, "", "", {"pic.svg"}},
      {{"--frobnicate", "r.out"}, 2, none, "", misuse("unknown option --frobnicate"), {}},
      {{"-x"}, 2, none, "", misuse("unknown option -x"), {}},
      {{"r.out", "-o"}, 2, none, "", misuse("-o needs a file name"), {}},
      {{"r.out", "--unit"}, 2, none, "", misuse("--unit needs a name"), {}},
      {{"--unit", "", "r.out"}, 2, none, "", misuse("--unit takes a name of 1 to 12 characters"), {}},
      {{"--unit", "thirteen char", "r.out"}, 2, none, "", misuse("--unit takes a name of 1 to 12 characters"), {}},
      {{"--unit", "k\tyr", "r.out"}, 2, none, "", misuse("--unit takes a name of 1 to 12 characters"), {}},
      {{"r.out", "a.svg", "b.svg"}, 2, none, "", misuse("too many arguments"), {}},
      {{"r.out", "a.svg", "-o", "b.svg"}, 2, none, "", misuse("the picture is named twice, by -o and by OUTPUT"), {}},
      {{"-o", "a.svg", "-o", "b.svg", "r.out"}, 2, none, "", misuse("-o given twice"), {}},
      {{"r.out", "-o", "pic.png"}, 2, none, "", "vespra-plot: pic.png: the picture is SVG; for a PNG use --png pic.png\n",
       {}},
      {{"r.out", "pic.PDF"}, 2, none, "", "vespra-plot: pic.PDF: the picture is SVG; give a name ending in .svg\n", {}},
      {{"r.out", "--png"}, 2, none, "", misuse("--png needs a file name"), {}},
      {{"r.out", "--png", "a.png", "--png", "b.png"}, 2, none, "", misuse("--png given twice"), {}},
      {{"r.out", "--png", "pic.svg"}, 2, none, "", "vespra-plot: pic.svg: --png writes PNG; give a name ending in .png\n",
       {}},
      {{"r.out", "-", "--png", "-"}, 2, none, "", misuse("only one output can go to standard output"), {}},
      {{"r.out", "--peaks", "-"}, 0, csv, "", "", {}},
      {{"r.out", "--peaks", "p.csv"}, 0, none, "", "", {"p.csv"}},
      {{"r.out", "--peaks", "p.csv", "-o", "pic.svg"}, 0, none, "", "", {"p.csv", "pic.svg"}},
      {{"--peaks", "-", "r.out", "pic.svg"}, 0, csv, "", "", {"pic.svg"}},
      {{"r.out", "--peaks"}, 2, none, "", misuse("--peaks needs a file name"), {}},
      {{"r.out", "--peaks", "a.csv", "--peaks", "b.csv"}, 2, none, "", misuse("--peaks given twice"), {}},
      {{"r.out", "-", "--peaks", "-"}, 2, none, "", misuse("only one output can go to standard output"), {}},
      {{"r.out", "-o", "x.svg", "--peaks", "./x.svg"}, 2, none, "",
       misuse("the SVG (x.svg) and the peaks (./x.svg) would go to one file"), {}},
      {{"r.out", "--peaks", "r.out"}, 1, none, "", "vespra-plot: output r.out would replace the result file\n", {}},
      {{"r.out", "-o", "/dev/stdout", "--png", "-"}, 2, none, "",
       misuse("the SVG (/dev/stdout) and the PNG (-) would go to one file"), {}},
      {{"r.out", "-", "--png", "/dev/fd/1"}, 2, none, "",
       misuse("the SVG (-) and the PNG (/dev/fd/1) would go to one file"), {}},
      {{"r.out", "-o", "pic", "--png", "./pic"}, 2, none, "", misuse("the SVG (pic) and the PNG (./pic) would go to one file"),
       {}},
      {{"r.out", "--png", "p.png"}, 1, none, "",
       "vespra-plot: --png needs rsvg-convert (Debian package librsvg2-bin), which is not on PATH\n", {},
       "PATH=/nonexistent "},
      {{"-o", "-", "--title", "Core 12", "--settings", "--ylabel", "PSD", "--bandwidth", "--label", "critical",
        "--legend", "below", "r.out"}, 0, svg, "", "", {}},
      {{"--label", "none", "--title", "", "r.out", "pic.svg"}, 0, none, "", "", {"pic.svg"}},
      {{"--label-periods", "10,5.5", "r.out", "-"}, 0, svg, "", "", {}},
      {{"r.out", "--title"}, 2, none, "", misuse("--title needs a text"), {}},
      {{"--title", "a\tb", "r.out"}, 2, none, "", misuse("--title takes one line of printable text"), {}},
      {{"--title", std::string(80, 'W'), "r.out"}, 2, none, "", misuse("--title: the text is wider than the picture"), {}},
      {{"--title", "a", "--title", "b", "r.out"}, 2, none, "", misuse("--title given twice"), {}},
      {{"--ylabel", "", "r.out"}, 2, none, "", misuse("--ylabel takes one line of printable text"), {}},
      {{"--ylabel", "a\nb", "r.out"}, 2, none, "", misuse("--ylabel takes one line of printable text"), {}},
      {{"r.out", "--ylabel"}, 2, none, "", misuse("--ylabel needs a text"), {}},
      {{"--ylabel", "a", "--ylabel", "b", "r.out"}, 2, none, "", misuse("--ylabel given twice"), {}},
      {{"r.out", "--label"}, 2, none, "", misuse("--label needs a level or a ratio"), {}},
      {{"--label", "chi2_90", "r.out"}, 2, none, "",
       misuse("--label takes chi2_95, chi2_99, mc_95, mc_99, critical, none or a ratio of at least 1"), {}},
      {{"--label", "0.5", "r.out"}, 2, none, "",
       misuse("--label takes chi2_95, chi2_99, mc_95, mc_99, critical, none or a ratio of at least 1"), {}},
      {{"--label", "inf", "r.out"}, 2, none, "",
       misuse("--label takes chi2_95, chi2_99, mc_95, mc_99, critical, none or a ratio of at least 1"), {}},
      {{"--label", "1.5", "--label", "2", "r.out"}, 2, none, "", misuse("--label given twice"), {}},
      {{"--label", "1.5", "--label-periods", "10", "r.out"}, 2, none, "",
       misuse("--label and --label-periods exclude each other"), {}},
      {{"--label-periods", "10", "--label", "none", "r.out"}, 2, none, "",
       misuse("--label and --label-periods exclude each other"), {}},
      {{"r.out", "--label-periods"}, 2, none, "", misuse("--label-periods needs a list of periods"), {}},
      {{"--label-periods", "10,,5", "r.out"}, 2, none, "",
       misuse("--label-periods takes periods above 0 separated by commas, e.g. 100,41,23"), {}},
      {{"--label-periods", "10,-5", "r.out"}, 2, none, "",
       misuse("--label-periods takes periods above 0 separated by commas, e.g. 100,41,23"), {}},
      {{"--label-periods", "1,2,3,4,5,6,7,8,9,10,11,12,13,14,15,16,17,18,19,20,21,22,23,24,25,26,27,28,29,30,31", "r.out"},
       2, none, "", misuse("--label-periods takes at most 30 periods"), {}},
      {{"--label-periods", "", "r.out"}, 2, none, "",
       misuse("--label-periods takes periods above 0 separated by commas, e.g. 100,41,23"), {}},
      {{"--legend", "left", "r.out"}, 2, none, "", misuse("--legend takes right or below"), {}},
      {{"--legend", "below", "--legend", "right", "r.out"}, 2, none, "", misuse("--legend given twice"), {}},
      {{"r.out", "--legend"}, 2, none, "", misuse("--legend needs right or below"), {}},
      {{"--width", "800", "r.out"}, 2, none, "", misuse("--width, --height and --dpi size the PNG: give --png FILE"), {}},
      {{"--dpi", "300", "r.out", "x.svg"}, 2, none, "",
       misuse("--width, --height and --dpi size the PNG: give --png FILE"), {}},
      {{"--png", "p.png", "--width", "85mm", "r.out"}, 2, none, "", misuse("--width 85mm needs --dpi, which makes pixels of it"),
       {}},
      {{"--png", "p.png", "--width", "10", "r.out"}, 2, none, "",
       misuse("--width 10 makes 10 pixels; the PNG takes 16 to 20000"), {}},
      {{"--png", "p.png", "--height", "100in", "--dpi", "300", "r.out"}, 2, none, "",
       misuse("--height 100in makes 30000 pixels; the PNG takes 16 to 20000"), {}},
      {{"--png", "p.png", "--dpi", "2000", "r.out"}, 2, none, "",
       misuse("--dpi 2000 makes 20833 pixels; the PNG takes 16 to 20000"), {}},
      {{"--png", "p.png", "--width", "85 mm", "--dpi", "300", "r.out"}, 2, none, "",
       misuse("--width takes a length: pixels (16 to 20000), or a number with mm, cm or in"), {}},
      {{"--png", "p.png", "--height", "-5", "r.out"}, 2, none, "",
       misuse("--height takes a length: pixels (16 to 20000), or a number with mm, cm or in"), {}},
      {{"--png", "p.png", "--width", "mm", "--dpi", "300", "r.out"}, 2, none, "",
       misuse("--width takes a length: pixels (16 to 20000), or a number with mm, cm or in"), {}},
      {{"--png", "p.png", "--width", "800", "--width", "900", "r.out"}, 2, none, "", misuse("--width given twice"), {}},
      {{"--png", "p.png", "--dpi", "5", "r.out"}, 2, none, "",
       misuse("--dpi takes a resolution of 10 to 10000 pixels per inch"), {}},
      {{"--png", "p.png", "--dpi", "300dpi", "r.out"}, 2, none, "",
       misuse("--dpi takes a resolution of 10 to 10000 pixels per inch"), {}},
      {{"--png", "p.png", "--dpi", "300", "--dpi", "600", "r.out"}, 2, none, "", misuse("--dpi given twice"), {}},
      {{"missing.out"}, 1, none, "", "vespra-plot: cannot open missing.out\n", {}},
      {{"missing.out", "-"}, 1, none, "", "vespra-plot: cannot open missing.out\n", {}},
  };
  for (const auto& c : cases) {
    // The assignments have to stand before the quoted program name, or the shell would pass them
    // on as arguments.
    std::string cmd = c.env + std::string("'") + VESPRA_PLOT_EXE + "'";
    // Single quotes keep blanks, tabs, line ends and empty arguments as they are. An argument must
    // not contain a single quote itself; none in the table does.
    for (const auto& a : c.args) cmd += " '" + a + "'";
    SCOPED_TRACE(cmd);
    vespra::test::ScratchDir dir;
    // The command runs in a directory of its own while its output is caught one level up, so the
    // two capture files do not appear among the files it leaves.
    fs::create_directory("work");
    vespra::test::writefile("work/r.out", good());
    // A name that starts with a dash, for the cases in which "--" ends the options. It is there
    // for the other cases too.
    vespra::test::writefile("work/-r.out", good());
    const int w = std::system(("cd work && " + cmd + " >../stdout.txt 2>../stderr.txt").c_str());
    // The shell has to end normally, since only then does the next line have an exit status to
    // read.
    ASSERT_TRUE(WIFEXITED(w));
    EXPECT_EQ(WEXITSTATUS(w), c.status);
    // Both are read before the change of directory below, because their names are relative to the
    // present one.
    const std::string out = vespra::test::readfile("stdout.txt"), err = vespra::test::readfile("stderr.txt");
    // listing() looks at the working directory, so the test moves to where the command ran.
    fs::current_path("work");
    EXPECT_EQ(err, c.err);
    switch (c.out) {
      case none: EXPECT_EQ(out, ""); break;
      case exact: EXPECT_EQ(out, c.stdouttext); break;
      case help:
        // The help opens with the usage line followed by an empty line; what comes after is
        // searched only for the options.
        EXPECT_EQ(out.rfind(usage + "\n", 0), 0u) << out;
        for (const char* option :
             {"-o FILE", "--png FILE", "--peaks FILE", "--log-frequency", "--unit NAME", "--title TEXT", "--settings",
              "--ylabel TEXT", "--bandwidth", "--label WHICH", "--label-periods P,...", "--legend WHERE", "--width LENGTH",
              "--height LENGTH", "--dpi N", "--version", "example.out -> example.svg"})
          EXPECT_NE(out.find(option), std::string::npos) << option;
        break;
      // Parsing fails if a message or a second output got mixed into the picture.
      case svg: EXPECT_EQ(parsexml(out).name, "svg"); break;
      // Only the title line is compared; the peaks themselves are not the subject here.
      case csv: EXPECT_EQ(out.rfind("frequency,period,Gxx_corr,ratio_95_chi2,ratio_99_chi2,passes_critical\n", 0), 0u) << out; break;
    }
    // A copy, as the table is constant. The two inputs are added because they must still be there
    // after every case.
    std::set<std::string> files = c.files;
    files.insert({"r.out", "-r.out"});
    EXPECT_EQ(listing(), files);
  }
}

// The settings line names the run as the result file's header records it;
// the default spelled out draws the default picture, byte for byte.
TEST(PlotCommand, SettingsComeFromTheHeaderAndDefaultsSpelledOutChangeNothing) {
  vespra::test::ScratchDir dir;
  vespra::test::writefile("r.out", good());
  // The "-" sends the picture to the output stream, from where it can be parsed without a file.
  const Outcome o = run({"--settings", "r.out", "-"});
  ASSERT_EQ(o.status, 0) << o.err;
  const XmlNode svg = parsexml(o.out);
  // The expected line turns the stored values into words a reader knows: iwin 2 becomes the
  // Hanning window, ofac 4.0 is shortened to 4, and idum -12345 appears as the seed 12345 without
  // its sign.
  const auto lines = svg.byclass("text", "settings");
  // Has to stop the test on failure, since the first element is used next.
  ASSERT_EQ(lines.size(), 1u);
  // The fixture's writer: nsim 1000, n50 3, iwin 2, ofac 4.0, idum -12345.
  EXPECT_EQ(lines[0]->alltext(),
            "nsim = 1000  \u00b7  n50 = 3  \u00b7  Hanning window  \u00b7  ofac = 4  \u00b7  seed = 12345");
  // The same file is drawn twice, once without the option and once with its default spelled out.
  // The two texts must be equal, so the drawing may not depend on anything that changes from run
  // to run.
  const Outcome plain = run({"r.out", "-"}), right = run({"--legend", "right", "r.out", "-"});
  ASSERT_EQ(plain.status, 0);
  EXPECT_EQ(right.out, plain.out);
  // Without --settings the line is absent, so the first check did not find something that is there
  // anyway.
  EXPECT_EQ(parsexml(plain.out).byclass("text", "settings").size(), 0u);
}

// Labels asked for that the frame cannot take are counted in a note on
// standard error; the picture is written all the same.
TEST(PlotCommand, SaysHowManyChosenPeaksWentUnlabelled) {
  vespra::test::ScratchDir dir;
  // A bandwidth below the frequency step (0.5 / 199): each period names its own row.
  Fixture fx = redspectrum(200, 0.5f, {}, false, 4);
  // The step is 0.5 / 199, about 0.0025, and so more than twice this bandwidth. With a wider one,
  // neighbouring periods could fall to the same peak, and the count of thirty below would not
  // hold.
  fx.bandwidth = 0.001f;
  vespra::test::writefile("r.out", resulttext(fx));
  // The periods of thirty neighbouring rows, 398 / j for j = 100 .. 129:
  // labels far closer together than they are wide.
  std::string periods;
  // Row j lies at frequency j * 0.5 / 199 = j / 398. The periods thus run from 398 / 100 = 3.98
  // down to 398 / 129, about 3.09. Thirty is also the most that --label-periods takes, so the
  // command line is still accepted.
  for (int j = 100; j < 130; ++j) {
    // A comma goes between the periods but not before the first, as an empty entry would be
    // refused.
    if (j > 100) periods += ',';
    periods += std::to_string(398.0 / j);
  }
  const Outcome o = run({"--label-periods", periods, "r.out", "-"});
  ASSERT_EQ(o.status, 0) << o.err;
  const XmlNode svg = parsexml(o.out);
  const std::size_t labelled = svg.byclass("text", "peak-label").size();
  // Both bounds matter: with no label at all the frame would not have been tried, and with all
  // thirty there would be no note to check.
  ASSERT_GT(labelled, 0u);
  ASSERT_LT(labelled, 30u);
  const std::size_t left = 30 - labelled;
  // The number in the note must be the thirty asked for less the labels found in the picture. The
  // wording changes for a single one: "peak is" against "peaks are".
  EXPECT_EQ(o.err, "vespra-plot: note: " + std::to_string(left) + (left == 1 ? " chosen peak is" : " chosen peaks are") +
                       " not labelled: no free spot, or more than 30\n");
  // No note when the labels were not chosen by the user, even if some found no room.
  EXPECT_EQ(run({"r.out", "-"}).err, "");
  // A single chosen period, that of row 100, finds its place, so nothing is said either.
  EXPECT_EQ(run({"--label-periods", "3.98", "r.out", "-"}).err, "");
}

// The README shows the options as --help prints them, word for word.
TEST(PlotCommand, ReadmeShowsTheHelpsOptions) {
  std::ostringstream out, err;
  ASSERT_EQ(plotmain({"--help"}, out, err), 0);
  const std::string help = out.str();
  // The search includes the line end before the heading, so the word is matched only as a line of
  // its own.
  const auto from = help.find("\nOptions:\n");
  ASSERT_NE(from, std::string::npos);
  // Starts at "Options:" and runs to the first empty line. The length counts from one place before
  // the start, so the line end of the last option is included and the closing fence below can
  // follow directly.
  const std::string options = help.substr(from + 1, help.find("\n\n", from + 1) - from);
  const std::string readme = vespra::test::readfile(fs::path(VESPRA_SOURCE_DIR) / "README.md");
  // The text is looked for as one piece, with the usage line, an empty line and the fences, so a
  // changed option or even a different blank in the README fails. Whoever edits the help has to
  // copy the options to the README as well.
  EXPECT_NE(readme.find("```text\nvespra-plot [OPTIONS] RESULT_FILE [OUTPUT.svg]\n\n" + options + "```\n"),
            std::string::npos)
      << options;
}

// Where a picture goes: a device or a pipe is written in place (also behind
// /dev/stdout, whose links name no file), a symlink is followed to the file
// it names, which is replaced whole with the mode it had.
TEST(PlotCommand, WritesDevicesAndPipesInPlaceAndFollowsLinks) {
  vespra::test::ScratchDir dir;
  vespra::test::writefile("r.out", good());
  // Starts the real executable through the shell, which the pipe and the redirections need. Gives
  // its exit status, or -1 if the shell did not end normally.
  const auto shell = [](const std::string& args) {
    const int w = std::system(("'" + std::string(VESPRA_PLOT_EXE) + "' " + args).c_str());
    return WIFEXITED(w) ? WEXITSTATUS(w) : -1;
  };
  // Taken before the first run, to show that writing to a device leaves nothing in the directory,
  // not even a temporary.
  const std::set<std::string> start = listing();
  EXPECT_EQ(run({"r.out", "-o", "/dev/null"}).status, 0);
  EXPECT_EQ(listing(), start);

  // The status of a pipeline is that of its last command, here cat. Whether the picture came
  // through whole is shown by parsing piped.svg next.
  ASSERT_EQ(shell("r.out -o /dev/stdout 2>err.txt | cat >piped.svg"), 0) << vespra::test::readfile("err.txt");
  EXPECT_EQ(parsexml(vespra::test::readfile("piped.svg")).name, "svg");

  fs::create_directory("real");
  vespra::test::writefile("real/pic.svg", "old picture");
  // Read and write for the owner, read for the group and nothing for others. A file created anew
  // would usually get other rights, so the check further down can tell whether the old ones were
  // carried over.
  fs::permissions("real/pic.svg", fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read);
  fs::create_symlink("real/pic.svg", "link.svg");
  // The file this link names does not exist yet, and the command has to create it in real and keep
  // the link.
  fs::create_symlink("real/new.svg", "dangling.svg");
  for (const char* name : {"link.svg", "dangling.svg"}) {
    const Outcome o = run({"r.out", "-o", name});
    EXPECT_EQ(o.status, 0) << o.err;
    // Replacing the name itself would turn the link into a plain file and leave the one it points
    // to untouched.
    EXPECT_TRUE(fs::is_symlink(name)) << name;
  }
  EXPECT_EQ(parsexml(vespra::test::readfile("real/pic.svg")).name, "svg");
  // The mask keeps only the read, write and execute bits of owner, group and others for the
  // comparison.
  EXPECT_EQ(fs::status("real/pic.svg").permissions() & fs::perms::all,
            fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read);
  EXPECT_EQ(parsexml(vespra::test::readfile("real/new.svg")).name, "svg");
  // The two pictures stand in real, the links are still there, and there is no temporary either
  // beside the links or beside their targets.
  EXPECT_EQ(listing(), (std::set<std::string>{"r.out", "err.txt", "piped.svg", "real", "real/pic.svg", "real/new.svg",
                                               "link.svg", "dangling.svg"}));
}

// A termination signal while the PNG converter runs ends the converter and
// leaves neither the private directory nor any picture or temporary.
TEST(PlotCommand, TerminationEndsTheConverterAndLeavesNoTemporary) {
  vespra::test::ScratchDir dir;
  vespra::test::writefile("r.out", good());
  fs::create_directory("bin");
  // Becomes TMPDIR in the script, so the private directory is created where the test can check
  // that it is gone.
  fs::create_directory("tmp");
  // A converter that only waits, as a slow one would on a big picture.
  vespra::test::writefile("bin/rsvg-convert", "#!/bin/sh\necho $$ > \"$PWD/converter.pid\"\nexec sleep 60\n");
  // The program can start the converter only if it is executable, which a freshly written file is
  // not.
  fs::permissions("bin/rsvg-convert", fs::perms::owner_all);
  // The signal may go out only once the converter runs, so the script waits for its process
  // number, at most 500 * 0.02 = 10 seconds. The converter's exec keeps that number for the sleep.
  // Shortly after the end, kill -0 asks whether that process still exists; if so, it is ended and
  // the script returns 99, otherwise the status of vespra-plot.
  const std::string script =
      "PATH=\"$PWD/bin:$PATH\" TMPDIR=\"$PWD/tmp\" '" + std::string(VESPRA_PLOT_EXE) +
      "' --png p.png r.out & pid=$!\n"
      "for i in $(seq 500); do [ -s converter.pid ] && break; sleep 0.02; done\n"
      "kill -TERM $pid; wait $pid; st=$?\n"
      "sleep 0.2; if kill -0 \"$(cat converter.pid)\" 2> /dev/null; then kill \"$(cat converter.pid)\"; exit 99; fi\n"
      "exit $st\n";
  vespra::test::writefile("t.sh", script);
  const int rc = std::system("sh t.sh");
  ASSERT_TRUE(WIFEXITED(rc));
  // A shell reports a process ended by a signal as 128 plus its number, and SIGTERM is 15, so 143
  // is expected. An orderly exit with some other status would not pass.
  EXPECT_EQ(WEXITSTATUS(rc), 128 + 15) << "99: the converter outlived vespra-plot";
  EXPECT_TRUE(fs::is_empty("tmp"));
  const std::set<std::string> want = {"bin", "bin/rsvg-convert", "converter.pid", "r.out", "t.sh", "tmp"};
  EXPECT_EQ(listing(), want);
}
