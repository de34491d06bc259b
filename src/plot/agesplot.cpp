// SPDX-License-Identifier: MIT
#include "plot/agesplot.h"

#include <algorithm>
#include <cmath>
#include <fstream>

#include "output/report.h"
#include "plot/layout.h"
#include "plot/svgwriter.h"

namespace vespra::plot {

namespace {

// Recognises the text result of an age ensemble, loads it, and turns it into an SVG picture or a
// CSV table of its peaks. The file test and the loader each open the path for themselves; the two
// output functions work only on the loaded report and return their text. The picture has a
// spectrum panel with a logarithmic power axis above a panel of shares from 0 to 1, both over one
// frequency axis. The loader is where powers are checked to be above 0, so a report built another
// way must already meet that before it is drawn.
constexpr const char* font = "DejaVu Sans, Liberation Sans, Arial, Helvetica, sans-serif";
constexpr double W = 1000, H = 640;
constexpr double L = 80, R = 760;            // the frames' left and right
constexpr double top1 = 70, bottom1 = 390;   // the spectrum panel
constexpr double top2 = 430, bottom2 = 580;  // the pass-share panel

// How one significance level is drawn, looked up by its column name. An empty label makes the
// legend show the level's own name, and an empty dash means a solid line.
struct LevelStyle {
  const char* name;
  const char* label;
  const char* colour;
  const char* dash;
};
constexpr LevelStyle kStyles[] = {
    {"chi2_90", "90 % chi2", "#7f7f7f", "6,3"},   {"chi2_95", "95 % chi2", "#d62728", "6,3"},
    {"chi2_99", "99 % chi2", "#9467bd", "6,3"},   {"mc_95", "95 % MC", "#ff7f0e", "2,2"},
    {"mc_99", "99 % MC", "#8c564b", "2,2"},       {"critical", "critical", "#2ca02c", "8,3,2,3"},
    {"familywise_95", "95 % family-wise", "#e377c2", "1,3"},
};

const LevelStyle& style(const std::string& name) {
  for (const LevelStyle& s : kStyles)
    if (name == s.name) return s;
  // An unknown level still gets a line and a legend entry, but all unknown levels share this
  // colour and dash.
  static constexpr LevelStyle other{"", "", "#17becf", "4,4"};
  return other;
}

// Maps the values lo..hi linearly, or by their logarithm, onto the page positions p0..p1. A
// logarithmic axis needs lo and hi above 0. SVG's y grows downwards, so the vertical axes are
// built with the panel's bottom as p0.
struct Axis {
  double lo, hi, p0, p1;
  bool log;
  // Nothing is clamped: a value outside lo..hi lands outside the panel. On a logarithmic axis from
  // 0.1 to 100 between 390 and 70, the value 1 gives u = 1/3 and so about 283.3.
  double at(double v) const {
    const double u = log ? (std::log10(v) - std::log10(lo)) / (std::log10(hi) - std::log10(lo)) : (v - lo) / (hi - lo);
    return p0 + u * (p1 - p0);
  }
};

// The smallest of 1, 2, 5 or 10 times a power of ten that is not below span / ticks, so that about
// `ticks` steps or fewer cover the span. For span 0.05 and 8 ticks, raw is 0.00625 and mag 0.001;
// 5 * mag is too small, so the step is 0.01. The span must be above 0.
double nicestep(double span, int ticks) {
  const double raw = span / ticks;
  const double mag = std::pow(10.0, std::floor(std::log10(raw)));
  for (const double m : {1.0, 2.0, 5.0, 10.0})
    if (m * mag >= raw) return m * mag;
  // Reached when rounding leaves even 10 * mag a hair below raw.
  return 10.0 * mag;
}

void text(SvgWriter& w, double x, double y, const std::string& s, double size, const char* anchor,
          const char* cls = "label") {
  w.textelement("text", {{"class", cls}, {"x", num(x)}, {"y", num(y)}, {"font-size", num(size)},
                         {"text-anchor", anchor}},
                s);
}

// "x,y x,y ...", appended piece by piece: a chain of concatenations draws a
// false -Wrestrict from GCC 12.
std::string pointtext(const std::vector<Point>& p) {
  std::string pts;
  for (const Point& q : p) {
    if (!pts.empty()) pts += ' ';
    pts += num(q.x);
    pts += ',';
    pts += num(q.y);
  }
  return pts;
}

void polyline(SvgWriter& w, const std::vector<Point>& p, const char* cls, const std::string& key, const char* colour,
              double width, const char* dash) {
  const std::string pts = pointtext(p);
  SvgWriter::Attrs at = {{"class", cls}, {"data-series", key}, {"fill", "none"}, {"stroke", colour},
                         {"stroke-width", num(width)}};
  if (*dash) at.push_back({"stroke-dasharray", dash});
  at.push_back({"points", pts});
  w.leaf("polyline", at);
}

void ytick(SvgWriter& w, double y, const std::string& label) {
  w.leaf("line", {{"class", "tick"}, {"x1", num(L - 5)}, {"y1", num(y)}, {"x2", num(L)}, {"y2", num(y)}, {"stroke", "#333"}});
  text(w, L - 8, y + 4, label, 11, "end", "tick-label");
}

// A panel's frame and the title of its vertical axis.
void frame(SvgWriter& w, double top, double bottom, const std::string& title) {
  w.leaf("rect", {{"class", "frame"}, {"x", num(L)}, {"y", num(top)}, {"width", num(R - L)},
                  {"height", num(bottom - top)}, {"fill", "none"}, {"stroke", "#333"}});
  const std::string mid = num((top + bottom) / 2);
  // The rotation is about the text's own anchor point, so the title turns upright in place,
  // centred on the panel's height.
  w.textelement("text", {{"class", "axis-title"}, {"x", "20"}, {"y", mid}, {"font-size", "12"},
                         {"text-anchor", "middle"}, {"transform", "rotate(-90 20 " + mid + ")"}},
                title);
}

std::string freqlabel(const PlotOptions& o) {
  return o.unit.empty() ? "frequency" : "frequency (1/" + o.unit + ")";
}

}  // namespace

bool isagesfile(const std::filesystem::path& path) {
  // Only a regular file is looked at twice: a pipe's first line would be
  // gone for the reader that follows.
  std::error_code ec;
  if (!std::filesystem::is_regular_file(path, ec)) return false;
  std::ifstream in(path, std::ios::binary);
  std::string first;
  bool toolong = false;
  // The first line decides; one beyond any header's length is no such file.
  if (!in || !read_line_bounded(in, first, 4096, toolong) || toolong) return false;
  // Blanks before the header are skipped; a line that is empty or holds nothing but blanks is no
  // ages result.
  const auto b = first.find_first_not_of(' ');
  return b != std::string::npos && is_ages_result(first.substr(b));
}

AgesReport loadagesresult(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) throw PlotError("cannot open " + path.string());
  AgesReport r;
  try {
    r = read_ages_report(in, path.string());
  } catch (const ReportFormatError& e) {
    // A malformed report leaves as PlotError, the same type as the other refusals here.
    throw PlotError(e.what());
  }
  if (r.freq.size() < 2) throw PlotError(path.string() + ": fewer than two frequencies");
  // Row 0 is left out because the picture never draws it. The test is written as a negation so
  // that NaN, which fails every comparison, is refused too. The message counts rows from 1.
  const auto positive = [&](const std::vector<float>& v, const std::string& col) {
    for (std::size_t j = 1; j < v.size(); ++j)
      if (!(v[j] > 0.0f))
        throw PlotError(path.string() + ": column " + col + " is not above 0 at frequency row " +
                        std::to_string(j + 1) + ": a logarithmic power axis cannot draw it");
  };
  for (std::size_t q = 0; q < r.quantiles.size(); ++q) positive(r.quantiles[q], kAgesQuantileColumns[q]);
  for (std::size_t l = 0; l < r.levels.size(); ++l) positive(r.median[l], r.levels[l]);
  return r;
}

