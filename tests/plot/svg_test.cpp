// SPDX-License-Identifier: MIT
// The picture as a reader sees it: the SVG is parsed as XML, and the data
// are read back from the drawn lines through the axes' own tick labels.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <map>
#include <set>
#include <sstream>

#include "plot/fixture.h"
#include "plot/resultreader.h"
#include "plot/spectrumplot.h"
#include "plot/xml.h"

using namespace vespra;
using namespace vespra::plot;
using namespace vespra::plot::test;

namespace {

double attrnum(const XmlNode& n, std::string_view key) { return std::stod(n.attr(key)); }

std::string replaceall(std::string s, const std::string& from, const std::string& to) {
  for (std::size_t p = 0; (p = s.find(from, p)) != std::string::npos; p += to.size()) s.replace(p, from.size(), to);
  return s;
}

struct Point {
  double x, y;
};

// What the picture shows, recovered from the document alone.
struct Picture {
  XmlNode root;
  bool logf = false;
  double left = 0, top = 0, right = 0, bottom = 0;
  std::vector<std::pair<double, double>> xticks;  // (frequency, x)
  std::vector<std::pair<int, double>> yticks;     // (decade, y)
  std::vector<std::pair<double, double>> pticks;  // (period, x)
  std::map<std::string, std::vector<Point>> lines;  // by data-series
  std::map<std::string, const XmlNode*> nodes;

  Picture(const std::string& svg, bool logfrequency) : root(parsexml(svg)), logf(logfrequency) {
    const auto frame = root.byclass("rect", "frame");
    if (frame.size() != 1) throw std::runtime_error("no single frame");
    left = attrnum(*frame[0], "x"), top = attrnum(*frame[0], "y");
    right = left + attrnum(*frame[0], "width"), bottom = top + attrnum(*frame[0], "height");
    for (const XmlNode* t : group("xaxis")->byclass("text", "tick-label"))
      xticks.push_back({std::stod(t->alltext()), attrnum(*t, "x")});
    for (const XmlNode* t : group("paxis")->byclass("text", "tick-label"))
      pticks.push_back({std::stod(t->alltext()), attrnum(*t, "x")});
    // A decade label reads "10" and its exponent; it sits beside its tick.
    const auto ylines = group("yaxis")->byclass("line", "tick");
    for (const XmlNode* t : group("yaxis")->byclass("text", "tick-label")) {
      const std::string s = replaceall(t->alltext(), "\u2212", "-");
      if (s.substr(0, 2) != "10") throw std::runtime_error("decade label " + s);
      const double ty = attrnum(*t, "y");
      const XmlNode* near = nullptr;
      for (const XmlNode* l : ylines)
        if (!near || std::fabs(attrnum(*l, "y1") - ty) < std::fabs(attrnum(*near, "y1") - ty)) near = l;
      yticks.push_back({std::stoi(s.substr(2)), attrnum(*near, "y1")});
    }
    for (const XmlNode* p : root.byclass("polyline", "series-line")) {
      std::vector<Point> pts;
      std::istringstream in(p->attr("points"));
      std::string xy;
      while (in >> xy) {
        const auto comma = xy.find(',');
        pts.push_back({std::stod(xy.substr(0, comma)), std::stod(xy.substr(comma + 1))});
      }
      lines[p->attr("data-series")] = pts;
      nodes[p->attr("data-series")] = p;
    }
  }

  const XmlNode* group(const char* cls) const {
    const auto g = root.byclass("g", cls);
    if (g.size() != 1) throw std::runtime_error(std::string("no single group ") + cls);
    return g[0];
  }
  std::string text(const char* cls) const {
    const auto t = root.byclass("text", cls);
    if (t.size() != 1) throw std::runtime_error(std::string("no single text ") + cls);
    return t[0]->alltext();
  }

  // Axis readings through the outermost labelled ticks.
  double freqat(double x) const {
    const auto &a = xticks.front(), &b = xticks.back();
    if (!logf) return a.first + (x - a.second) * (b.first - a.first) / (b.second - a.second);
    const double la = std::log10(a.first), lb = std::log10(b.first);
    return std::pow(10.0, la + (x - a.second) * (lb - la) / (b.second - a.second));
  }
  double log10at(double y) const {
    const auto &a = yticks.front(), &b = yticks.back();
    return a.first + (y - a.second) * (b.first - a.first) / (b.second - a.second);
  }
};

ParsedResult parse(const Fixture& fx) {
  std::istringstream in(resulttext(fx));
  return readresult(in, "fixture.out");
}

Fixture flatfixture(float lo, float hi) {
  // A white spectrum whose values stay between lo and hi.
  Fixture fx;
  for (int j = 0; j < 40; ++j) {
    const float v = lo + (hi - lo) * static_cast<float>(j % 7) / 6.0f;
    fx.rows.push_back({0.01f * static_cast<float>(j), v, v, lo, lo, 1.0f});
  }
  // Levels at the bottom of the span, the 99 % one at its top.
  fx.fac80 = fx.fac90 = 1.0f, fx.fac95 = 1.01f, fx.fac99 = hi / lo;
  fx.faccrit = 1.0f;
  return fx;
}

std::vector<std::string> serieskeys(int ncol) {
  std::vector<std::string> keys;
  for (int c : plottedcolumns(ncol)) keys.push_back(columnlabels()[static_cast<std::size_t>(c - 1)]);
  keys.push_back("critical");
  return keys;
}

// The values a series must show: its column, or Gred_th times the header's factor.
std::vector<double> expected(const ParsedResult& r, const Fixture& fx, const std::string& key) {
  if (key == "critical") {
    std::vector<double> v = r.column(colgredth);
    for (double& x : v) x *= static_cast<double>(fx.faccrit);
    return v;
  }
  const auto& labels = columnlabels();
  const auto at = std::find(labels.begin(), labels.end(), key) - labels.begin();
  return r.column(static_cast<int>(at) + 1);
}

// Perceived lightness of a "#rrggbb" colour, as a grey print renders it (0 black .. 255 white).
double luma(const std::string& hex) {
  const auto c = [&](int k) { return std::stoi(hex.substr(static_cast<std::size_t>(1 + 2 * k), 2), nullptr, 16); };
  return 0.299 * c(0) + 0.587 * c(1) + 0.114 * c(2);
}

}  // namespace

