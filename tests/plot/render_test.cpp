// SPDX-License-Identifier: MIT
// The picture in a real browser: headless Chromium renders the SVG that the
// executable writes, as a screenshot that must show the plot, and as a page
// whose measured layout must leave the data uncovered: no text on another,
// legend and peak list outside the frame, peak labels clear of every curve,
// mark and leader line.
#include <gtest/gtest.h>

#include <sys/wait.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <sstream>

#include "driver/program.h"
#include "plot/browser.h"
#include "plot/fixture.h"
#include "plot/png.h"
#include "plot/xml.h"
#include "support/testsupport.h"

using namespace vespra::plot::test;
namespace fs = std::filesystem;

namespace {

int run(const std::string& cmd) {
  const int w = std::system(cmd.c_str());
  return WIFEXITED(w) ? WEXITSTATUS(w) : -1;
}

std::string plotcommand(const std::string& args) { return std::string("'") + VESPRA_PLOT_EXE + "' " + args; }

// Pixels within `tol` (per channel) of a colour, and how many of them lie
// inside a rectangle.
struct Count {
  long all = 0, inside = 0;
};
// The smallest rectangle that holds every pixel of a colour.
struct Box {
  bool found = false;
  int x0 = 0, y0 = 0, x1 = 0, y1 = 0;
};
Box inkbox(const Image& img, int r, int g, int b, int tol) {
  Box box;
  for (int y = 0; y < img.height; ++y)
    for (int x = 0; x < img.width; ++x) {
      const auto* p = img.at(x, y);
      if (std::abs(p[0] - r) > tol || std::abs(p[1] - g) > tol || std::abs(p[2] - b) > tol) continue;
      if (!box.found) box = {true, x, y, x, y};
      box.x0 = std::min(box.x0, x), box.y0 = std::min(box.y0, y);
      box.x1 = std::max(box.x1, x), box.y1 = std::max(box.y1, y);
    }
  return box;
}

Count colour(const Image& img, int r, int g, int b, int tol, int x0, int y0, int x1, int y1) {
  Count c;
  for (int y = 0; y < img.height; ++y)
    for (int x = 0; x < img.width; ++x) {
      const auto* p = img.at(x, y);
      if (std::abs(p[0] - r) <= tol && std::abs(p[1] - g) <= tol && std::abs(p[2] - b) <= tol) {
        ++c.all;
        c.inside += x >= x0 && x <= x1 && y >= y0 && y <= y1;
      }
    }
  return c;
}

double attrnum(const XmlNode& n, std::string_view key) { return std::stod(n.attr(key)); }

struct P {
  double x, y;
};

// Segment intersection by orientation signs, endpoints and collinear
// touching included.
double orient(P a, P b, P c) { return (b.x - a.x) * (c.y - a.y) - (b.y - a.y) * (c.x - a.x); }
bool onsegment(P a, P b, P c) {
  return std::min(a.x, b.x) <= c.x && c.x <= std::max(a.x, b.x) && std::min(a.y, b.y) <= c.y &&
         c.y <= std::max(a.y, b.y);
}
bool crosses(P a, P b, P c, P d) {
  const double d1 = orient(c, d, a), d2 = orient(c, d, b), d3 = orient(a, b, c), d4 = orient(a, b, d);
  if (((d1 > 0 && d2 < 0) || (d1 < 0 && d2 > 0)) && ((d3 > 0 && d4 < 0) || (d3 < 0 && d4 > 0))) return true;
  return (d1 == 0 && onsegment(c, d, a)) || (d2 == 0 && onsegment(c, d, b)) || (d3 == 0 && onsegment(a, b, c)) ||
         (d4 == 0 && onsegment(a, b, d));
}
bool inside(const Extent& e, P p) { return p.x >= e.x0 && p.x <= e.x1 && p.y >= e.y0 && p.y <= e.y1; }
// Whether the segment ab touches the rectangle: an end inside, or a crossing of one of its sides.
bool touches(const Extent& e, P a, P b) {
  if (inside(e, a) || inside(e, b)) return true;
  const P c[4] = {{e.x0, e.y0}, {e.x1, e.y0}, {e.x1, e.y1}, {e.x0, e.y1}};
  for (int k = 0; k < 4; ++k)
    if (crosses(a, b, c[k], c[(k + 1) % 4])) return true;
  return false;
}
bool overlap(const Extent& a, const Extent& b) { return a.x0 < b.x1 && b.x0 < a.x1 && a.y0 < b.y1 && b.y0 < a.y1; }
Extent grown(const Extent& e, double d) { return {e.x0 - d, e.y0 - d, e.x1 + d, e.y1 + d}; }
std::string show(const Extent& e) {
  std::ostringstream s;
  s << "[" << e.x0 << "," << e.y0 << " .. " << e.x1 << "," << e.y1 << "]";
  return s.str();
}

// The lines, marks and leaders as the document draws them, in user units
// (the page shows the picture at its own size, so they are also the
// browser's).
struct Drawn {
  struct Line {
    std::string series;
    double width;
    std::vector<P> points;
  };
  std::vector<Line> lines;
  std::vector<Extent> marks;
  std::vector<std::pair<P, P>> leaders;
  double width = 0, height = 0;
};

Drawn drawn(const std::string& svg) {
  const XmlNode root = parsexml(svg);
  Drawn d;
  d.width = attrnum(root, "width");
  d.height = attrnum(root, "height");
  for (const XmlNode* p : root.byclass("polyline", "series-line")) {
    Drawn::Line l{p->attr("data-series"), attrnum(*p, "stroke-width"), {}};
    std::istringstream in(p->attr("points"));
    std::string xy;
    while (in >> xy) {
      const auto comma = xy.find(',');
      l.points.push_back({std::stod(xy.substr(0, comma)), std::stod(xy.substr(comma + 1))});
    }
    d.lines.push_back(l);
  }
  for (const XmlNode* c : root.byclass("circle", "peak-marker")) {
    const double x = attrnum(*c, "cx"), y = attrnum(*c, "cy"), r = attrnum(*c, "r") + 0.4;  // with its stroke
    d.marks.push_back({x - r, y - r, x + r, y + r});
  }
  for (const XmlNode* l : root.byclass("line", "peak-leader"))
    d.leaders.push_back({{attrnum(*l, "x1"), attrnum(*l, "y1")}, {attrnum(*l, "x2"), attrnum(*l, "y2")}});
  return d;
}

std::vector<const Layout::Text*> texts(const Layout& lay, const std::string& cls, const std::string& group = "") {
  std::vector<const Layout::Text*> out;
  for (const auto& t : lay.texts)
    if (t.cls == cls && (group.empty() || t.group == group)) out.push_back(&t);
  return out;
}

// Every check of a picture whose data nothing may cover.
void expectclear(const Layout& lay, const std::string& svg) {
  const Drawn d = drawn(svg);
  EXPECT_NEAR(lay.svg.x0, 0, 1e-6);
  EXPECT_NEAR(lay.svg.y0, 0, 1e-6);
  EXPECT_NEAR(lay.svg.x1, d.width, 1e-6);
  EXPECT_NEAR(lay.svg.y1, d.height, 1e-6);
  const Extent canvas = lay.svg;

  // Every text on the canvas, and no two texts on each other.
  for (std::size_t i = 0; i < lay.texts.size(); ++i) {
    const auto& a = lay.texts[i];
    EXPECT_TRUE(a.box.x0 >= canvas.x0 && a.box.x1 <= canvas.x1 && a.box.y0 >= canvas.y0 && a.box.y1 <= canvas.y1)
        << a.content << " " << show(a.box);
    for (std::size_t j = i + 1; j < lay.texts.size(); ++j)
      EXPECT_FALSE(overlap(a.box, lay.texts[j].box))
          << "'" << a.content << "' " << show(a.box) << " on '" << lay.texts[j].content << "' " << show(lay.texts[j].box);
  }
  // Tick labels of one axis with room between them.
  for (const char* axis : {"xaxis", "paxis"}) {
    auto ticks = texts(lay, "tick-label", axis);
    ASSERT_GE(ticks.size(), 3u) << axis;
    std::sort(ticks.begin(), ticks.end(), [](auto* u, auto* v) { return u->box.x0 < v->box.x0; });
    for (std::size_t k = 1; k < ticks.size(); ++k)
      EXPECT_GE(ticks[k]->box.x0 - ticks[k - 1]->box.x1, 6.0)
          << axis << ": '" << ticks[k - 1]->content << "' and '" << ticks[k]->content << "'";
  }
  // The legend and the list of peaks beside the frame, not in it.
  EXPECT_FALSE(overlap(lay.legend, lay.frame)) << show(lay.legend) << " " << show(lay.frame);
  EXPECT_FALSE(overlap(lay.list, lay.frame)) << show(lay.list) << " " << show(lay.frame);
  EXPECT_FALSE(overlap(lay.legend, lay.list));
  // Every curve inside the frame.
  for (const auto& l : d.lines)
    for (const P& p : l.points) ASSERT_TRUE(inside(lay.frame, p)) << l.series << " " << p.x << "," << p.y;

  // Peak labels and the bandwidth bar's label inside the frame, clear of
  // every curve (with its stroke), every mark and every leader but their own.
  auto labels = texts(lay, "peak-label");
  for (const auto* t : texts(lay, "bandwidth-label")) labels.push_back(t);
  for (const auto* t : labels) {
    SCOPED_TRACE(t->content);
    EXPECT_TRUE(t->box.x0 >= lay.frame.x0 && t->box.x1 <= lay.frame.x1 && t->box.y0 >= lay.frame.y0 &&
                t->box.y1 <= lay.frame.y1)
        << show(t->box);
    for (const auto& l : d.lines) {
      const Extent e = grown(t->box, l.width / 2);
      for (std::size_t k = 0; k + 1 < l.points.size(); ++k)
        ASSERT_FALSE(touches(e, l.points[k], l.points[k + 1]))
            << l.series << " between " << l.points[k].x << "," << l.points[k].y << " and " << l.points[k + 1].x
            << "," << l.points[k + 1].y << ", label " << show(t->box);
    }
    for (const Extent& m : d.marks) EXPECT_FALSE(overlap(t->box, m)) << show(m);
    std::size_t own = 0;
    for (const auto& [a, b] : d.leaders) own += touches(grown(t->box, 0.5), a, b);
    EXPECT_LE(own, 1u);
  }
  // The bandwidth bar in the frame, clear of every curve and every text.
  const XmlNode root = parsexml(svg);
  for (const XmlNode* bar : root.byclass("line", "bandwidth-bar")) {
    const P a{attrnum(*bar, "x1"), attrnum(*bar, "y1")}, b{attrnum(*bar, "x2"), attrnum(*bar, "y2")};
    EXPECT_TRUE(inside(lay.frame, a) && inside(lay.frame, b));
    for (const auto& l : d.lines)
      for (std::size_t k = 0; k + 1 < l.points.size(); ++k)
        EXPECT_FALSE(crosses(a, b, l.points[k], l.points[k + 1])) << "bandwidth bar on " << l.series;
    for (const auto& t : lay.texts) EXPECT_FALSE(touches(t.box, a, b)) << "bandwidth bar on '" << t.content << "'";
  }
}

struct Outcome {
  std::string svg;
  Layout layout;
};

// Runs the executable in the current directory and measures its picture.
Outcome render(const std::string& chromium, const std::string& args, const std::string& picture) {
  EXPECT_EQ(run(plotcommand(args)), 0) << args;
  Outcome o;
  o.svg = vespra::test::readfile(picture);
  o.layout = measure(chromium, o.svg, fs::current_path());
  return o;
}

// The periods named by the peak labels, read back from their texts.
std::vector<double> labelledperiods(const Layout& lay) {
  std::vector<double> p;
  for (const auto* t : texts(lay, "peak-label")) {
    EXPECT_EQ(t->content.rfind("period ", 0), 0u) << t->content;
    p.push_back(std::stod(t->content.substr(7)));
  }
  return p;
}

// The peak list's entries, for a failure message.
std::string listed(const Layout& lay) {
  std::string s;
  for (const auto* t : texts(lay, "peak-item")) s += " '" + t->content + "'";
  return s;
}

// An analysis by the real program in the current directory, with a fixed
// seed: the surrogates, and so the corrected spectrum and its peaks, are the
// same in every test run.
void vesprarun(const std::string& cfg) {
  std::ostringstream console;
  vespra::ProgramIo io = vespra::ProgramIo::system();
  io.console = &console, io.err = &console;
  io.seedsource = [] { return 20261222; };
  ASSERT_EQ(vespra::program({cfg}, io), 0) << console.str();
}

void analyse(const std::string& data, const std::string& name, int nsim) {
  vespra::test::writefile(name + ".dat", data);
  vespra::test::writefile(name + ".cfg", "&cfg\n  fnin = '" + name + ".dat', fnout = '" + name +
                                             ".out',\n  nsim = " + std::to_string(nsim) +
                                             ", ofac = 4.0, hifac = 1.0, n50 = 3, iwin = 2,\n"
                                             "  mctest = .true., rhopre = -99.0\n/\n");
  vesprarun(name + ".cfg");
}

}  // namespace

