// The picture as a reader sees it: the SVG is parsed as XML, and the data
// are read back from the drawn lines through the axes' own tick labels.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <map>
#include <set>
#include <sstream>

#include "plot/fixture.h"
#include "plot/resultfile.h"
#include "plot/spectrumplot.h"
#include "plot/xml.h"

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
  double left = 0, top = 0, right = 0, bottom = 0;
  std::vector<std::pair<double, double>> xticks;  // (frequency, x)
  std::vector<std::pair<int, double>> yticks;     // (decade, y)
  std::vector<std::pair<double, double>> pticks;  // (period, x)
  std::map<int, std::vector<Point>> lines;        // by column

  explicit Picture(const std::string& svg) : root(parsexml(svg)) {
    const auto frame = root.byclass("rect", "frame");
    if (frame.size() != 1) throw std::runtime_error("no single frame");
    left = attrnum(*frame[0], "x"), top = attrnum(*frame[0], "y");
    right = left + attrnum(*frame[0], "width"), bottom = top + attrnum(*frame[0], "height");
    const auto group = [&](const char* cls) {
      const auto g = root.byclass("g", cls);
      if (g.size() != 1) throw std::runtime_error(std::string("no single group ") + cls);
      return g[0];
    };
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
      lines[std::stoi(p->attr("data-column"))] = pts;
    }
  }

  // Axis readings through the outermost labelled ticks.
  double freqat(double x) const {
    const auto &a = xticks.front(), &b = xticks.back();
    return a.first + (x - a.second) * (b.first - a.first) / (b.second - a.second);
  }
  double log10at(double y) const {
    const auto &a = yticks.front(), &b = yticks.back();
    return a.first + (y - a.second) * (b.first - a.first) / (b.second - a.second);
  }
};

ResultFile parse(const Fixture& fx) {
  std::istringstream in(resulttext(fx));
  return readresult(in, "fixture.out");
}

Fixture flatfixture(float lo, float hi) {
  // A white spectrum whose values stay between lo and hi.
  Fixture fx;
  for (int j = 0; j < 40; ++j) {
    const float v = lo + (hi - lo) * static_cast<float>(j % 7) / 6.0f;
    fx.rows.push_back({0.01f * static_cast<float>(j), v, v, lo, lo, 1.0f, lo, lo, lo * 1.01f, hi});
  }
  return fx;
}

}  // namespace

TEST(PlotSvg, EveryPlottedColumnIsOneLineThroughItsValues) {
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
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const ResultFile r = parse(c.fx);
    const Picture pic(plotsvg(r));
    std::set<int> drawn;
    for (const auto& kv : pic.lines) drawn.insert(kv.first);
    const auto want = plottedcolumns(r.ncol);
    EXPECT_EQ(drawn, std::set<int>(want.begin(), want.end()));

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
    for (int c : want)
      for (double v : r.column(c)) vmin = std::min(vmin, v), vmax = std::max(vmax, v);
    const double lo = pic.log10at(pic.bottom), hi = pic.log10at(pic.top);
    EXPECT_LE(lo, std::log10(vmin));
    EXPECT_GE(hi, std::log10(vmax));
    EXPECT_GT(lo, std::log10(vmin) - 1);  // no wasted decade
    EXPECT_LT(hi, std::log10(vmax) + 1);

    // Frequency labels start at 0 on the left edge and stay inside the frame.
    ASSERT_GE(pic.xticks.size(), 3u);
    EXPECT_EQ(pic.xticks.front().first, 0.0);
    EXPECT_NEAR(pic.xticks.front().second, pic.left, 1e-6);
    EXPECT_LE(pic.xticks.back().second, pic.right + 1e-6);

    const double fspan = r.column(colfreq).back();
    const double lspan = hi - lo;
    for (int c : want) {
      const auto& pts = pic.lines.at(c);
      ASSERT_EQ(pts.size(), r.rows()) << "column " << c;
      for (std::size_t i = 0; i < pts.size(); ++i) {
        ASSERT_TRUE(pts[i].x >= pic.left && pts[i].x <= pic.right && pts[i].y >= pic.top && pts[i].y <= pic.bottom);
        // Coordinates carry two decimals on a frame of a few hundred units.
        ASSERT_NEAR(pic.freqat(pts[i].x), r.column(colfreq)[i], 1e-4 * fspan) << "column " << c << " row " << i;
        ASSERT_NEAR(pic.log10at(pts[i].y), std::log10(r.column(c)[i]), 1e-4 * lspan) << "column " << c << " row " << i;
      }
    }

    // Each period label stands at the frequency 1 / period.
    EXPECT_GE(pic.pticks.size(), 3u);
    for (const auto& [p, x] : pic.pticks) EXPECT_NEAR(pic.freqat(x), 1.0 / p, 1e-3 * fspan) << "period " << p;
  }
}