TEST(PlotSvg, EveryLineRunsThroughItsValuesOnBothFrequencyAxes) {
  const struct {
    const char* what;
    Fixture fx;
  } cases[] = {
      {"red noise, 10 columns", redspectrum(300, 0.5f, {40, 120}, false, 11)},
      {"red noise, 14 columns", redspectrum(257, 2.0f, {200}, true, 5)},
      {"within one decade", flatfixture(2.0f, 3.0f)},
      {"exact decades", flatfixture(1e-3f, 1e3f)},
      {"thirty decades", flatfixture(1e-15f, 1e15f)},
  };
  for (const auto& c : cases)
    for (bool logf : {false, true}) {
      SCOPED_TRACE(std::string(c.what) + (logf ? ", log frequency" : ", linear frequency"));
      const ParsedResult r = parse(c.fx);
      PlotOptions o;
      o.logfrequency = logf;
      const Picture pic(plotsvg(r, o), logf);
      std::set<std::string> drawn;
      for (const auto& kv : pic.lines) drawn.insert(kv.first);
      const auto want = serieskeys(r.ncol);
      EXPECT_EQ(drawn, std::set<std::string>(want.begin(), want.end()));

      // Decade labels: increasing powers of ten, evenly stepped, the lowest at
      // the bottom of the frame and the highest at its top, bracketing the data.
      ASSERT_GE(pic.yticks.size(), 2u);
      const int step = pic.yticks[1].first - pic.yticks[0].first;
      for (std::size_t k = 1; k < pic.yticks.size(); ++k) {
        EXPECT_EQ(pic.yticks[k].first - pic.yticks[k - 1].first, step);
        EXPECT_LT(pic.yticks[k].second, pic.yticks[k - 1].second);
      }
      EXPECT_NEAR(pic.yticks.front().second, pic.bottom, 1e-6);
      double vmin = HUGE_VAL, vmax = 0;
      for (const auto& key : want)
        for (double v : expected(r, c.fx, key)) vmin = std::min(vmin, v), vmax = std::max(vmax, v);
      const double lo = pic.log10at(pic.bottom), hi = pic.log10at(pic.top);
      EXPECT_LE(lo, std::log10(vmin));
      EXPECT_GE(hi, std::log10(vmax));
      EXPECT_GT(lo, std::log10(vmin) - 1);  // no wasted decade
      EXPECT_LT(hi, std::log10(vmax) + 1);

      // Frequency labels inside the frame; a linear axis starts at 0 on the
      // left edge, a logarithmic one at the first frequency above 0.
      ASSERT_GE(pic.xticks.size(), 3u);
      EXPECT_GE(pic.xticks.front().second, pic.left - 1e-6);
      EXPECT_LE(pic.xticks.back().second, pic.right + 1e-6);
      const auto& f = r.column(colfreq);
      if (logf) {
        EXPECT_NEAR(pic.freqat(pic.left) / f.front(), 1, 1e-3);
      } else {
        EXPECT_EQ(pic.xticks.front().first, 0.0);
        EXPECT_NEAR(pic.xticks.front().second, pic.left, 1e-6);
      }
      EXPECT_NEAR(pic.freqat(pic.right) / f.back(), 1, 1e-3);

      const double lspan = hi - lo;
      for (const auto& key : want) {
        const auto& pts = pic.lines.at(key);
        const auto values = expected(r, c.fx, key);
        ASSERT_EQ(pts.size(), r.rows()) << key;
        for (std::size_t i = 0; i < pts.size(); ++i) {
          ASSERT_TRUE(pts[i].x >= pic.left && pts[i].x <= pic.right && pts[i].y >= pic.top && pts[i].y <= pic.bottom);
          // Coordinates carry two decimals on a frame of several hundred units.
          ASSERT_NEAR(pic.freqat(pts[i].x) / f[i], 1, logf ? 1e-3 : 1e-4 * f.back() / f[i]) << key << " row " << i;
          ASSERT_NEAR(pic.log10at(pts[i].y), std::log10(values[i]), 1e-4 * lspan) << key << " row " << i;
        }
      }

      // Each period label stands at the frequency 1 / period.
      EXPECT_GE(pic.pticks.size(), 3u);
      for (const auto& [p, x] : pic.pticks) EXPECT_NEAR(pic.freqat(x) * p, 1, 2e-3) << "period " << p;
    }
}