// The plot frame of a picture and its size, from the document.
struct Geometry {
  int w, h, fx0, fy0, fx1, fy1;
};
Geometry geometry(const std::string& svg) {
  const XmlNode root = parsexml(svg);
  const XmlNode* frame = root.byclass("rect", "frame").at(0);
  Geometry g{};
  g.w = static_cast<int>(attrnum(root, "width")), g.h = static_cast<int>(attrnum(root, "height"));
  g.fx0 = static_cast<int>(attrnum(*frame, "x")), g.fy0 = static_cast<int>(attrnum(*frame, "y"));
  g.fx1 = g.fx0 + static_cast<int>(attrnum(*frame, "width"));
  g.fy1 = g.fy0 + static_cast<int>(attrnum(*frame, "height"));
  return g;
}

// A rendering that shows the plot: lines in their colours in the frame,
// text around it, the legend's samples on the right.
void expectplot(const Image& img, const Geometry& g) {
  ASSERT_EQ(img.width, g.w);
  ASSERT_EQ(img.height, g.h);
  // Not blank: a fair share of the canvas is drawn, but not all of it.
  long drawnpx = 0;
  for (int y = 0; y < img.height; ++y)
    for (int x = 0; x < img.width; ++x) {
      const auto* p = img.at(x, y);
      drawnpx += p[0] < 235 || p[1] < 235 || p[2] < 235;
    }
  const double share = static_cast<double>(drawnpx) / (static_cast<double>(g.w) * g.h);
  EXPECT_GT(share, 0.02);
  EXPECT_LT(share, 0.6);

  const Count blue = colour(img, 0x1f, 0x3a, 0x93, 40, g.fx0, g.fy0, g.fx1, g.fy1);    // Gxx_corr
  const Count red = colour(img, 0xe0, 0x40, 0x3a, 40, g.fx0, g.fy0, g.fx1, g.fy1);     // Gred_th
  const Count marker = colour(img, 0xff, 0xb3, 0x00, 30, g.fx0, g.fy0, g.fx1, g.fy1);  // peak markers
  const Count dark = colour(img, 0x22, 0x22, 0x22, 50, 0, 0, g.w - 1, g.h - 1);        // text, ticks, frame
  EXPECT_GT(blue.inside, 300);
  EXPECT_GT(red.inside, 150);
  EXPECT_GT(marker.inside, 30);
  EXPECT_GT(dark.all, 1500);
  EXPECT_EQ(colour(img, 0x1f, 0x3a, 0x93, 40, g.fx1 + 1, 0, g.w - 1, g.h - 1).inside, blue.all - blue.inside);
  EXPECT_GT(blue.all - blue.inside, 20);
  // Text above the frame (title, period axis), below it (frequency axis)
  // and right of it (legend, peak list).
  EXPECT_GT(colour(img, 0x22, 0x22, 0x22, 60, 0, 0, g.w - 1, g.fy0 - 5).inside, 200);
  EXPECT_GT(colour(img, 0x22, 0x22, 0x22, 60, 0, g.fy1 + 5, g.fx1, g.h - 1).inside, 200);
  EXPECT_GT(colour(img, 0x22, 0x22, 0x22, 60, g.fx1 + 5, g.fy0, g.w - 1, g.h - 1).inside, 500);
}