TEST(PlotSvg, LegendNamesEveryLineInItsOwnStyle) {
  for (bool mc : {false, true}) {
    const ResultFile r = parse(redspectrum(100, 0.5f, {30}, mc, 2));
    const Picture pic(plotsvg(r));
    std::vector<std::string> labels;
    for (const XmlNode* e : pic.root.byclass("g", "legend-entry")) {
      labels.push_back(e->byname("text").at(0)->alltext());
      if (e->attr("data-column") == "markers") continue;
      const int col = std::stoi(e->attr("data-column"));
      const XmlNode* sample = e->byname("line").at(0);
      const auto line = pic.root.find([&](const XmlNode& n) {
        return n.name == "polyline" && n.has("data-column") && n.attr("data-column") == std::to_string(col);
      });
      ASSERT_EQ(line.size(), 1u);
      EXPECT_EQ(sample->attr("stroke"), line[0]->attr("stroke")) << col;
      EXPECT_EQ(sample->has("stroke-dasharray") ? sample->attr("stroke-dasharray") : "",
                line[0]->has("stroke-dasharray") ? line[0]->attr("stroke-dasharray") : "")
          << col;
    }
    std::vector<std::string> want = {"Gxx_corr (bias-corrected)", "Gxx (uncorrected)", "Gred_th (theoretical AR(1))",
                                     "90 % \u03c7\u00b2 level",   "95 % \u03c7\u00b2 level",
                                     "99 % \u03c7\u00b2 level"};
    if (mc) want.insert(want.end(), {"95 % MC level", "99 % MC level"});
    want.push_back("Gxx_corr above 95 % \u03c7\u00b2");
    EXPECT_EQ(labels, want);
    // Distinct styles, so that every line can be told apart.
    std::set<std::string> styles;
    for (const auto& kv : pic.lines) {
      const auto node = pic.root.find([&](const XmlNode& n) {
        return n.name == "polyline" && n.attr("data-column") == std::to_string(kv.first);
      });
      styles.insert(node[0]->attr("stroke") + "|" +
                    (node[0]->has("stroke-dasharray") ? node[0]->attr("stroke-dasharray") : ""));
    }
    EXPECT_EQ(styles.size(), pic.lines.size());
  }
}

TEST(PlotSvg, MarksWhereTheCorrectedSpectrumExceedsThe95PercentLevel) {
  const std::vector<int> peakrows = {40, 120};
  Fixture fx = redspectrum(300, 0.5f, peakrows, false, 11);
  const ResultFile r = parse(fx);
  const Picture pic(plotsvg(r));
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
  // The two strong peaks (the file's rows 41 and 121, rows 40 and 120 of the
  // plotted ones) are labelled with their frequency and listed with it.
  std::vector<std::string> labels;
  for (const XmlNode* t : pic.root.byclass("text", "peak-label")) labels.push_back(t->alltext());
  const auto list = pic.root.byclass("text", "peak-list");
  ASSERT_EQ(list.size(), 1u);
  for (int p : peakrows) {
    const std::size_t i = static_cast<std::size_t>(p) - 1;
    ASSERT_GT(g[i], 5 * c95[i]);
    const std::string fl = numlabel(f[i]);
    EXPECT_NE(std::find(labels.begin(), labels.end(), "f = " + fl), labels.end()) << fl;
    EXPECT_NE(list[0]->alltext().find("f = " + fl + " (P = " + numlabel(1.0 / f[i]) + ")"), std::string::npos)
        << list[0]->alltext();
  }
}

TEST(PlotSvg, NoMarksWhenNothingExceedsThe95PercentLevel) {
  const Picture pic(plotsvg(parse(flatfixture(1.0f, 1.0f))));
  EXPECT_TRUE(pic.root.byclass("circle", "peak-marker").empty());
  EXPECT_TRUE(pic.root.byclass("rect", "peak-band").empty());
  EXPECT_EQ(pic.root.byclass("text", "peak-list").at(0)->alltext(),
            "Gxx_corr is nowhere above the 95 % \u03c7\u00b2 level");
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
    const std::string svg = plotsvg(parse(fx));
    const Picture pic(svg);  // well-formed, whatever the name
    const auto title = pic.root.byclass("text", "title");
    ASSERT_EQ(title.size(), 1u);
    EXPECT_EQ(title[0]->alltext(),
              c.shown + "  \u00b7  \u03c4 = 12.35  \u00b7  dof = 3.56  \u00b7  6-dB bandwidth = 0.0234");
    EXPECT_EQ(pic.root.byname("title").at(0)->alltext(), "Spectrum of " + c.shown);
  }
}

TEST(PlotSvg, IsAScalable800By500Document) {
  const Picture pic(plotsvg(parse(redspectrum(50, 0.5f, {}, true, 1))));
  EXPECT_EQ(pic.root.name, "svg");
  EXPECT_EQ(pic.root.attr("xmlns"), "http://www.w3.org/2000/svg");
  EXPECT_EQ(pic.root.attr("viewBox"), "0 0 800 500");
  EXPECT_EQ(pic.root.attr("width"), "800");
  EXPECT_EQ(pic.root.attr("height"), "500");
}