TEST(PlotSvg, LegendNamesEveryLineInItsOwnStyle) {
  for (bool mc : {false, true}) {
    SCOPED_TRACE(mc ? "14 columns" : "10 columns");
    Fixture fx = redspectrum(100, 0.5f, {30}, mc, 2);
    fx.alphacrit = 1.0f / 401;  // npseg 401: the header shows 99.7506
    const Picture pic(plotsvg(parse(fx)), false);
    std::vector<std::string> labels;
    for (const XmlNode* e : pic.root.byclass("g", "legend-entry")) {
      labels.push_back(e->byname("text").at(0)->alltext());
      if (e->attr("data-series") == "markers") continue;
      const XmlNode* sample = e->byname("line").at(0);
      const XmlNode* line = pic.nodes.at(e->attr("data-series"));
      EXPECT_EQ(sample->attr("stroke"), line->attr("stroke"));
      EXPECT_EQ(sample->has("stroke-dasharray") ? sample->attr("stroke-dasharray") : "",
                line->has("stroke-dasharray") ? line->attr("stroke-dasharray") : "");
    }
    std::vector<std::string> want = {"Gxx_corr (bias-corrected)", "Gxx (uncorrected)", "Gred_th (AR(1) red noise)",
                                     "90 % \u03c7\u00b2 level",   "95 % \u03c7\u00b2 level",
                                     "99 % \u03c7\u00b2 level"};
    if (mc) want.insert(want.end(), {"95 % Monte-Carlo level", "99 % Monte-Carlo level"});
    // Its definition, with the per-frequency probability 100 % - 99.7506 %.
    want.push_back("99.75 % critical level (\u03c7\u00b2): red noise passes it at a given frequency with probability "
                   "0.25 %");
    want.push_back("Gxx_corr above the 95 % \u03c7\u00b2 level");
    EXPECT_EQ(labels, want);
  }
}

TEST(PlotSvg, LevelsAreDashedForChiSquareDottedForMonteCarloAndApartInGrey) {
  const Picture pic(plotsvg(parse(redspectrum(100, 0.5f, {30}, true, 2))), false);
  const auto dash = [&](const std::string& key) {
    const XmlNode* n = pic.nodes.at(key);
    return n->has("stroke-dasharray") ? n->attr("stroke-dasharray") : "";
  };
  const auto lengths = [](const std::string& d) {
    std::vector<double> v;
    std::istringstream in(d);
    for (double x; in >> x;) v.push_back(x);
    return v;
  };
  // One pattern per kind: long dashes for chi-square, dots (a dash no
  // longer than the stroke is wide) for Monte-Carlo, dash-dot for the
  // whole-spectrum level; the spectra solid.
  const std::vector<std::string> chi = {"90%-Chi2", "95%-Chi2", "99%-Chi2"}, mc = {"95%-MC", "99%-MC"};
  for (const auto& k : chi) EXPECT_EQ(dash(k), dash(chi[0])) << k;
  for (const auto& k : mc) EXPECT_EQ(dash(k), dash(mc[0])) << k;
  const auto chidash = lengths(dash(chi[0])), mcdash = lengths(dash(mc[0])), critdash = lengths(dash("critical"));
  ASSERT_EQ(chidash.size(), 2u);
  ASSERT_EQ(mcdash.size(), 2u);
  ASSERT_EQ(critdash.size(), 4u);
  EXPECT_GE(chidash[0], 4.0);
  EXPECT_LE(mcdash[0], attrnum(*pic.nodes.at(mc[0]), "stroke-width"));
  EXPECT_GT(critdash[0], 3 * critdash[2]);  // a dash and a dot
  for (const char* k : {"Gxx_corr", "Gxx", "Gred_th"}) EXPECT_EQ(dash(k), "") << k;

  // In grey: every line dark enough to print, and lines of one pattern
  // clearly apart in lightness.
  std::map<std::string, std::vector<std::pair<std::string, double>>> bypattern;
  for (const auto& [key, node] : pic.nodes) {
    const double l = luma(node->attr("stroke"));
    EXPECT_LE(l, 200) << key;
    bypattern[dash(key)].push_back({key, l});
  }
  for (const auto& [pattern, group] : bypattern)
    for (std::size_t i = 0; i < group.size(); ++i)
      for (std::size_t j = i + 1; j < group.size(); ++j)
        EXPECT_GE(std::fabs(group[i].second - group[j].second), 40)
            << group[i].first << " and " << group[j].first << " (pattern '" << pattern << "')";
}