Image screenshot(const std::string& chromium, const std::string& svgfile, const Geometry& g) {
  const fs::path png = fs::absolute(svgfile + ".chromium.png");
  runchromium(chromium, {"--screenshot=" + png.string(), "--window-size=" + std::to_string(g.w) + "," + std::to_string(g.h)},
              "file://" + fs::absolute(svgfile).string(), fs::current_path());
  return decodepng(vespra::test::readfile(png));
}

bool haversvg() { return run("command -v rsvg-convert >/dev/null 2>&1") == 0; }

TEST(PlotBrowser, ChromiumDrawsThePlot) {
  BROWSER_OR_SKIP(chromium);
  vespra::test::ScratchDir dir;
  vespra::test::writefile("core.out", resulttext(redspectrum(300, 0.5f, {40, 120}, true, 11)));
  ASSERT_EQ(run(plotcommand("core.out")), 0);
  const std::string svg = vespra::test::readfile("core.svg");
  const Geometry g = geometry(svg);
  expectplot(screenshot(chromium, "core.svg", g), g);
}

// The PNG of --png is the picture the browser shows.
TEST(PlotBrowser, PngMatchesTheBrowsersRendering) {
  BROWSER_OR_SKIP(chromium);
  // --png is optional: the picture itself needs no converter.
  if (!haversvg()) GTEST_SKIP() << "rsvg-convert is not installed (Debian package librsvg2-bin; scripts/setup.sh installs it)";
  vespra::test::ScratchDir dir;
  vespra::test::writefile("core.out", resulttext(redspectrum(300, 0.5f, {40, 120}, true, 11)));
  ASSERT_EQ(run(plotcommand("--log-frequency --unit kyr core.out -o core.svg --png core.png")), 0);
  const Geometry g = geometry(vespra::test::readfile("core.svg"));
  const Image png = decodepng(vespra::test::readfile("core.png"));
  expectplot(png, g);
  const Image shot = screenshot(chromium, "core.svg", g);
  // The renderers antialias and hint glyphs their own ways and fonts
  // differ: what must agree is where things are. Each curve and the text
  // cover the same region of the picture in both, to a few pixels.
  const struct {
    const char* what;
    int r, g, b, tol;
  } inks[] = {{"Gxx_corr", 0x1f, 0x3a, 0x93, 40}, {"Gred_th", 0xe0, 0x40, 0x3a, 40}, {"text", 0x22, 0x22, 0x22, 50}};
  for (const auto& ink : inks) {
    SCOPED_TRACE(ink.what);
    const Box a = inkbox(png, ink.r, ink.g, ink.b, ink.tol), b = inkbox(shot, ink.r, ink.g, ink.b, ink.tol);
    ASSERT_TRUE(a.found && b.found);
    for (const auto& [p, q] : {std::pair{a.x0, b.x0}, {a.y0, b.y0}, {a.x1, b.x1}, {a.y1, b.y1}}) EXPECT_LE(std::abs(p - q), 4);
  }

  // Only the PNG when only the PNG is asked for; on standard output with '-'.
  fs::remove("core.svg");
  fs::remove("core.png");
  ASSERT_EQ(run(plotcommand("core.out --png only.png")), 0);
  EXPECT_FALSE(fs::exists("core.svg"));
  EXPECT_EQ(decodepng(vespra::test::readfile("only.png")).width, g.w);
  ASSERT_EQ(run(plotcommand("core.out --png - >piped.png")), 0);
  EXPECT_EQ(vespra::test::readfile("piped.png"), vespra::test::readfile("only.png"));
}