std::string agesplotsvg(const AgesReport& r, const PlotOptions& o) {
  const std::size_t n = r.freq.size();
  if (n < 2) throw PlotError("fewer than two frequencies");
  // The axes need frequencies from 0 upwards that increase row by row.
  if (!(r.freq[0] >= 0.0f)) throw PlotError("the first frequency is below 0");
  // Strictly increasing from a first value of 0 or more, the frequencies from row 1 on are all
  // above 0, which the logarithmic frequency axis relies on. NaN fails the negated tests here as
  // well.
  for (std::size_t j = 1; j < n; ++j)
    if (!(r.freq[j] > r.freq[j - 1]))
      throw PlotError("the frequencies do not increase at frequency row " + std::to_string(j + 1));
  // Frequency 0 has no period and no power on a logarithmic axis.
  const std::size_t first = 1;
  // The linear axis starts at 0 although drawing starts at row 1; the logarithmic one has to start
  // at the first drawn frequency.
  const double flo = o.logfrequency ? r.freq[first] : 0.0;
  const double fhi = r.freq[n - 1];
  const Axis fx1{flo, fhi, L, R, o.logfrequency};
  double plo = HUGE_VAL, phi = 0.0;
  // Widens plo..phi over the drawn rows. The outer quantiles and the median levels set the power
  // range.
  const auto span = [&](const std::vector<float>& v) {
    for (std::size_t j = first; j < n; ++j) {
      plo = std::min(plo, static_cast<double>(v[j]));
      phi = std::max(phi, static_cast<double>(v[j]));
    }
  };
  span(r.quantiles[0]);
  span(r.quantiles[4]);
  for (const auto& m : r.median) span(m);
  const double dlo = std::floor(std::log10(plo)), dhi = std::ceil(std::log10(phi));
  // The range is rounded outwards to whole decades: powers from 0.3 to 45 give 0.1 to 100. When
  // every power is the same exact power of ten, dlo equals dhi, and the extra decade keeps the
  // axis from having no height.
  const Axis py{std::pow(10.0, dlo), std::pow(10.0, std::max(dhi, dlo + 1)), bottom1, top1, true};
  const Axis sy{0.0, 1.0, bottom2, top2, false};

  SvgWriter w(W, H);
  const std::string title = o.title ? *o.title : "Spectrum of " + r.file + " over " + std::to_string(r.k) + " age models";
  // An empty title given in the options removes the visible heading, but the document still gets a
  // title element with text.
  w.textelement("title", {}, title.empty() ? "Age-ensemble spectrum" : title);
  w.leaf("rect", {{"class", "background"}, {"x", "0"}, {"y", "0"}, {"width", num(W)}, {"height", num(H)},
                  {"fill", "#ffffff"}});
  w.open("g", {{"font-family", font}});
  if (!title.empty()) text(w, W / 2, 24, title, 15, "middle", "title");
  text(w, W / 2, 44,
       "N = " + std::to_string(r.n) + ", nsim = " + std::to_string(r.settings.nsim) + ", n50 = " +
           std::to_string(r.settings.n50) + ", grid of age model " + std::to_string(r.gridmember) + " (median span)",
       11, "middle", "subtitle");

  // Frequency ticks under both panels.
  const auto xticks = [&](double ybottom, bool labels) {
    std::vector<double> ticks;
    if (o.logfrequency) {
      // Whole decades that enclose the range; those outside it are dropped in the loop below.
      for (double d = std::floor(std::log10(flo)); d <= std::ceil(std::log10(fhi)); d += 1.0) ticks.push_back(std::pow(10.0, d));
    } else {
      const double step = nicestep(fhi - flo, 8);
      // Adding the step repeatedly gathers rounding error, so the small margin keeps a tick that
      // should fall exactly on fhi.
      for (double t = 0.0; t <= fhi * (1 + 1e-9); t += step) ticks.push_back(t);
    }
    for (const double t : ticks) {
      if (t < flo * (1 - 1e-9) || t > fhi * (1 + 1e-9)) continue;
      const double x = fx1.at(t);
      w.leaf("line", {{"class", "tick"}, {"x1", num(x)}, {"y1", num(ybottom)}, {"x2", num(x)}, {"y2", num(ybottom + 5)},
                      {"stroke", "#333"}});
      if (labels) text(w, x, ybottom + 18, numlabel(t), 11, "middle", "tick-label");
    }
  };

  // The spectrum panel: the band, the median, the median levels.
  w.open("g", {{"class", "spectrum-panel"}});
  std::vector<Point> band;
  for (std::size_t j = first; j < n; ++j) band.push_back({fx1.at(r.freq[j]), py.at(r.quantiles[4][j])});
  // The upper edge ran left to right, so the lower edge is added right to left and the polygon
  // closes without crossing itself. The test comes before the decrement, so the unsigned index
  // runs from n - 1 down to first.
  for (std::size_t j = n; j-- > first;) band.push_back({fx1.at(r.freq[j]), py.at(r.quantiles[0][j])});
  const std::string pts = pointtext(band);
  w.leaf("polygon", {{"class", "quantile-band"}, {"data-series", "q025-q975"}, {"fill", "#1f77b4"},
                     {"fill-opacity", "0.25"}, {"stroke", "none"}, {"points", pts}});
  for (std::size_t l = 0; l < r.levels.size(); ++l) {
    std::vector<Point> p;
    for (std::size_t j = first; j < n; ++j) p.push_back({fx1.at(r.freq[j]), py.at(r.median[l][j])});
    const LevelStyle& s = style(r.levels[l]);
    polyline(w, p, "level-line", r.levels[l], s.colour, 1.2, s.dash);
  }
  std::vector<Point> med;
  for (std::size_t j = first; j < n; ++j) med.push_back({fx1.at(r.freq[j]), py.at(r.quantiles[2][j])});
  polyline(w, med, "series-line", "q50", "#1f77b4", 1.6, "");
  // The bounds are whole decades, and the margin keeps the top one despite rounding: 0.1 to 100
  // gives four ticks.
  for (double d = std::log10(py.lo); d <= std::log10(py.hi) + 1e-9; d += 1.0) {
    const double y = py.at(std::pow(10.0, d));
    ytick(w, y, numlabel(std::pow(10.0, d)));
  }
  frame(w, top1, bottom1, o.ylabel.empty() ? "power" : o.ylabel);
  // The upper panel has tick marks without labels, since the lower panel's labels serve both.
  xticks(bottom1, false);
  w.close();

  // The pass-share panel.
  w.open("g", {{"class", "share-panel"}});
  for (std::size_t l = 0; l < r.levels.size(); ++l) {
    std::vector<Point> p;
    for (std::size_t j = first; j < n; ++j) p.push_back({fx1.at(r.freq[j]), sy.at(r.share[l][j])});
    const LevelStyle& s = style(r.levels[l]);
    // Share lines are solid, unlike the level lines of the same colour above; the second part of
    // the legend matches this.
    polyline(w, p, "share-line", "pass_" + r.levels[l], s.colour, 1.2, "");
  }
  for (const double v : {0.0, 0.5, 1.0}) {
    const double y = sy.at(v);
    ytick(w, y, numlabel(v));
  }
  frame(w, top2, bottom2, "share passing");
  xticks(bottom2, true);
  w.close();
  text(w, (L + R) / 2, bottom2 + 40, freqlabel(o), 12, "middle", "axis-title");

  // The legend beside the panels.
  w.open("g", {{"class", "legend"}});
  double y = top1 + 10;
  // Draws one legend line and its label at the current y, then moves y down by 18, so the order of
  // calls is the order on the page. The sample sits 4 above the text's baseline to meet the middle
  // of the letters.
  const auto entry = [&](const std::string& label, const char* colour, const char* dash, double width) {
    SvgWriter::Attrs at = {{"x1", num(R + 20)}, {"y1", num(y - 4)}, {"x2", num(R + 50)}, {"y2", num(y - 4)},
                           {"stroke", colour}, {"stroke-width", num(width)}};
    if (*dash) at.push_back({"stroke-dasharray", dash});
    w.leaf("line", at);
    text(w, R + 58, y, label, 11, "start", "legend-label");
    y += 18;
  };
  entry("median Gxx_corr", "#1f77b4", "", 1.6);
  w.leaf("rect", {{"x", num(R + 20)}, {"y", num(y - 10)}, {"width", "30"}, {"height", "10"}, {"fill", "#1f77b4"},
                  {"fill-opacity", "0.25"}});
  text(w, R + 58, y, "2.5-97.5 % of members", 11, "start", "legend-label");
  y += 18;
  for (const std::string& l : r.levels) {
    const LevelStyle& s = style(l);
    entry(std::string("median ") + (*s.label ? s.label : l.c_str()), s.colour, s.dash, 1.2);
  }
  y = top2 + 10;
  text(w, R + 20, y, "share of members above", 11, "start", "legend-label");
  y += 18;
  for (const std::string& l : r.levels) {
    const LevelStyle& s = style(l);
    entry(*s.label ? s.label : l, s.colour, "", 1.2);
  }
  w.close();
  // Closes the outer group that sets the font, after the legend's own group.
  w.close();
  return w.finish();
}

// One header line, then a row for each peak; a report without peaks gives the header alone. The
// pass columns are named from r.levels but filled from each peak's passing, so the two must have
// the same length and order for the columns to line up.
std::string agespeakscsv(const AgesReport& r) {
  std::string out = "frequency,gxx_corr_q50,period_q50,period_q025,period_q975";
  for (const std::string& l : r.levels) out += ",pass_" + l;
  out += '\n';
  for (const AgesPeakRow& p : r.peaks) {
    out += numlabel(p.freq, 7) + "," + numlabel(p.gxxc, 7) + "," + numlabel(p.period, 7) + "," +
           numlabel(p.period_lo, 7) + "," + numlabel(p.period_hi, 7);
    for (const float v : p.passing) {
      out += ',';
      out += numlabel(v, 7);
    }
    out += '\n';
  }
  return out;
}

}  // namespace vespra::plot