TEST(PlotSvg, MarksWhereTheCorrectedSpectrumExceedsThe95PercentLevel) {
  const std::vector<int> peakrows = {40, 120};
  Fixture fx = redspectrum(300, 0.5f, peakrows, false, 11);
  const ParsedResult r = parse(fx);
  PlotOptions o;
  o.unit = "kyr";
  const Picture pic(plotsvg(r, o), false);
  const auto& f = r.column(colfreq);
  const auto& g = r.column(colgxxc);
  const auto& c95 = r.column(colchi95);

  // One marker on the corrected spectrum at each exceeding frequency.
  std::vector<std::size_t> above;
  std::size_t runs = 0;
  for (std::size_t i = 0; i < r.rows(); ++i)
    if (g[i] > c95[i]) {
      runs += above.empty() || above.back() + 1 != i;
      above.push_back(i);
    }
  const auto markers = pic.root.byclass("circle", "peak-marker");
  ASSERT_EQ(markers.size(), above.size());
  for (std::size_t k = 0; k < above.size(); ++k) {
    EXPECT_NEAR(pic.freqat(attrnum(*markers[k], "cx")), f[above[k]], 1e-4 * f.back());
    EXPECT_NEAR(pic.log10at(attrnum(*markers[k], "cy")), std::log10(g[above[k]]), 1e-3);
  }
  // One shaded band per run of neighbouring frequencies, covering its markers.
  const auto bands = pic.root.byclass("rect", "peak-band");
  EXPECT_EQ(bands.size(), runs);
  for (const XmlNode* m : markers) {
    const double x = attrnum(*m, "cx");
    EXPECT_TRUE(std::any_of(bands.begin(), bands.end(), [&](const XmlNode* b) {
      return x > attrnum(*b, "x") && x < attrnum(*b, "x") + attrnum(*b, "width");
    }));
  }
  // The two strong peaks (the file's rows 41 and 121, rows 40 and 120 of
  // the plotted ones, 20 times the red noise: 20 / 2.372 times the 95 %
  // level) are labelled with their period in words, and head the list with
  // their ratio to the 95 % level and the whole-spectrum test they pass.
  std::vector<std::string> labels;
  for (const XmlNode* t : pic.root.byclass("text", "peak-label")) labels.push_back(t->alltext());
  const auto items = pic.root.byclass("text", "peak-item");
  ASSERT_GE(items.size(), 2u);
  std::vector<std::string> heads = {items[0]->alltext(), items[1]->alltext()};
  std::sort(heads.begin(), heads.end());
  std::vector<std::string> want;
  for (int p : peakrows) {
    const std::size_t i = static_cast<std::size_t>(p) - 1;
    const std::string period = "period " + numlabel(1.0 / f[i], 3) + " kyr";
    EXPECT_NE(std::find(labels.begin(), labels.end(), period), labels.end()) << period;
    // 20 times the red noise is above the whole-spectrum level, 3.2 times it.
    want.push_back(period + " (f = " + numlabel(f[i], 3) + ") " +
                   "8.43 \u00d7 the 95 % level above the 99.1 % critical level");
  }
  std::sort(want.begin(), want.end());
  EXPECT_EQ(heads, want);
  // Row 120 at 0.5 / 299 per step: f = 0.200669, period 4.98333.
  EXPECT_NE(std::find(labels.begin(), labels.end(), "period 4.98 kyr"), labels.end());
}

TEST(PlotSvg, ListsPeaksStrongestFirstAndCountsThoseThatDoNotFit) {
  // Forty peaks of growing height: more than the column holds.
  std::vector<int> rows;
  for (int k = 0; k < 40; ++k) rows.push_back(10 + 7 * k);
  Fixture fx = redspectrum(300, 0.5f, {}, false, 11);
  for (std::size_t k = 0; k < rows.size(); ++k) {
    Row& row = fx.rows[static_cast<std::size_t>(rows[k])];
    row.gxx = row.gxxc = row.gredth * (3.0f + static_cast<float>(k));
  }
  const Picture pic(plotsvg(parse(fx)), false);
  const auto items = pic.root.byclass("text", "peak-item");
  ASSERT_GE(items.size(), 3u);
  double previous = HUGE_VAL;
  for (const XmlNode* t : items) {
    const std::string s = t->alltext();
    const double ratio = std::stod(s.substr(s.find(") ") + 2));
    EXPECT_LE(ratio, previous) << s;
    previous = ratio;
  }
  const auto peaks = peakruns(parse(fx)).size();
  EXPECT_EQ(pic.text("peak-more"), "and " + std::to_string(peaks - items.size()) + " more");
  EXPECT_EQ(pic.root.byclass("text", "peak-label").size(), 5u);  // the strongest, in the frame
}

TEST(PlotSvg, NoMarksWhenNothingExceedsThe95PercentLevel) {
  const Picture pic(plotsvg(parse(flatfixture(1.0f, 1.0f))), false);
  EXPECT_TRUE(pic.root.byclass("circle", "peak-marker").empty());
  EXPECT_TRUE(pic.root.byclass("rect", "peak-band").empty());
  EXPECT_TRUE(pic.root.byclass("text", "peak-label").empty());
  EXPECT_EQ(pic.text("peak-none"), "Gxx_corr is nowhere above the 95 % \u03c7\u00b2 level");
}

TEST(PlotSvg, AxesAndTitleNameTheTimeUnit) {
  const struct {
    const char* unit;
    const char* frequency;
    const char* period;
    const char* title;
  } cases[] = {
      {"", "frequency (cycles per time unit)", "period (time units)",
       "  \u00b7  \u03c4 = 12.35  \u00b7  dof = 3.56  \u00b7  6-dB bandwidth = 0.0234"},
      {"kyr", "frequency (1/kyr)", "period (kyr)",
       "  \u00b7  \u03c4 = 12.35 kyr  \u00b7  dof = 3.56  \u00b7  6-dB bandwidth = 0.0234 1/kyr"},
      {"a <BP>", "frequency (1/a <BP>)", "period (a <BP>)",
       "  \u00b7  \u03c4 = 12.35 a <BP>  \u00b7  dof = 3.56  \u00b7  6-dB bandwidth = 0.0234 1/a <BP>"},
  };
  for (const auto& c : cases) {
    PlotOptions o;
    o.unit = c.unit;
    const Picture pic(plotsvg(parse(redspectrum(50, 0.5f, {}, false, 1)), o), false);
    EXPECT_EQ(pic.group("xaxis")->byclass("text", "axis-title").at(0)->alltext(), c.frequency);
    EXPECT_EQ(pic.group("paxis")->byclass("text", "axis-title").at(0)->alltext(), c.period);
    EXPECT_EQ(pic.text("title"), std::string("example.dat") + c.title);
  }
}