TEST(PlotBrowser, ExampleOnBothFrequencyAxesCoversNoData) {
  BROWSER_OR_SKIP(chromium);
  vespra::test::ScratchDir dir;
  const fs::path examples = fs::path(VESPRA_SOURCE_DIR) / "examples";
  fs::copy_file(examples / "example.dat", "example.dat");
  fs::copy_file(examples / "example.cfg", "example.cfg");
  vesprarun("example.cfg");
  for (const char* args : {"example.out -o linear.svg", "--log-frequency --unit kyr example.out -o log.svg"}) {
    SCOPED_TRACE(args);
    const std::string picture = std::string(args).substr(std::string(args).rfind(' ') + 1);
    const Outcome o = render(chromium, args, picture);
    expectclear(o.layout, o.svg);
    // The two cycles of the record, 100 and 41 kyr, are labelled near their periods.
    const auto periods = labelledperiods(o.layout);
    for (double cycle : {100.0, 41.0})
      EXPECT_TRUE(std::any_of(periods.begin(), periods.end(), [&](double p) { return std::fabs(p / cycle - 1) < 0.1; }))
          << cycle;
  }
}

TEST(PlotBrowser, IceCoreCyclesStandApartOnALogFrequencyAxis) {
  BROWSER_OR_SKIP(chromium);
  vespra::test::ScratchDir dir;
  // 800 kyr at uneven spacing of 0.5 to 1.5 kyr: red noise (tau 3 kyr) and
  // the orbital cycles of 100, 41 and 23 kyr.
  analyse(orbitalrecord(800.0, 3.0, {{100.0, 2.5}, {41.0, 1.5}, {23.0, 0.9}}, 29), "core", 300);
  const Outcome log = render(chromium, "--log-frequency --unit kyr core.out -o log.svg", "log.svg");
  expectclear(log.layout, log.svg);
  const auto periods = labelledperiods(log.layout);
  for (double cycle : {100.0, 41.0, 23.0})
    EXPECT_TRUE(std::any_of(periods.begin(), periods.end(), [&](double p) { return std::fabs(p / cycle - 1) < 0.08; }))
        << cycle << " kyr not among the labelled peaks; listed:" << listed(log.layout);

  // On the log axis the cycles spread over the frame; on the linear one
  // they crowd its left edge. A label names the plotted row of its peak,
  // whose point on the Gxx_corr curve gives the peak's position.
  const auto spread = [&](const Outcome& o) {
    const Drawn d = drawn(o.svg);
    const auto curve = std::find_if(d.lines.begin(), d.lines.end(), [](const auto& l) { return l.series == "Gxx_corr"; });
    EXPECT_NE(curve, d.lines.end());
    std::vector<double> x;
    const XmlNode root = parsexml(o.svg);
    for (const XmlNode* t : root.byclass("text", "peak-label")) {
      const double p = std::stod(t->alltext().substr(7));
      if (curve != d.lines.end() && (std::fabs(p / 100 - 1) < 0.08 || std::fabs(p / 23 - 1) < 0.08))
        x.push_back(curve->points.at(std::stoul(t->attr("data-row"))).x);
    }
    EXPECT_EQ(x.size(), 2u) << "labels of the 100 and 23 kyr peaks; listed:" << listed(o.layout);
    const auto [lo, hi] = std::minmax_element(x.begin(), x.end());
    return x.empty() ? 0.0 : (*hi - *lo) / (o.layout.frame.x1 - o.layout.frame.x0);
  };
  EXPECT_GT(spread(log), 0.2);
  const Outcome linear = render(chromium, "core.out -o linear.svg", "linear.svg");
  expectclear(linear.layout, linear.svg);
  EXPECT_LT(spread(linear), 0.1);
  // Period labels of the log axis name the decades the cycles lie in.
  std::vector<std::string> ticks;
  for (const auto* t : texts(log.layout, "tick-label", "paxis")) ticks.push_back(t->content);
  for (const char* p : {"10", "100"}) EXPECT_NE(std::find(ticks.begin(), ticks.end(), p), ticks.end()) << p;
}

