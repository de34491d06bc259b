// SPDX-License-Identifier: MIT
// Reading result files, and the small helpers for names and labels.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <string>
#include <sstream>

#include "plot/fixture.h"
#include "plot/plotmain.h"
#include "plot/resultreader.h"
#include "plot/spectrumplot.h"

using namespace vespra;
using namespace vespra::plot;
using namespace vespra::plot::test;

namespace {

// The reader's columns hold the numbers of the file's data rows, as a plain
// whitespace split of its lines reads them.
void expectsame(const std::string& text, const ParsedResult& r, std::size_t skipped) {
  std::vector<std::vector<double>> rows;
  std::istringstream lines(text);
  for (std::string line; std::getline(lines, line);) {
    // A '#' anywhere drops the whole line. Every other line counts as a row, so a blank one would
    // add an empty row and upset the count below.
    if (line.find('#') != std::string::npos) continue;
    std::istringstream in(line);
    rows.emplace_back();
    // With a null end pointer, strtod turns a token that is no number into 0 without an error, so
    // such a token shows up only as a value mismatch.
    for (std::string tok; in >> tok;) rows.back().push_back(std::strtod(tok.c_str(), nullptr));
  }
  // The skipped rows must be the leading ones: with 1 skipped, reader row 0 is compared with text
  // row 1. Stopping here on a mismatch keeps the indexing below in range.
  ASSERT_EQ(r.rows(), rows.size() - skipped);
  for (std::size_t i = 0; i < r.rows(); ++i) {
    // Each row's width is checked before its values are read, since a short row would be indexed
    // past its end.
    ASSERT_EQ(rows[i + skipped].size(), static_cast<std::size_t>(r.ncol));
    for (int c = 1; c <= r.ncol; ++c)
      ASSERT_EQ(r.column(c)[i], rows[i + skipped][static_cast<std::size_t>(c - 1)]) << "row " << i << " column " << c;
  }
}

}  // namespace

TEST(PlotResultFile, ReadsHeaderValuesAndEveryColumnOfBothLayouts) {
  for (bool mc : {false, true}) {
    Fixture fx = redspectrum(60, 0.2f, {20}, mc, 7);
    fx.datafile = "core  MD95-2042.dat";  // blanks inside the name are kept
    const std::string text = resulttext(fx);
    std::istringstream in(text);
    const ParsedResult r = readresult(in, "x.out");
    EXPECT_EQ(r.datafile, fx.datafile);
    EXPECT_EQ(static_cast<float>(r.tau), fx.tau);  // nine digits in free format: the float itself
    EXPECT_EQ(static_cast<float>(r.dof), fx.dof);
    EXPECT_EQ(static_cast<float>(r.bandwidth), fx.bandwidth);
    EXPECT_EQ(r.skippedzero, 1u);  // the zero-frequency row is not plotted
    EXPECT_EQ(r.ncol, mc ? 14 : 10);
    // The file's level is a probability and the reader's a percentage: an alphacrit of 0.05 would
    // read back as 95.
    EXPECT_EQ(static_cast<float>(r.critpercent), 100.0f * (1.0f - fx.alphacrit));
    EXPECT_EQ(static_cast<float>(r.faccrit), fx.faccrit);
    expectsame(text, r, 1);
  }
}

TEST(PlotResultFile, KeepsEveryRowWhenThereIsNoZeroFrequencyAndAcceptsCrLf) {
  Fixture fx = redspectrum(30, 1.0f, {}, false, 3);
  // Dropping the first row removes the zero frequency, so the reader has nothing to skip.
  fx.rows.erase(fx.rows.begin());
  std::string text;
  for (char ch : resulttext(fx)) {
    if (ch == '\n') text += '\r';
    text += ch;
  }
  std::istringstream in(text);
  const ParsedResult r = readresult(in, "x.out");
  EXPECT_EQ(r.skippedzero, 0u);
  // The expected rows come from the text with plain line ends, so a carriage return that altered
  // the last column would show.
  expectsame(resulttext(fx), r, 0);
}

// Only the last extension of the file name goes: "core.1.out" keeps its ".1", a dot in a directory
// name does not count, and a leading dot starts no extension. An input already ending in ".svg"
// gains a second one, so the output never names the input itself.
TEST(PlotResultFile, DefaultOutputReplacesTheExtension) {
  const struct {
    const char* in;
    const char* out;
  } cases[] = {
      {"example.out", "example.svg"},  {"runs/core.1.out", "runs/core.1.svg"}, {"result", "result.svg"},
      {"plot.svg", "plot.svg.svg"},    {".hidden", ".hidden.svg"},              {"dir.d/result", "dir.d/result.svg"},
  };
  for (const auto& c : cases) EXPECT_EQ(defaultoutput(c.in).string(), c.out) << c.in;
}

// Fractions round to four significant digits and lose trailing zeros, so 99.996 becomes "100", yet
// 123456 keeps all its digits.
TEST(PlotResultFile, NumberLabelsAreShortAndExact) {
  const struct {
    double v;
    const char* text;
  } cases[] = {
      {0.01, "0.01"},     {12.3456001, "12.35"}, {0.0234000003, "0.0234"}, {3.55999994, "3.56"},
      {99.996, "100"},    {123456.0, "123456"},  {1.5e-5, "1.5e-5"},       {2.5e6, "2.5e6"},
      {-0.5, "-0.5"},     {0.0, "0"},            {1e-4, "0.0001"},         {std::nan(""), "NaN"},
  };
  for (const auto& c : cases) EXPECT_EQ(numlabel(c.v), c.text) << c.v;
}

TEST(PlotResultFile, PercentagesShowTwoDigitsOfTheirDistanceTo100) {
  const struct {
    double p;
    const char* text;
  } cases[] = {
      {99.7506, "99.75"}, {99.975, "99.975"}, {99.1, "99.1"},  {95.0, "95"},
      {99.99, "99.99"},   {50.0, "50"},       {99.0, "99"},    {99.9994, "99.9994"},
  };
  for (const auto& c : cases) EXPECT_EQ(percentlabel(c.p), c.text) << c.p;
}