TEST(PlotSvg, TitleShowsTheHeaderValuesAndEscapesTheFileName) {
  const struct {
    std::string name, shown;
  } cases[] = {
      {"example.dat", "example.dat"},
      {"<b>&\"x'y</b>.dat", "<b>&\"x'y</b>.dat"},
      // A byte that is not UTF-8 and a control character cannot appear in
      // XML: they are shown as replacement characters.
      {std::string("a\x01\xff" "b.dat"), "a\ufffd\ufffd" "b.dat"},
      {"k\u00f8benhavn \u2013 core.dat", "k\u00f8benhavn \u2013 core.dat"},
  };
  for (const auto& c : cases) {
    Fixture fx = redspectrum(50, 0.5f, {}, false, 1);
    fx.datafile = c.name;
    const Picture pic(plotsvg(parse(fx)), false);  // well-formed, whatever the name
    EXPECT_EQ(pic.text("title"),
              c.shown + "  \u00b7  \u03c4 = 12.35  \u00b7  dof = 3.56  \u00b7  6-dB bandwidth = 0.0234");
    EXPECT_EQ(pic.root.byname("title").at(0)->alltext(), "Spectrum of " + c.shown);
  }
}

// A tau of 0 that was estimated is the forced value of a negative estimate:
// the picture says what that does to the levels. A prescribed rho of 0 is
// white noise on purpose.
TEST(PlotSvg, SaysWhenTheEstimatedModelFellBackToWhiteNoise) {
  const struct {
    float tau, rhopre;
    bool note;
  } cases[] = {{0.0f, -99.0f, true}, {0.0f, 0.0f, false}, {12.3456f, -99.0f, false}};
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << "tau " << c.tau << ", rhopre " << c.rhopre);
    Fixture fx = redspectrum(50, 0.5f, {}, false, 1);
    fx.tau = c.tau;
    fx.rhopre = c.rhopre;
    const Picture pic(plotsvg(parse(fx)), false);
    const auto notes = pic.root.byclass("text", "white-noise-note");
    ASSERT_EQ(notes.size(), c.note ? 1u : 0u);
    if (c.note) {
      EXPECT_EQ(notes[0]->alltext(),
                "The estimated persistence time was negative and is set to 0: the red-noise model is white noise, "
                "and the levels at low frequencies are not meaningful");
    }
  }
}

// A result of a million rows draws as a small SVG whose lines are thinned
// to what the frame can show: each pixel column keeps its extremes, so a
// single-row spike and a single-row dip still reach the frame's top and
// bottom (they are powers of ten that set the axis' decades).
TEST(PlotSvg, AMillionRowsDrawAsASmallPictureThatKeepsEveryExtreme) {
  constexpr int n = 1'000'000;
  Fixture fx;
  fx.rows.resize(n + 1);
  for (int j = 0; j <= n; ++j) {
    Row& r = fx.rows[static_cast<std::size_t>(j)];
    r.freq = static_cast<float>(j) * 1e-6f;
    r.gredth = r.grravg = 1.0f;
    r.gxx = r.gxxc = 1.0f + 0.5f * static_cast<float>((static_cast<long long>(j) * 7919) % 1000) / 1000.0f;
  }
  fx.rows[123457].gxxc = 1e3f;   // a spike, one row wide
  fx.rows[876543].gxxc = 1e-2f;  // a dip
  const std::string svg = plotsvg(parse(fx));
  EXPECT_LT(svg.size(), 2'000'000u);
  const Picture pic(svg, false);  // well-formed XML
  const auto& line = pic.lines.at("Gxx_corr");
  EXPECT_LT(line.size(), 4 * (pic.right - pic.left) + 8);
  double ymin = line[0].y, ymax = line[0].y;
  for (const Point& p : line) ymin = std::min(ymin, p.y), ymax = std::max(ymax, p.y);
  EXPECT_NEAR(ymin, pic.top, 0.01);
  EXPECT_NEAR(ymax, pic.bottom, 0.01);
  for (std::size_t i = 1; i < line.size(); ++i) EXPECT_GE(line[i].x, line[i - 1].x);
}

TEST(PlotSvg, IsAScalable1000By520Document) {
  const Picture pic(plotsvg(parse(redspectrum(50, 0.5f, {}, true, 1))), false);
  EXPECT_EQ(pic.root.name, "svg");
  EXPECT_EQ(pic.root.attr("xmlns"), "http://www.w3.org/2000/svg");
  EXPECT_EQ(pic.root.attr("viewBox"), "0 0 1000 520");
  EXPECT_EQ(pic.root.attr("width"), "1000");
  EXPECT_EQ(pic.root.attr("height"), "520");
}