TEST(PlotBrowser, StrongestPeakAtTheHighestFrequencyIsLabelledInsideTheFrame) {
  BROWSER_OR_SKIP(chromium);
  vespra::test::ScratchDir dir;
  const int nout = 240;
  vespra::test::writefile("edge.out", resulttext(redspectrum(nout, 0.5f, {nout - 1}, true, 3)));
  for (const char* args : {"edge.out -o linear.svg", "--log-frequency edge.out -o log.svg"}) {
    SCOPED_TRACE(args);
    const std::string picture = std::string(args).substr(std::string(args).rfind(' ') + 1);
    const Outcome o = render(chromium, args, picture);
    expectclear(o.layout, o.svg);
    // Row nout - 1 of the file is the last plotted row, nout - 2.
    const XmlNode root = parsexml(o.svg);
    const auto labels = root.byclass("text", "peak-label");
    EXPECT_TRUE(std::any_of(labels.begin(), labels.end(),
                            [&](const XmlNode* t) { return t->attr("data-row") == std::to_string(nout - 2); }));
    const auto items = texts(o.layout, "peak-item");
    ASSERT_FALSE(items.empty());
    EXPECT_EQ(items[0]->content.rfind("period 2 (f = 0.5)", 0), 0u) << items[0]->content;
  }
}