namespace {

// White noise (Gred_th 1) with four peaks of known ratios to the 95 %
// chi-square level (2.372 Gred_th), at the plotted rows 10, 22, 34 and 46:
// 1.2 passes that level alone; 1.37 also the critical level (3.2 / 2.372 =
// 1.349) but not the 99 % one (3.319 / 2.372 = 1.399); 1.7 and 2.5 pass
// every level (the Monte-Carlo ones are 1.04 times the chi-square ones, the
// 99 % at 1.455). Row 29 holds a bump below every level.
Fixture ladder(bool mctest) {
  Fixture fx;
  fx.mctest = mctest;
  const std::map<int, float> ratios = {{11, 1.2f}, {23, 1.37f}, {35, 1.7f}, {47, 2.5f}};
  for (int j = 0; j <= 60; ++j) {
    Row r{static_cast<float>(j) / 120.0f, 1, 1, 1, 1, 1};
    r.ci80 = 1.04f * fx.fac80, r.ci90 = 1.04f * fx.fac90, r.ci95 = 1.04f * fx.fac95, r.ci99 = 1.04f * fx.fac99;
    if (ratios.count(j)) r.gxx = r.gxxc = ratios.at(j) * fx.fac95;
    if (j == 30) r.gxx = r.gxxc = 1.5f;
    fx.rows.push_back(r);
  }
  return fx;
}

std::set<std::size_t> labelledrows(const Picture& pic) {
  std::set<std::size_t> rows;
  for (const XmlNode* t : pic.root.byclass("text", "peak-label")) rows.insert(std::stoul(t->attr("data-row")));
  return rows;
}

}  // namespace

TEST(PlotSvg, LabelsThePeaksChosenByLevelRatioOrPeriod) {
  const auto level = [](const char* name) {
    LabelChoice c;
    c.kind = LabelChoice::level;
    c.levelname = name;
    return c;
  };
  const auto ratio = [](double r) {
    LabelChoice c;
    c.kind = LabelChoice::ratio;
    c.minratio = r;
    return c;
  };
  const auto periods = [](std::vector<double> p) {
    LabelChoice c;
    c.kind = LabelChoice::periods;
    c.periodlist = std::move(p);
    return c;
  };
  LabelChoice none;
  none.kind = LabelChoice::none;
  const struct {
    const char* what;
    bool mctest;
    LabelChoice choice;
    std::set<std::size_t> rows;
    std::size_t openmarks;  // labelled rows that are no marked peak
  } cases[] = {
      {"the strongest, by default", false, {}, {10, 22, 34, 46}, 0},
      {"chi2_95", false, level("chi2_95"), {10, 22, 34, 46}, 0},
      {"chi2_99", false, level("chi2_99"), {34, 46}, 0},
      {"critical", false, level("critical"), {22, 34, 46}, 0},
      {"mc_95", true, level("mc_95"), {10, 22, 34, 46}, 0},
      {"mc_99", true, level("mc_99"), {34, 46}, 0},
      {"ratio 1.5", false, ratio(1.5), {34, 46}, 0},
      {"ratio 2", false, ratio(2.0), {46}, 0},
      {"ratio 3", false, ratio(3.0), {}, 0},
      {"none", true, none, {}, 0},
      // Row 22 is at 23/120, period 5.217; period 5 (row 23) lies within
      // half the bandwidth (0.0117) of it and names the peak.
      {"a peak's own period", false, periods({120.0 / 23}), {22}, 0},
      {"a period near a peak", false, periods({5.0}), {22}, 0},
      {"a period away from the peaks: the bump, with a mark of its own", false, periods({4.0}), {29}, 1},
      {"two periods of one peak, and another", false, periods({5.0, 120.0 / 23, 120.0 / 47}), {22, 46}, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const ParsedResult r = parse(ladder(c.mctest));
    PlotOptions o;
    o.labels = c.choice;
    const Picture pic(plotsvg(r, o), false);
    EXPECT_EQ(labelledrows(pic), c.rows);
    for (const XmlNode* t : pic.root.byclass("text", "peak-label")) {
      const double f = r.column(colfreq).at(std::stoul(t->attr("data-row")));
      EXPECT_EQ(t->alltext(), "period " + numlabel(1.0 / f, 3));
    }
    EXPECT_EQ(pic.root.byclass("circle", "label-point").size(), c.openmarks);
    // The marks and the list are those of every choice.
    EXPECT_EQ(pic.root.byclass("circle", "peak-marker").size(), 4u);
    EXPECT_EQ(pic.root.byclass("text", "peak-item").size(), 4u);
  }
}

TEST(PlotSvg, LabelChoicesTheResultCannotServeAreRefused) {
  LabelChoice mc;
  mc.kind = LabelChoice::level;
  mc.levelname = "mc_99";
  LabelChoice far;
  far.kind = LabelChoice::periods;
  far.periodlist = {3.0, 1.9};
  const struct {
    LabelChoice choice;
    const char* message;
  } cases[] = {
      {mc, "--label mc_99 needs the Monte-Carlo levels, which fixture.out does not hold (10 columns)"},
      // Rows from 1/120 to 60/120, period 120 to 2, one step either way.
      {far, "--label-periods: period 1.9 lies outside the plotted periods, 2 to 120"},
  };
  for (const auto& c : cases) {
    PlotOptions o;
    o.labels = c.choice;
    try {
      plotsvg(parse(ladder(false)), o);
      ADD_FAILURE() << "no error: " << c.message;
    } catch (const PlotError& e) {
      EXPECT_STREQ(e.what(), c.message);
    }
  }
}

// The lines above the plot: the title (the file's values or one's own), the
// settings on request, the white-noise note; each clear of the next, the
// last clear of the period axis' title.
TEST(PlotSvg, TitleAndSettingsStandAboveThePlotWithoutTouching) {
  RunSettings seeded{1000, 3, 2, 4.0, -12345};
  RunSettings unseeded{200, 1, 4, 1.5, 0};
  const std::string header = "example.dat  \u00b7  \u03c4 = 12.35  \u00b7  dof = 3.56  \u00b7  6-dB bandwidth = 0.0234";
  const struct {
    const char* what;
    std::optional<std::string> title;
    std::optional<RunSettings> settings;
    float tau;
    std::vector<std::pair<std::string, std::string>> lines;  // class, text, top to bottom
  } cases[] = {
      {"default", {}, {}, 12.3456f, {{"title", header}}},
      {"own title", "Core 12 <a & b>", {}, 12.3456f, {{"title", "Core 12 <a & b>"}}},
      {"settings", {}, seeded, 12.3456f,
       {{"title", header}, {"settings", "nsim = 1000  \u00b7  n50 = 3  \u00b7  Hanning window  \u00b7  ofac = 4  \u00b7  seed = 12345"}}},
      {"no title, settings with an idum that is no seed", "", unseeded, 12.3456f,
       {{"settings", "nsim = 200  \u00b7  n50 = 1  \u00b7  Blackman-Harris window  \u00b7  ofac = 1.5  \u00b7  idum = 0"}}},
      {"all three", "Title", seeded, 0.0f,
       {{"title", "Title"},
        {"settings", "nsim = 1000  \u00b7  n50 = 3  \u00b7  Hanning window  \u00b7  ofac = 4  \u00b7  seed = 12345"},
        {"white-noise-note", ""}}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    Fixture fx = redspectrum(50, 0.5f, {20}, false, 1);
    fx.tau = c.tau;
    PlotOptions o;
    o.title = c.title;
    o.settings = c.settings;
    const Picture pic(plotsvg(parse(fx), o), false);
    std::vector<const XmlNode*> shown;
    for (const char* cls : {"title", "settings", "white-noise-note"})
      for (const XmlNode* t : pic.root.byclass("text", cls)) shown.push_back(t);
    ASSERT_EQ(shown.size(), c.lines.size());
    double bottom = 0;  // of the line above
    for (std::size_t k = 0; k < shown.size(); ++k) {
      EXPECT_EQ(shown[k]->attr("class"), c.lines[k].first);
      if (!c.lines[k].second.empty()) {
        EXPECT_EQ(shown[k]->alltext(), c.lines[k].second);
      }
      const double y = attrnum(*shown[k], "y"), size = attrnum(*shown[k], "font-size");
      EXPECT_GE(y - 0.95 * size, bottom + 1) << shown[k]->alltext();
      bottom = y + 0.25 * size;
    }
    const XmlNode* ptitle = pic.group("paxis")->byclass("text", "axis-title").at(0);
    EXPECT_GE(attrnum(*ptitle, "y") - 0.95 * attrnum(*ptitle, "font-size"), bottom + 1);
    EXPECT_EQ(pic.root.byname("title").at(0)->alltext(),
              c.title && !c.title->empty() ? *c.title : "Spectrum of example.dat");
  }
}

TEST(PlotSvg, PowerAxisTakesItsOwnTitle) {
  PlotOptions o;
  o.ylabel = "PSD (\u2030\u00b2 kyr)";
  const Picture pic(plotsvg(parse(redspectrum(50, 0.5f, {}, false, 1)), o), false);
  EXPECT_EQ(pic.group("yaxis")->byclass("text", "axis-title").at(0)->alltext(), "PSD (\u2030\u00b2 kyr)");
}

// The bar spans the header's 6-dB bandwidth as the frequency axis' own tick
// labels read it, on either axis, inside the frame with its value above it.
TEST(PlotSvg, BandwidthBarIsAsWideAsTheBandwidth) {
  for (const bool logf : {false, true}) {
    SCOPED_TRACE(logf ? "log" : "linear");
    PlotOptions o;
    o.logfrequency = logf;
    o.bandwidthbar = true;
    o.unit = "kyr";
    const Picture pic(plotsvg(parse(redspectrum(200, 0.5f, {60, 150}, true, 5)), o), logf);
    const auto bars = pic.root.byclass("line", "bandwidth-bar");
    ASSERT_EQ(bars.size(), 1u);
    const XmlNode& bar = *bars[0];
    const double x1 = attrnum(bar, "x1"), x2 = attrnum(bar, "x2"), y = attrnum(bar, "y1");
    EXPECT_NEAR(pic.freqat(x2) - pic.freqat(x1), 0.0234, 0.0234 * 0.01);
    EXPECT_EQ(attrnum(bar, "y2"), y);
    for (double x : {x1, x2}) EXPECT_TRUE(x > pic.left && x < pic.right) << x;
    EXPECT_TRUE(y > pic.top && y < pic.bottom);
    EXPECT_EQ(pic.root.byclass("line", "bandwidth-cap").size(), 2u);
    const XmlNode* label = pic.root.byclass("text", "bandwidth-label").at(0);
    EXPECT_EQ(label->alltext(), "6-dB bandwidth 0.0234 1/kyr");
    EXPECT_LT(attrnum(*label, "y"), y);
    EXPECT_GT(attrnum(*label, "y") - 0.95 * attrnum(*label, "font-size"), pic.top);
  }
  PlotOptions o;
  o.bandwidthbar = true;
  Fixture fx = redspectrum(50, 0.5f, {}, false, 1);
  fx.bandwidth = 0.0f;
  EXPECT_THROW(plotsvg(parse(fx), o), PlotError);
}

// Below the plot the legend spans the frame's width in columns, under the
// frequency axis' title, and the canvas grows to hold it; the frame widens
// to what the list of peaks leaves.
TEST(PlotSvg, LegendCanGoBelowThePlot) {
  const ParsedResult r = parse(redspectrum(200, 0.5f, {60, 150}, true, 5));
  PlotOptions o;
  o.legendbelow = true;
  const Picture beside(plotsvg(r), false), below(plotsvg(r, o), false);
  const double height = attrnum(below.root, "height");
  EXPECT_GT(height, 520);
  EXPECT_EQ(below.root.attr("viewBox"), "0 0 1000 " + below.root.attr("height"));
  EXPECT_GT(below.right, beside.right + 30);
  EXPECT_NEAR(below.bottom - below.top, beside.bottom - beside.top, 1e-9);
  const XmlNode* legend = below.group("legend");
  const XmlNode* box = legend->byname("rect").at(0);
  const double x0 = attrnum(*box, "x"), y0 = attrnum(*box, "y");
  const double x1 = x0 + attrnum(*box, "width"), y1 = y0 + attrnum(*box, "height");
  const XmlNode* ftitle = below.group("xaxis")->byclass("text", "axis-title").at(0);
  EXPECT_GT(y0, attrnum(*ftitle, "y") + 0.25 * 12);
  EXPECT_LE(y1, height - 8);
  EXPECT_GE(x0, below.left);
  EXPECT_LE(x1, below.right);
  const auto entries = legend->byclass("g", "legend-entry");
  EXPECT_EQ(entries.size(), serieskeys(kAllColumns).size() + 1);
  std::set<double> columns;
  for (const XmlNode* e : entries) {
    for (const XmlNode* l : e->byname("line")) {
      EXPECT_TRUE(attrnum(*l, "x1") > x0 && attrnum(*l, "x2") < x1 && attrnum(*l, "y1") > y0 && attrnum(*l, "y1") < y1);
      columns.insert(attrnum(*l, "x1"));
    }
  }
  EXPECT_GE(columns.size(), 2u);
  // The list of peaks keeps its column beside the frame.
  for (const XmlNode* t : below.root.byclass("text", "peak-item")) EXPECT_GT(attrnum(*t, "x"), below.right);
}

// A canvas of the aspect ratio asked for, with the frame taking up the
// difference; one too flat for a readable frame is refused.
TEST(PlotSvg, CanvasTakesTheAspectRatioAskedFor) {
  const ParsedResult r = parse(redspectrum(200, 0.5f, {60, 150}, true, 5));
  PlotOptions o;
  o.aspect = 0.8;
  const Picture tall(plotsvg(r, o), false), plain(plotsvg(r), false);
  EXPECT_EQ(tall.root.attr("viewBox"), "0 0 1000 800");
  EXPECT_NEAR((tall.bottom - tall.top) - (plain.bottom - plain.top), 280, 1e-9);
  o.aspect = 0.25;
  try {
    plotsvg(r, o);
    ADD_FAILURE() << "a canvas of 1000 x 250 drawn";
  } catch (const PlotError& e) {
    EXPECT_STREQ(e.what(), "the picture is too flat for the plot: give a height of at least 0.3 times the width");
  }
}

// Chosen by level, more peaks than the frame should carry get at most 30
// labels, the strongest first; by default five.
TEST(PlotSvg, ChosenLabelsStopAtThirty) {
  Fixture fx = redspectrum(600, 0.5f, {}, false, 11);
  // Forty-eight peaks rising a decade every twelve, on a tall canvas: each
  // label has room above its peak and over the lower ones to its left.
  for (int k = 0; k < 48; ++k) {
    Row& row = fx.rows[static_cast<std::size_t>(8 + 12 * k)];
    row.gxx = row.gxxc = row.gredth * 3.0f * std::pow(10.0f, static_cast<float>(k) / 12.0f);
  }
  const ParsedResult r = parse(fx);
  ASSERT_GE(peakruns(r).size(), 48u);
  PlotOptions o;
  o.aspect = 2.0;
  o.labels.kind = LabelChoice::level;
  o.labels.levelname = "chi2_95";
  const Picture chosen(plotsvg(r, o), false);
  o.labels = {};
  const Picture plain(plotsvg(r, o), false);
  const auto labels = chosen.root.byclass("text", "peak-label");
  EXPECT_EQ(labels.size(), 30u);
  EXPECT_EQ(plain.root.byclass("text", "peak-label").size(), 5u);
  // The thirty strongest.
  auto runs = peakruns(r);
  std::sort(runs.begin(), runs.end(), [](const PeakRun& u, const PeakRun& v) { return u.ratio > v.ratio; });
  std::set<std::size_t> strongest;
  for (std::size_t k = 0; k < 30; ++k) strongest.insert(runs[k].peak);
  EXPECT_EQ(labelledrows(chosen), strongest);
}