// A figure with every option: the title, the settings line, the power axis'
// title, the bandwidth bar and the labels stay on the canvas and off one
// another and the data, with the legend beside and below the plot.
TEST(PlotBrowser, FigureOptionsCoverNoDataAndStayOnTheCanvas) {
  BROWSER_OR_SKIP(chromium);
  vespra::test::ScratchDir dir;
  const fs::path examples = fs::path(VESPRA_SOURCE_DIR) / "examples";
  fs::copy_file(examples / "example.dat", "example.dat");
  fs::copy_file(examples / "example.cfg", "example.cfg");
  vesprarun("example.cfg");
  const std::string figure =
      "--title 'Core 12: spectrum of the \xce\xb4\x31\x38O record' --settings --ylabel 'PSD (\xe2\x80\xb0\xc2\xb2 kyr)' "
      "--bandwidth --unit kyr example.out";
  for (const std::string extra : {"--label-periods 100,41,23 --log-frequency", "--label critical",
                                  "--legend below --label 1.2 --log-frequency", "--legend below --label-periods 100,41"}) {
    SCOPED_TRACE(extra);
    const Outcome o = render(chromium, figure + " " + extra + " -o fig.svg", "fig.svg");
    expectclear(o.layout, o.svg);
    EXPECT_EQ(texts(o.layout, "title").size(), 1u);
    EXPECT_EQ(texts(o.layout, "settings").size(), 1u);
    EXPECT_EQ(texts(o.layout, "bandwidth-label").size(), 1u);
    const auto ylabel = texts(o.layout, "axis-title", "yaxis");
    ASSERT_EQ(ylabel.size(), 1u);
    EXPECT_EQ(ylabel[0]->content, "PSD (\u2030\u00b2 kyr)");
    // The legend below the frequency axis' title, on the canvas.
    if (extra.find("below") != std::string::npos) {
      const auto ftitle = texts(o.layout, "axis-title", "xaxis");
      ASSERT_EQ(ftitle.size(), 1u);
      EXPECT_GT(o.layout.legend.y0, ftitle[0]->box.y1);
      EXPECT_LE(o.layout.legend.y1, o.layout.svg.y1);
    }
    // Every period asked for is labelled, with the period of its row.
    const std::string periods = "--label-periods ";
    if (const auto at = extra.find(periods); at != std::string::npos) {
      const auto labelled = labelledperiods(o.layout);
      std::istringstream list(extra.substr(at + periods.size()));
      for (std::string p; std::getline(list, p, ',');) {
        const double want = std::stod(p);
        EXPECT_TRUE(std::any_of(labelled.begin(), labelled.end(), [&](double q) { return std::fabs(q / want - 1) < 0.1; }))
            << want;
      }
    }
  }
}

// The PNG of the size asked for, in pixels or as a length at a resolution,
// which the file records for print; the SVG laid out at the aspect ratio of
// a width and a height given together.
TEST(PlotBrowser, PngTakesTheSizeAndResolutionAskedFor) {
  if (!haversvg()) GTEST_SKIP() << "rsvg-convert is not installed (Debian package librsvg2-bin; scripts/setup.sh installs it)";
  vespra::test::ScratchDir dir;
  vespra::test::writefile("core.out", resulttext(redspectrum(300, 0.5f, {40, 120}, true, 11)));
  const struct {
    const char* args;
    int width, height;  // -1: the picture's aspect ratio, to a pixel
    std::uint32_t ppm;  // pixels per metre; 0: no pHYs chunk
    const char* viewbox;
  } cases[] = {
      {"", 1000, 520, 0, "0 0 1000 520"},
      {"--width 800", 800, -1, 0, "0 0 1000 520"},
      {"--height 260", 500, 260, 0, "0 0 1000 520"},
      {"--width 1200 --height 900", 1200, 900, 0, "0 0 1000 750"},
      // 85 mm at 300 dpi: 1003.9 pixels; 300 / 0.0254 pixels per metre.
      {"--width 85mm --dpi 300", 1004, -1, 11811, "0 0 1000 520"},
      {"--width 3in --height 5cm --dpi 100", 300, 197, 3937, "0 0 1000 656.67"},
      // Alone, the resolution keeps the natural size: 1000 units at 96 per inch.
      {"--dpi 192", 2000, 1040, 7559, "0 0 1000 520"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.args);
    ASSERT_EQ(run(plotcommand(std::string("core.out -o core.svg --png core.png ") + c.args)), 0);
    const Image png = decodepng(vespra::test::readfile("core.png"));
    EXPECT_EQ(png.width, c.width);
    if (c.height >= 0) {
      EXPECT_EQ(png.height, c.height);
    } else {
      EXPECT_NEAR(png.height, c.width * 0.52, 1.0);
    }
    EXPECT_EQ(png.physchunks, c.ppm ? 1 : 0);
    EXPECT_EQ(png.ppmx, c.ppm);
    EXPECT_EQ(png.ppmy, c.ppm);
    EXPECT_EQ(parsexml(vespra::test::readfile("core.svg")).attr("viewBox"), c.viewbox);
  }
}
