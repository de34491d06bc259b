// SPDX-License-Identifier: MIT
#include "plot/spectrumplot.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <optional>
#include <set>
#include <stdexcept>

#include "plot/layout.h"
#include "plot/svgwriter.h"

namespace vespra::plot {

namespace {

// The default canvas and the plot frame's edges, in user units; the frame's
// right edge leaves room for the legend column.
constexpr double W = canvaswidth, H = 520;
constexpr double L = 80, T = 80;
constexpr double below = 70;  // from the frame's bottom to the canvas' bottom: the frequency axis
constexpr double headline = 15;  // between the lines above the plot
constexpr double columngap = 28, margin = 12;
constexpr const char* font = "DejaVu Sans, Liberation Sans, Arial, Helvetica, sans-serif";
constexpr double legendsize = 11, listsize = 10.5, labelsize = 10, ticksize = 11;
constexpr double legendline = 14, legendpad = 8, samplew = 28, samplegap = 7;
constexpr std::size_t maxlabels = 5;  // peaks labelled in the frame; the list names more
// Peaks chosen by level, ratio or period: more labels than these would
// bury the spectrum, and a crowded frame is not searched for ever.
constexpr std::size_t maxchosen = maxchosenlabels, maxtries = 200;

// Chi-square levels dashed, Monte-Carlo levels dotted, the whole-spectrum
// level dash-dotted; within each kind the levels differ in lightness, so
// that a grey print still tells them apart.
constexpr const char* chidash = "6 3";
constexpr const char* mcdash = "1.2 2.4";
constexpr const char* critdash = "10 3 2 3";
constexpr const char* fwdash = "14 4";
constexpr const char* markerfill = "#ffb300";
constexpr const char* markerstroke = "#6d3f00";
constexpr const char* bandfill = "#ffd54f";

// One curve of the plot with its legend entry. The vector order in serieslist is the legend order,
// and plotsvg walks it backwards to draw.
struct Series {
  std::string key;                  // data-series: the column label, or "critical"
  int column;                       // the file's column, 0 for the derived level
  std::vector<std::string> legend;  // one or two lines
  const char* colour;
  double width;
  // An SVG dash pattern, or "" for a solid line. It must not be null, since the drawing code reads
  // its first character to tell the two apart.
  const char* dash;
  // One value per row of the result, in row order; points pairs them by index with the frequency
  // column.
  std::vector<double> values;
};

// std::to_chars ignores the locale, so the decimal separator is a point, which trimzeros searches
// for.
std::string fixed(double v, int decimals) {
  char buf[64];
  const auto res = std::to_chars(buf, buf + sizeof buf, v, std::chars_format::fixed, decimals);
  return std::string(buf, res.ptr);
}

// Strings without a point are left alone, so "100" keeps its zeros, while "1.50" becomes "1.5" and
// "2.00" becomes "2". The loop stops at the point at the latest, so the string cannot run empty.
std::string trimzeros(std::string s) {
  if (s.find('.') != std::string::npos) {
    while (s.back() == '0') s.pop_back();
    if (s.back() == '.') s.pop_back();
  }
  return s;
}

// What the whole-spectrum level is, by its definition: red noise alone
// passes it at a given frequency with the probability 100 % minus its
// level. How often a whole spectrum passes it somewhere is a measured
// figure (scripts/calibrate.py --table), not a property of the level.
std::vector<std::string> criticallegend(const ParsedResult& r) {
  const std::string first = percentlabel(r.critpercent) + " % critical level (\u03c7\u00b2): red";
  return {first, "noise passes it at a given", "frequency with probability " + numlabel(100.0 - r.critpercent, 2) + " %"};
}

// Legend order; the drawing order is the reverse, so the corrected spectrum
// lies on top of everything.
std::vector<Series> serieslist(const ParsedResult& r) {
  const auto col = [&](int c) { return r.column(c); };
  const auto label = [](int c) { return columnlabels()[static_cast<std::size_t>(c - 1)]; };
  std::vector<Series> s = {
      {label(colgxxc), colgxxc, {label(colgxxc) + " (bias-corrected)"}, "#1f3a93", 1.8, "", col(colgxxc)},
      {label(colgxx), colgxx, {label(colgxx) + " (uncorrected)"}, "#a0a8b2", 0.9, "", col(colgxx)},
      {label(colgredth), colgredth, {label(colgredth) + " (AR(1) red noise)"}, "#e0403a", 2.2, "", col(colgredth)},
      {label(colchi90), colchi90, {"90 % \u03c7\u00b2 level"}, "#f0a030", 1.2, chidash, col(colchi90)},
      {label(colchi95), colchi95, {"95 % \u03c7\u00b2 level"}, "#c86400", 1.3, chidash, col(colchi95)},
      {label(colchi99), colchi99, {"99 % \u03c7\u00b2 level"}, "#6e2c00", 1.4, chidash, col(colchi99)},
  };
  if (r.ncol == kAllColumns) {
    s.push_back({label(colmc95), colmc95, {"95 % Monte-Carlo level"}, "#2e9e3e", 1.7, mcdash, col(colmc95)});
    s.push_back({label(colmc99), colmc99, {"99 % Monte-Carlo level"}, "#0f5a1c", 1.7, mcdash, col(colmc99)});
  }
  s.push_back({"critical", 0, criticallegend(r), "#6a1b9a", 1.8, critdash, r.criticallevel()});
  // With a report: the level that red noise alone passes anywhere in the
  // judged spectrum in 5 % of the surrogates (its definition, nothing more).
  if (std::isfinite(r.familywise95)) {
    std::vector<double> fw = col(colgredth);
    for (double& v : fw) v *= r.familywise95;
    s.push_back({"familywise", 0, {"95 % family-wise level (MC): red", "noise passes it anywhere in 5 %", "of spectra"},
                 "#00838f", 2.0, fwdash, std::move(fw)});
  }
  return s;
}

std::string minus(std::string s) {
  // A typographic minus sign for negative labels.
  if (!s.empty() && s[0] == '-') s.replace(0, 1, "\u2212");
  return s;
}

struct Axes {
  double L = 0, T = 0, B = 0;  // the frame's left, top and bottom edges
  bool logf = false;
  double fmin = 0, fmax = 1;  // fmin: the first frequency above 0 (log axis)
  double right = 0;           // the frame's right edge
  int lo = 0, hi = 1;         // decades of the power axis
  // With the frame from 80 to 780, half of fmax lands at 430 on a linear axis; on a log axis from
  // 0.01 to 1 the same place belongs to 0.1.
  double x(double f) const {
    const double u = logf ? (std::log10(f) - std::log10(fmin)) / (std::log10(fmax) - std::log10(fmin)) : f / fmax;
    return L + u * (right - L);
  }
  // The power must be positive. With lo = -2 and hi = 2 a power of 1 is halfway, at 450 - 2/4 *
  // 370 = 265, and a power of 100 lies on the top edge.
  double y(double v) const { return B - (std::log10(v) - lo) / (hi - lo) * (B - T); }
};

Axes axesfor(const ParsedResult& r, const std::vector<Series>& series, bool logf, double top, double bottom,
             double right) {
  Axes a;
  a.L = L, a.T = top, a.B = bottom;
  a.logf = logf;
  a.right = right;
  a.fmin = r.column(colfreq).front();
  a.fmax = r.column(colfreq).back();
  double vmin = HUGE_VAL, vmax = -HUGE_VAL;
  for (const Series& s : series)
    for (double v : s.values) vmin = std::min(vmin, v), vmax = std::max(vmax, v);
  // A small tolerance keeps exact powers of ten on their own decade.
  a.lo = static_cast<int>(std::floor(std::log10(vmin) + 1e-9));
  a.hi = static_cast<int>(std::ceil(std::log10(vmax) - 1e-9));
  if (a.hi <= a.lo) a.hi = a.lo + 1;
  return a;
}

double nicestep(double raw) {
  const double p = std::pow(10.0, std::floor(std::log10(raw)));
  const double m = raw / p;
  return (m <= 1.0 ? 1.0 : m <= 2.0 ? 2.0 : m <= 5.0 ? 5.0 : 10.0) * p;
}

void text(SvgWriter& w, double x, double y, std::string_view s, double size, const char* anchor,
          const std::string& cls = "") {
  SvgWriter::Attrs at;
  if (!cls.empty()) at.push_back({"class", cls});
  at.insert(at.end(), {{"x", num(x)}, {"y", num(y)}, {"font-size", num(size)}, {"text-anchor", anchor}});
  w.textelement("text", at, s);
}

void tick(SvgWriter& w, const char* cls, double x1, double y1, double x2, double y2, double width = 1) {
  SvgWriter::Attrs at = {{"class", cls}, {"x1", num(x1)}, {"x2", num(x2)}, {"y1", num(y1)}, {"y2", num(y2)},
                         {"stroke", "#333"}};
  // A width of 1 is the SVG default and is left out.
  if (width != 1) at.push_back({"stroke-width", num(width)});
  w.leaf("line", at);
}

void gridline(SvgWriter& w, double x1, double y1, double x2, double y2) {
  w.leaf("line", {{"class", "grid"}, {"x1", num(x1)}, {"x2", num(x2)}, {"y1", num(y1)}, {"y2", num(y2)},
                  {"stroke", "#e8e8e8"}, {"stroke-width", "0.8"}});
}

std::string ylabeltext(const PlotOptions& o) { return o.ylabel.empty() ? "power" : o.ylabel; }

void poweraxis(SvgWriter& w, const Axes& a, const PlotOptions& o) {
  const int decades = a.hi - a.lo;
  const int every = (decades + 9) / 10;  // at most about ten labels
  w.open("g", {{"class", "yaxis"}, {"fill", "#222"}});
  for (int k = a.lo; k <= a.hi; ++k) {
    const double y = a.y(std::pow(10.0, k));
    if (k > a.lo && k < a.hi) gridline(w, a.L, y, a.right, y);
    tick(w, "tick", a.L - 5, y, a.L, y);
    if ((k - a.lo) % every == 0) {
      w.opentext("text", {{"class", "tick-label"}, {"x", num(a.L - 8)}, {"y", num(y + 4)}, {"font-size", num(ticksize)},
                          {"text-anchor", "end"}});
      w.content("10");
      w.textelement("tspan", {{"dy", "-5"}, {"font-size", "8"}}, minus(std::to_string(k)));
      w.close();
    }
    if (decades <= 6 && k < a.hi)
      for (int m = 2; m <= 9; ++m) {
        const double ym = a.y(m * std::pow(10.0, k));
        tick(w, "minor-tick", a.L - 3, ym, a.L, ym, 0.7);
      }
  }
  w.textelement("text", {{"class", "axis-title"}, {"x", "0"}, {"y", "0"}, {"font-size", "12"},
                         {"text-anchor", "middle"},
                         {"transform", "translate(20 " + num((a.T + a.B) / 2) + ") rotate(-90)"}},
                ylabeltext(o));
  w.close();
}

struct Tick {
  double x, v;
  std::string label;
};

// Round values between lo and hi, at x positions given by `xof`: powers of
// ten first, then 2 and 5, then 3, then the rest of each decade, each kept
// only where its label has room beside those already kept.
template <class XOf>
std::vector<Tick> roundticks(double lo, double hi, XOf xof) {
  // The order is the priority: a later level can only fill gaps, since a tick once kept is not
  // removed for a better one.
  const std::vector<std::vector<double>> levels = {{1}, {2, 5}, {3}, {1.5, 2.5, 4, 6, 8}};
  constexpr double room = 10;  // between neighbouring labels
  std::vector<Tick> ticks;
  const int e0 = static_cast<int>(std::floor(std::log10(lo))), e1 = static_cast<int>(std::ceil(std::log10(hi)));
  for (const auto& mantissas : levels)
    for (int e = e0; e <= e1; ++e)
      for (double m : mantissas) {
        const double v = m * std::pow(10.0, e);
        // The relative tolerance keeps a round value at either end of the range that rounding has
        // pushed just outside it.
        if (v < lo * (1 - 1e-9) || v > hi * (1 + 1e-9)) continue;
        const double x = xof(v);
        std::string label = numlabel(v, 3);
        // Labels are centred on their ticks, so two of them need half of each width plus the gap
        // between their positions.
        const double half = textwidth(label, ticksize) / 2;
        const bool fits = std::all_of(ticks.begin(), ticks.end(), [&](const Tick& t) {
          return std::fabs(t.x - x) >= half + textwidth(t.label, ticksize) / 2 + room;
        });
        if (fits) ticks.push_back({x, v, std::move(label)});
      }
  // Ticks were collected by priority. Sorting by position and not by value gives left-to-right
  // order for periods too, where x falls as the value rises.
  std::sort(ticks.begin(), ticks.end(), [](const Tick& u, const Tick& v) { return u.x < v.x; });
  return ticks;
}

// The prefix brings its own separator, such as " " or " 1/", so that without a unit no stray blank
// or slash is left behind.
std::string unitsuffix(const PlotOptions& o, const char* prefix) {
  return o.unit.empty() ? "" : prefix + o.unit;
}

void frequencyaxis(SvgWriter& w, const Axes& a, const PlotOptions& o) {
  w.open("g", {{"class", "xaxis"}, {"fill", "#222"}});
  if (a.logf) {
    const auto ticks = roundticks(a.fmin, a.fmax, [&](double f) { return a.x(f); });
    for (int e = static_cast<int>(std::floor(std::log10(a.fmin))); e <= static_cast<int>(std::ceil(std::log10(a.fmax)));
         ++e)
      for (int m = 1; m <= 9; ++m) {
        const double f = m * std::pow(10.0, e);
        if (f < a.fmin * (1 - 1e-9) || f > a.fmax * (1 + 1e-9)) continue;
        tick(w, "minor-tick", a.x(f), a.B, a.x(f), a.B + 3, 0.7);
      }
    for (const Tick& t : ticks) {
      if (t.x > a.L + 0.5 && t.x < a.right - 0.5) gridline(w, t.x, a.T, t.x, a.B);
      tick(w, "tick", t.x, a.B, t.x, a.B + 5);
      text(w, t.x, a.B + 17, t.label, ticksize, "middle", "tick-label");
    }
  } else {
    const double step = nicestep(a.fmax / 8.0);
    const int decimals = std::max(0, -static_cast<int>(std::floor(std::log10(step) + 1e-9)));
    for (int k = 0; k * step <= a.fmax * (1 + 1e-9); ++k) {
      const double x = a.x(k * step);
      if (k > 0) gridline(w, x, a.T, x, a.B);
      tick(w, "tick", x, a.B, x, a.B + 5);
      text(w, x, a.B + 17, fixed(k * step, decimals), ticksize, "middle", "tick-label");
    }
  }
  const std::string title =
      o.unit.empty() ? "frequency (cycles per time unit)" : "frequency (1/" + o.unit + ")";
  text(w, (a.L + a.right) / 2, a.B + 36, title, 12, "middle", "axis-title");
  w.close();
}

// Periods along the top, at the frequencies 1 / period; on a linear axis
// they stop short of the infinite end.
void periodaxis(SvgWriter& w, const Axes& a, const PlotOptions& o) {
  const double pmin = 1.0 / a.fmax;
  const double pmax = a.logf ? 1.0 / a.fmin : 1.0 / (a.fmax * 18.0 / (a.right - a.L));
  const auto ticks = roundticks(pmin, pmax, [&](double p) { return a.x(1.0 / p); });
  w.open("g", {{"class", "paxis"}, {"fill", "#222"}});
  for (const Tick& t : ticks) {
    tick(w, "tick", t.x, a.T - 5, t.x, a.T);
    text(w, t.x, a.T - 9, t.label, ticksize, "middle", "tick-label");
  }
  text(w, (a.L + a.right) / 2, a.T - 29, o.unit.empty() ? "period (time units)" : "period (" + o.unit + ")", 12,
       "middle", "axis-title");
  w.close();
}

std::string periodtext(double f, const PlotOptions& o) { return "period " + numlabel(1.0 / f, 3) + unitsuffix(o, " "); }
std::string ratiotext(double ratio) { return numlabel(ratio, 3) + " \u00d7 the 95 % level"; }

std::vector<Point> points(const std::vector<double>& f, const std::vector<double>& v, const Axes& a) {
  std::vector<Point> p(f.size());
  for (std::size_t i = 0; i < f.size(); ++i) p[i] = {a.x(f[i]), a.y(v[i])};
  return p;
}

// More rows than a few per pixel column of the frame: the lines and marks
// are thinned to what the picture can show.
bool dense(const ParsedResult& r, const Axes& a) { return static_cast<double>(r.rows()) > 4 * (a.right - a.L); }

// A line of many more points than pixel columns, thinned to the first, the
// lowest, the highest and the last point of each column, in their order:
// the same picture, and an SVG whose every line is a small text node.
std::vector<Point> thinned(const std::vector<Point>& p) {
  // Works on runs of neighbouring points that share a whole-number x, so the points must come in x
  // order, as rows sorted by frequency do.
  std::vector<Point> out;
  for (std::size_t i = 0; i < p.size();) {
    const double column = std::floor(p[i].x);
    std::size_t j = i, lo = i, hi = i;
    for (; j < p.size() && std::floor(p[j].x) == column; ++j) {
      if (p[j].y < p[lo].y) lo = j;
      if (p[j].y > p[hi].y) hi = j;
    }
    // Sorting the four indices restores the order along the line, and equal ones are neighbours
    // afterwards, so a point with several roles is written once. A column with a single point
    // yields just that point.
    std::size_t keep[] = {i, lo, hi, j - 1};
    std::sort(std::begin(keep), std::end(keep));
    for (std::size_t k = 0; k < 4; ++k)
      if (k == 0 || keep[k] != keep[k - 1]) out.push_back(p[keep[k]]);
    i = j;
  }
  return out;
}

std::string pointlist(const std::vector<Point>& p) {
  std::string s;
  for (std::size_t i = 0; i < p.size(); ++i) {
    if (i) s += ' ';
    s += num(p[i].x) + "," + num(p[i].y);
  }
  return s;
}

void bands(SvgWriter& w, const ParsedResult& r, const Axes& a, const std::vector<PeakRun>& runs) {
  // The band of a run reaches half a frequency step beyond its outer rows
  // (half a step in log frequency on a log axis).
  const auto& f = r.column(colfreq);
  // Formed so that no intermediate leaves the double range, whatever the frequencies.
  const auto half = [&](double u, double v) { return a.logf ? std::sqrt(u) * std::sqrt(v) : u / 2 + v / 2; };
  const auto mirror = [&](double u, double v) { return a.logf ? u * (u / v) : u + (u - v); };
  w.open("g", {{"class", "peak-bands"}, {"fill", bandfill}, {"fill-opacity", "0.3"}});
  // With many rows, bands that touch within a pixel are drawn as one.
  const bool merge = dense(r, a);
  std::optional<std::pair<double, double>> pending;
  const auto draw = [&](double x0, double x1) {
    w.leaf("rect", {{"class", "peak-band"}, {"x", num(x0)}, {"y", num(a.T)}, {"width", num(std::max(x1 - x0, 1.0))},
                    {"height", num(a.B - a.T)}});
  };
  for (const PeakRun& run : runs) {
    const double flo = run.first > 0 ? half(f[run.first - 1], f[run.first]) : half(f[0], mirror(f[0], f[1]));
    const double fhi = run.last + 1 < r.rows() ? half(f[run.last], f[run.last + 1])
                                                : half(f[run.last], mirror(f[run.last], f[run.last - 1]));
    const double x0 = std::max(a.L, flo > 0 ? a.x(flo) : a.L);
    const double x1 = std::min(a.right, a.x(fhi));
    if (!merge) {
      draw(x0, x1);
    } else if (pending && x0 <= pending->first + std::max(pending->second - pending->first, 1.0) + 1.0) {
      pending->second = std::max(pending->second, x1);
    } else {
      if (pending) draw(pending->first, pending->second);
      pending = std::pair{x0, x1};
    }
  }
  if (pending) draw(pending->first, pending->second);
  w.close();
}

// The level a name of --label stands for, row by row.
std::vector<double> namedlevel(const ParsedResult& r, const std::string& name) {
  if (name == "critical") return r.criticallevel();
  if ((name == "mc_95" || name == "mc_99") && r.ncol != kAllColumns)
    throw PlotError("--label " + name + " needs the Monte-Carlo levels, which " + r.source + " does not hold (" +
                    std::to_string(r.ncol) + " columns)");
  return r.column(name == "chi2_95" ? colchi95 : name == "chi2_99" ? colchi99 : name == "mc_95" ? colmc95 : colmc99);
}

// The row a period of --label-periods names: within half the 6-dB bandwidth
// of its frequency (the spectrum's resolution) the row of the largest
// Gxx_corr, else the nearest row.
std::size_t periodrow(const ParsedResult& r, double period, const PlotOptions& o) {
  const auto& f = r.column(colfreq);
  const auto& g = r.column(colgxxc);
  const double f0 = 1.0 / period;
  // Half a frequency step beyond either end still names the end row.
  const double lo = f.front() - (f[1] - f[0]) / 2, hi = f.back() + (f.back() - f[f.size() - 2]) / 2;
  if (!(f0 >= lo && f0 <= hi))
    throw PlotError("--label-periods: period " + numlabel(period, 6) + unitsuffix(o, " ") +
                    " lies outside the plotted periods, " + numlabel(1.0 / f.back(), 4) + " to " +
                    numlabel(1.0 / f.front(), 4) + unitsuffix(o, " "));
  std::size_t nearest = 0;
  std::optional<std::size_t> best;
  for (std::size_t i = 0; i < f.size(); ++i) {
    if (std::fabs(f[i] - f0) < std::fabs(f[nearest] - f0)) nearest = i;
    if (std::fabs(f[i] - f0) <= r.bandwidth / 2 && (!best || g[i] > g[*best])) best = i;
  }
  return best ? *best : nearest;
}

// The rows whose labels are placed, in the order they are placed, and how
// many of them at most get one.
struct LabelRows {
  std::vector<std::size_t> rows;
  std::size_t most = 0, tries = 0;
};
LabelRows labelrows(const ParsedResult& r, std::vector<PeakRun> runs, const PlotOptions& o) {
  const LabelChoice& c = o.labels;
  std::stable_sort(runs.begin(), runs.end(), [](const PeakRun& u, const PeakRun& v) { return u.ratio > v.ratio; });
  LabelRows out;
  out.most = c.kind == LabelChoice::strongest ? maxlabels : maxchosen;
  out.tries = c.kind == LabelChoice::strongest ? r.rows() : maxtries;
  const auto& g = r.column(colgxxc);
  switch (c.kind) {
    case LabelChoice::none: break;
    case LabelChoice::strongest:
      for (const PeakRun& run : runs) out.rows.push_back(run.peak);
      break;
    case LabelChoice::ratio:
      for (const PeakRun& run : runs)
        if (run.ratio >= c.minratio) out.rows.push_back(run.peak);
      break;
    case LabelChoice::level: {
      // A peak passes a level where it is labelled and listed: at its row.
      const std::vector<double> level = namedlevel(r, c.levelname);
      for (const PeakRun& run : runs)
        if (g[run.peak] > level[run.peak]) out.rows.push_back(run.peak);
      break;
    }
    case LabelChoice::periods:
      for (double p : c.periodlist) {
        const std::size_t row = periodrow(r, p, o);
        if (std::find(out.rows.begin(), out.rows.end(), row) == out.rows.end()) out.rows.push_back(row);
      }
      break;
  }
  return out;
}

// The marks on every exceeding row and labels on the chosen peaks, each
// label where it touches no line, mark or other label.
// Returns how many of the peaks a choice of --label or --label-periods
// named are left without a label (0 for the default choice).
std::size_t peaks(SvgWriter& w, const ParsedResult& r, const Axes& a, const std::vector<PeakRun>& runs,
                  Obstacles& obstacles, const PlotOptions& o) {
  const auto& f = r.column(colfreq);
  const auto& g = r.column(colgxxc);
  constexpr double markr = 3;
  const LabelRows chosen = labelrows(r, runs, o);
  w.open("g", {{"class", "peaks"}});
  // With many rows, one mark per cell of a mark's radius: the others would
  // be drawn over it.
  const bool thin = dense(r, a);
  std::set<std::pair<long, long>> cells;
  for (const PeakRun& run : runs)
    for (std::size_t i = run.first; i <= run.last; ++i) {
      const Point p{a.x(f[i]), a.y(g[i])};
      if (thin && !cells.insert({std::lround(p.x / markr), std::lround(p.y / markr)}).second) continue;
      obstacles.addbox({p.x - markr - 0.5, p.y - markr - 0.5, p.x + markr + 0.5, p.y + markr + 0.5});
      w.leaf("circle", {{"class", "peak-marker"}, {"cx", num(p.x)}, {"cy", num(p.y)}, {"r", num(markr)},
                        {"fill", markerfill}, {"stroke", markerstroke}, {"stroke-width", "0.8"}});
    }
  // A named period away from the marked peaks gets an open mark of its own.
  // The runs come in the order of their rows.
  const auto marked = [&](std::size_t i) {
    const auto after = std::upper_bound(runs.begin(), runs.end(), i,
                                        [](std::size_t row, const PeakRun& run) { return row < run.first; });
    return after != runs.begin() && std::prev(after)->last >= i;
  };
  for (std::size_t i : chosen.rows) {
    if (marked(i)) continue;
    const Point p{a.x(f[i]), a.y(g[i])};
    obstacles.addbox({p.x - markr - 0.5, p.y - markr - 0.5, p.x + markr + 0.5, p.y + markr + 0.5});
    w.leaf("circle", {{"class", "label-point"}, {"cx", num(p.x)}, {"cy", num(p.y)}, {"r", num(markr)},
                      {"fill", "#ffffff"}, {"stroke", markerstroke}, {"stroke-width", "0.8"}});
  }
  const Box frame{a.L, a.T, a.right, a.B};
  std::size_t labelled = 0, tried = 0;
  for (std::size_t row : chosen.rows) {
    if (labelled == chosen.most || tried++ == chosen.tries) break;
    const std::string s = periodtext(f[row], o);
    const Box size = textbox(s, labelsize, 0, 0);
    const auto spot = placelabel(obstacles, {a.x(f[row]), a.y(g[row])}, size.width(), size.height(), frame, 2.0);
    if (!spot) continue;
    ++labelled;
    obstacles.addtext(spot->box);
    if (spot->leader) {
      obstacles.addsegment(spot->from, spot->to);
      w.leaf("line", {{"class", "peak-leader"}, {"x1", num(spot->from.x)}, {"y1", num(spot->from.y)},
                      {"x2", num(spot->to.x)}, {"y2", num(spot->to.y)}, {"stroke", markerstroke},
                      {"stroke-width", "0.7"}});
    }
    const double x = (spot->box.x0 + spot->box.x1) / 2, baseline = spot->box.y0 + ascentem * labelsize;
    w.textelement("text", {{"class", "peak-label"}, {"x", num(x)}, {"y", num(baseline)},
                           {"font-size", num(labelsize)}, {"text-anchor", "middle"}, {"fill", markerstroke},
                           {"data-row", std::to_string(row)}},
                  s);
  }
  w.close();
  return o.labels.kind == LabelChoice::strongest ? 0 : chosen.rows.size() - labelled;
}

// A bar as wide as the 6-dB bandwidth, with its value above it, in the
// frame's free spot nearest its top right corner. On a log frequency axis
// the bar spans the bandwidth at the frequency where it stands.
void bandwidthbar(SvgWriter& w, const ParsedResult& r, const Axes& a, Obstacles& obstacles, const PlotOptions& o) {
  if (!(r.bandwidth > 0.0))
    throw PlotError("--bandwidth: the 6-dB bandwidth in " + r.source + " is not positive: " + numlabel(r.bandwidth));
  const std::string s = "6-dB bandwidth " + numlabel(r.bandwidth, 3) + unitsuffix(o, " 1/");
  constexpr double size = 10, cap = 3, gap = 3, clearance = 3, step = 3;
  const double tw = textwidth(s, size) + 2, th = (ascentem + descentem) * size;
  // The spot of the bar's left end and the label's top; the label is centred over the bar.
  struct Spot {
    double x0, x1, top;
    Box box;
  };
  const auto spotat = [&](double x0, double top) -> std::optional<Spot> {
    const double f0 = a.logf ? std::pow(10.0, std::log10(a.fmin) + (x0 - a.L) / (a.right - a.L) *
                                                                   (std::log10(a.fmax) - std::log10(a.fmin)))
                             : (x0 - a.L) / (a.right - a.L) * a.fmax;
    const double x1 = a.x(f0 + r.bandwidth);
    const double mid = (x0 + x1) / 2, half = std::max(tw, x1 - x0) / 2;
    const Box box{mid - half, top, mid + half, top + th + gap + 2 * cap};
    if (!(x1 <= a.right - clearance) || box.x0 < a.L + clearance || box.x1 > a.right - clearance) return std::nullopt;
    return Spot{x0, x1, top, box};
  };
  // From the top right corner on a linear axis; on a log axis from the top
  // left, where the bar is widest.
  std::optional<Spot> best;
  double bestcost = HUGE_VAL;
  for (double top = a.T + clearance; top + th + gap + 2 * cap <= a.B - clearance && top - a.T < bestcost; top += step)
    for (double k = 0; a.L + clearance + k <= a.right - clearance; k += step) {
      const auto spot = spotat(a.logf ? a.L + clearance + k : a.right - clearance - k, top);
      if (!spot) continue;
      const double cost = (a.logf ? spot->box.x0 - a.L : a.right - spot->box.x1) + (top - a.T);
      if (cost >= bestcost) break;  // farther along costs more
      if (obstacles.hit(spot->box.grown(clearance))) continue;
      best = spot, bestcost = cost;
      break;
    }
  // A frame crowded everywhere: the top right corner all the same.
  if (!best) {
    for (double k = 0; a.L + k <= a.right && !best; k += 1)
      best = spotat(a.logf ? a.L + clearance + k : a.right - clearance - k, a.T + clearance);
    if (!best) throw PlotError("--bandwidth: the 6-dB bandwidth in " + r.source + " is wider than the frequency axis");
  }
  obstacles.addtext(best->box);
  const double y = best->top + th + gap + cap;
  w.open("g", {{"class", "bandwidth"}, {"stroke", "#222"}, {"stroke-width", "1.2"}});
  w.leaf("line", {{"class", "bandwidth-bar"}, {"x1", num(best->x0)}, {"x2", num(best->x1)}, {"y1", num(y)},
                  {"y2", num(y)}});
  for (double x : {best->x0, best->x1})
    w.leaf("line", {{"class", "bandwidth-cap"}, {"x1", num(x)}, {"x2", num(x)}, {"y1", num(y - cap)},
                    {"y2", num(y + cap)}});
  w.textelement("text", {{"class", "bandwidth-label"}, {"x", num((best->x0 + best->x1) / 2)},
                         {"y", num(best->top + ascentem * size)}, {"font-size", num(size)}, {"text-anchor", "middle"},
                         {"fill", "#222"}, {"stroke", "none"}},
                s);
  w.close();
}

constexpr const char* whitenoisenote =
    "The estimated persistence time was negative and is set to 0: the red-noise model is white noise, and the "
    "levels at low frequencies are not meaningful";

// Built during static initialisation, so result_column must already be usable then.
const std::string markerlegend = std::string(result_column(colgxxc).label) + " above the 95 % \u03c7\u00b2 level";

struct Sidebar {
  double x0, width;
};

double entryheight(const Series& s) { return legendline * static_cast<double>(s.legend.size()) + 4; }

double legendheight(const std::vector<Series>& series) {
  double h = 2 * legendpad - 4;
  for (const Series& s : series) h += entryheight(s);
  return h + legendline + 4;  // the marker entry
}

// One entry: its sample line starting at xs, centred on y, and its text.
void legendentry(SvgWriter& w, const Series& s, double xs, double y) {
  const double xt = xs + samplew + samplegap;
  w.open("g", {{"class", "legend-entry"}, {"data-series", s.key}});
  SvgWriter::Attrs line = {{"x1", num(xs)}, {"x2", num(xs + samplew)}, {"y1", num(y)}, {"y2", num(y)},
                           {"stroke", s.colour}, {"stroke-width", num(std::max(s.width, 1.2))}};
  if (*s.dash) line.push_back({"stroke-dasharray", s.dash});
  w.leaf("line", line);
  w.opentext("text", {{"x", num(xt)}, {"y", num(y + 4)}});
  for (std::size_t k = 0; k < s.legend.size(); ++k) {
    SvgWriter::Attrs at = {{"x", num(xt)}};
    if (k > 0) at.push_back({"dy", num(legendline)});
    w.textelement("tspan", at, (k + 1 < s.legend.size() ? s.legend[k] + " " : s.legend[k]));
  }
  w.close();
  w.close();
}

void markerentry(SvgWriter& w, double xs, double y) {
  w.open("g", {{"class", "legend-entry"}, {"data-series", "markers"}});
  w.leaf("rect", {{"x", num(xs)}, {"y", num(y - 6)}, {"width", num(samplew)}, {"height", "12"}, {"fill", bandfill},
                  {"fill-opacity", "0.3"}});
  w.leaf("circle", {{"cx", num(xs + samplew / 2)}, {"cy", num(y)}, {"r", "3"}, {"fill", markerfill},
                    {"stroke", markerstroke}, {"stroke-width", "0.8"}});
  w.textelement("text", {{"x", num(xs + samplew + samplegap)}, {"y", num(y + 4)}}, markerlegend);
  w.close();
}

void legendbox(SvgWriter& w, double x0, double y0, double width, double height) {
  w.open("g", {{"class", "legend"}, {"font-size", num(legendsize)}, {"fill", "#222"}});
  w.leaf("rect", {{"x", num(x0)}, {"y", num(y0)}, {"width", num(width)}, {"height", num(height)},
                  {"fill", "#ffffff"}, {"stroke", "#bbbbbb"}, {"stroke-width", "0.8"}});
}

// The legend in the column beside the frame, from its top; returns its bottom.
double legend(SvgWriter& w, const std::vector<Series>& series, const Sidebar& c, double top) {
  const double height = legendheight(series);
  legendbox(w, c.x0, top, c.width, height);
  double y = top + legendpad + 5;  // the first sample line
  const double xs = c.x0 + legendpad;
  for (const Series& s : series) {
    legendentry(w, s, xs, y);
    y += entryheight(s);
  }
  markerentry(w, xs, y);
  w.close();
  return top + height;
}

// The legend under the frame: its entries row by row in as many columns of
// one width as the frame's width holds.
struct Grid {
  std::size_t columns = 1;
  double cell = 0, height = 0;
};
constexpr double cellgap = 14;
double legendtextwidth(const std::vector<Series>& series) {
  double legendtext = textwidth(markerlegend, legendsize);
  for (const Series& s : series)
    for (const std::string& l : s.legend) legendtext = std::max(legendtext, textwidth(l, legendsize));
  return legendtext;
}
Grid legendgrid(const std::vector<Series>& series, double width) {
  Grid g;
  g.cell = samplew + samplegap + legendtextwidth(series) + cellgap;
  const std::size_t entries = series.size() + 1;
  g.columns = std::clamp<std::size_t>(static_cast<std::size_t>((width - 2 * legendpad + cellgap) / g.cell), 1, entries);
  g.height = 2 * legendpad - 4;
  for (std::size_t k = 0; k < entries; k += g.columns) {
    double row = legendline + 4;  // the marker entry's
    for (std::size_t j = k; j < std::min(k + g.columns, series.size()); ++j) row = std::max(row, entryheight(series[j]));
    g.height += row;
  }
  return g;
}
void legendbelow(SvgWriter& w, const std::vector<Series>& series, const Grid& g, double x0, double width, double top) {
  legendbox(w, x0, top, width, g.height);
  const std::size_t entries = series.size() + 1;
  double y = top + legendpad + 5;
  for (std::size_t k = 0; k < entries; k += g.columns) {
    double row = legendline + 4;
    for (std::size_t j = k; j < std::min(k + g.columns, entries); ++j) {
      const double xs = x0 + legendpad + static_cast<double>(j - k) * g.cell;
      if (j < series.size()) {
        legendentry(w, series[j], xs, y);
        row = std::max(row, entryheight(series[j]));
      } else {
        markerentry(w, xs, y);
      }
    }
    y += row;
  }
  w.close();
}

// One text of several lines at the column's left edge, the later ones indented.
constexpr double listline = 13;
// Repeating x in each tspan returns to the left edge, and dy moves down from the line before. The
// indent of 10 is also counted in columnwidth.
void textlines(SvgWriter& w, const char* cls, double x, double y, const std::vector<std::string>& lines) {
  w.opentext("text", {{"class", cls}, {"x", num(x)}, {"y", num(y)}});
  for (std::size_t k = 0; k < lines.size(); ++k) {
    SvgWriter::Attrs at = {{"x", num(k ? x + 10 : x)}};
    if (k) at.push_back({"dy", num(listline)});
    w.textelement("tspan", at, k + 1 < lines.size() ? lines[k] + " " : lines[k]);
  }
  w.close();
}

std::string criticaltext(const ParsedResult& r) { return "above the " + percentlabel(r.critpercent) + " % critical level"; }

// A peak's entry in the list: where it is, its height, and whether it also
// passes the test for a search of the whole spectrum.
std::vector<std::string> peakentry(const ParsedResult& r, const PeakRun& run, const PlotOptions& o) {
  const double f = r.column(colfreq)[run.peak];
  std::vector<std::string> lines = {periodtext(f, o) + " (f = " + numlabel(f, 3) + ")", ratiotext(run.ratio)};
  if (r.abovecritical(run.peak)) lines.push_back(criticaltext(r));
  if (const ParsedResult::PeakNote* n = r.note(run.peak)) {
    if (std::isfinite(n->familywise_p)) lines.push_back("family-wise p = " + numlabel(n->familywise_p, 2));
    if (n->leakage_of > 0) lines.push_back("possible leakage of " + periodtext(1.0 / n->leakage_of, o));
  }
  return lines;
}

std::vector<std::string> nopeaks() {
  return {std::string(result_column(colgxxc).label) + " is nowhere above", "the 95 % \u03c7\u00b2 level"};
}

// The peaks, strongest first, as many as the column holds.
void peaklist(SvgWriter& w, const ParsedResult& r, std::vector<PeakRun> runs, const Sidebar& c, double top,
              double bottom, const PlotOptions& o) {
  w.open("g", {{"class", "peak-list"}, {"font-size", num(listsize)}, {"fill", "#222"}});
  const double x = c.x0 + 2;
  double y = top + 18;
  if (runs.empty()) {
    textlines(w, "peak-none", x, y, nopeaks());
    w.close();
    return;
  }
  std::stable_sort(runs.begin(), runs.end(), [](const PeakRun& u, const PeakRun& v) { return u.ratio > v.ratio; });
  w.textelement("text", {{"class", "peak-list-title"}, {"x", num(x)}, {"y", num(y)}, {"font-weight", "bold"}},
                "Peaks, strongest first");
  y += 19;
  constexpr double gap = 6;
  const double last = bottom - 8;
  for (std::size_t k = 0; k < runs.size(); ++k) {
    const auto lines = peakentry(r, runs[k], o);
    const double height = listline * static_cast<double>(lines.size()) + gap;
    // Keep a line for "and N more" below it unless this is the last entry.
    const double lowest = k + 1 == runs.size() ? y + static_cast<double>(lines.size() - 1) * listline : y + height;
    if (lowest + descentem * listsize > last) {
      w.textelement("text", {{"class", "peak-more"}, {"x", num(x)}, {"y", num(y)}},
                    "and " + std::to_string(runs.size() - k) + " more");
      break;
    }
    textlines(w, "peak-item", x, y, lines);
    y += height;
  }
  w.close();
}

std::string titletext(const ParsedResult& r, const PlotOptions& o) {
  return r.datafile + "  \u00b7  \u03c4 = " + numlabel(r.tau) + unitsuffix(o, " ") + "  \u00b7  dof = " +
         numlabel(r.dof) + "  \u00b7  6-dB bandwidth = " + numlabel(r.bandwidth) + unitsuffix(o, " 1/");
}

// The width of the list of peaks: its widest text.
double listwidth(const ParsedResult& r, const std::vector<PeakRun>& runs, const PlotOptions& o) {
  // The bold title is drawn about a tenth wider than the regular glyphs.
  double width = 2 + 1.1 * textwidth("Peaks, strongest first", listsize);
  for (const std::string& l : nopeaks()) width = std::max(width, 12 + textwidth(l, listsize));
  for (const PeakRun& run : runs) {
    const auto lines = peakentry(r, run, o);
    for (std::size_t k = 0; k < lines.size(); ++k) width = std::max(width, (k ? 12 : 2) + textwidth(lines[k], listsize));
  }
  return width;
}

// The width of the legend column: its widest text.
double columnwidth(const std::vector<Series>& series, const ParsedResult& r, const std::vector<PeakRun>& runs,
                   const PlotOptions& o) {
  return std::max(legendpad + samplew + samplegap + legendtextwidth(series) + legendpad, listwidth(r, runs, o));
}

std::string settingstext(const RunSettings& s) {
  // The seed that repeats the run (VESPRA_SEED) is the header's idum without its sign.
  const std::string seed = s.idum < 0 && s.idum > -2147483647L ? "seed = " + std::to_string(-s.idum)
                                                                : "idum = " + minus(std::to_string(s.idum));
  return "nsim = " + std::to_string(s.nsim) + "  \u00b7  n50 = " + std::to_string(s.n50) + "  \u00b7  " +
         windowname(s.iwin) + " window  \u00b7  ofac = " + numlabel(s.ofac) + "  \u00b7  " + seed;
}

// The lines above the plot, at 22, 37, 52 ... from the canvas' top.
struct HeadLine {
  std::string text, cls;
  double size;
  const char* colour;
};
std::vector<HeadLine> headlines(const ParsedResult& r, const PlotOptions& o) {
  std::vector<HeadLine> lines;
  const std::string title = o.title ? *o.title : titletext(r, o);
  if (!title.empty()) lines.push_back({title, "title", 13, nullptr});
  if (o.settings) lines.push_back({settingstext(*o.settings), "settings", 11, "#444444"});
  // An estimated tau of 0 is the forced value of a negative estimate.
  if (r.tau == 0.0 && !r.prescribed) lines.push_back({whitenoisenote, "white-noise-note", 10.5, "#b00020"});
  return lines;
}

constexpr double minframe = 150;  // the least height of the frame that shows a spectrum

}  // namespace

std::string numlabel(double v, int sig) {
  if (std::isnan(v)) return "NaN";
  if (std::isinf(v)) return v > 0 ? "\u221e" : "\u2212\u221e";
  if (v == 0.0) return "0";
  char buf[64];
  const double a = std::fabs(v);
  // In this range plain notation is used. With three digits 0.01234 has exponent -2 and gets four
  // decimals, "0.0123". Whole digits are not rounded away, so 12345 stays "12345".
  if (a >= 1e-4 && a < 1e6) {
    const int e = static_cast<int>(std::floor(std::log10(a)));
    return trimzeros(fixed(v, std::max(0, sig - 1 - e)));
  }
  const auto res = std::to_chars(buf, buf + sizeof buf, v, std::chars_format::scientific, sig - 1);
  const std::string s(buf, res.ptr);
  const auto epos = s.find('e');
  // Zeros are trimmed from the mantissa alone, and std::stoi drops the plus sign and leading zeros
  // of the exponent: 1234567 goes from "1.23e+06" to "1.23e6".
  return trimzeros(s.substr(0, epos)) + "e" + std::to_string(std::stoi(s.substr(epos + 1)));
}

std::string percentlabel(double p) {
  // Two significant digits of the distance to 100 %.
  const double d = 100.0 - p;
  // For 99.87 the distance 0.13 asks for two decimals; for 95 the distance 5 asks for one, which
  // trimzeros removes again. If the distance falls just short of a power of ten, the extra decimal
  // is a zero and is trimmed too. At 100 or above no decimals are used.
  const int decimals = d > 0 ? std::clamp(1 - static_cast<int>(std::floor(std::log10(d))), 0, 8) : 0;
  return trimzeros(fixed(p, decimals));
}

std::vector<PeakRun> peakruns(const ParsedResult& r) {
  return peakruns(r.column(colgxxc), r.column(colchi95), r.excluded);
}

std::vector<PeakRun> peakruns(std::span<const double> g, std::span<const double> c,
                              std::span<const std::uint8_t> excluded) {
  if (g.size() != c.size()) throw std::invalid_argument("peakruns: the spectrum and the level differ in length");
  return find_peaks(g, c, excluded);
}

std::string windowname(long iwin) {
  static const char* const names[] = {"rectangular", "Welch", "Hanning", "triangular", "Blackman-Harris"};
  return iwin >= 0 && iwin <= 4 ? names[iwin] : "Iwin " + minus(std::to_string(iwin));
}

std::string plotsvg(const ParsedResult& r, const PlotOptions& o) {
  std::size_t unlabelled = 0;
  return plotsvg(r, o, unlabelled);
}

std::string plotsvg(const ParsedResult& r, const PlotOptions& o, std::size_t& unlabelled) {
  const auto series = serieslist(r);
  const auto runs = peakruns(r);
  const auto head = headlines(r, o);
  // Beside the frame the legend and the list share a column; with the
  // legend below, the list alone.
  const double cw = o.legendbelow ? listwidth(r, runs, o) : columnwidth(series, r, runs, o);
  const Sidebar column{W - margin - cw, cw};
  const double right = column.x0 - columngap;
  const Grid grid = legendgrid(series, right - L);
  constexpr double legendgap = 48;  // from the frame's bottom to the legend below: the frequency axis
  // The period axis' title 29 units above the frame, clear of the last line above it.
  const double top =
      head.empty() ? T
                   : std::max(T, 22 + headline * static_cast<double>(head.size() - 1) +
                                     (head.size() == 2 && head.back().cls == "white-noise-note" ? 43 : 47));
  const double bottomspace = o.legendbelow ? legendgap + grid.height + margin : below;
  const double height = o.aspect > 0 ? W * o.aspect : top + (H - T - below) + bottomspace;
  const double bottom = height - bottomspace;
  if (bottom - top < minframe)
    throw PlotError("the picture is too flat for the plot: give a height of at least " +
                    numlabel(std::ceil(top + minframe + bottomspace) / W, 3) + " times the width");
  if (!o.ylabel.empty() && textwidth(o.ylabel, 12) > bottom - top)
    throw PlotError("--ylabel: the text is longer than the frame is high");
  const Axes a = axesfor(r, series, o.logfrequency, top, bottom, right);
  const auto& f = r.column(colfreq);

  SvgWriter w(W, height);
  w.textelement("title", {}, o.title && !o.title->empty() ? *o.title : "Spectrum of " + r.datafile);
  w.leaf("rect", {{"class", "background"}, {"x", "0"}, {"y", "0"}, {"width", num(W)}, {"height", num(height)},
                  {"fill", "#ffffff"}});
  w.open("g", {{"font-family", font}});
  for (std::size_t k = 0; k < head.size(); ++k) {
    const HeadLine& l = head[k];
    const double y = 22 + headline * static_cast<double>(k);
    if (!l.colour) {
      text(w, W / 2, y, l.text, l.size, "middle", l.cls);
      continue;
    }
    w.textelement("text", {{"class", l.cls}, {"x", num(W / 2)}, {"y", num(y)}, {"font-size", num(l.size)},
                           {"text-anchor", "middle"}, {"fill", l.colour}},
                  l.text);
  }

  bands(w, r, a, runs);
  poweraxis(w, a, o);
  frequencyaxis(w, a, o);
  periodaxis(w, a, o);

  std::vector<std::vector<Point>> lines;
  w.open("g", {{"class", "series"}, {"fill", "none"}, {"stroke-linejoin", "round"}});
  for (auto it = series.rbegin(); it != series.rend(); ++it) {
    lines.push_back(dense(r, a) ? thinned(points(f, it->values, a)) : points(f, it->values, a));
    SvgWriter::Attrs at = {{"class", "series-line"}, {"data-series", it->key}};
    if (it->column) at.push_back({"data-column", std::to_string(it->column)});
    at.insert(at.end(), {{"stroke", it->colour}, {"stroke-width", num(it->width)}});
    if (*it->dash) at.push_back({"stroke-dasharray", it->dash});
    at.push_back({"points", pointlist(lines.back())});
    w.leaf("polyline", at);
  }
  w.close();

  Obstacles obstacles;
  for (const auto& l : lines) obstacles.addline(l);
  unlabelled = peaks(w, r, a, runs, obstacles, o);
  if (o.bandwidthbar) bandwidthbar(w, r, a, obstacles, o);
  w.leaf("rect", {{"class", "frame"}, {"x", num(L)}, {"y", num(top)}, {"width", num(a.right - L)},
                  {"height", num(bottom - top)}, {"fill", "none"}, {"stroke", "#333"}, {"stroke-width", "1"}});
  if (o.legendbelow) {
    legendbelow(w, series, grid, L, right - L, bottom + legendgap);
    peaklist(w, r, runs, column, top - 8, height, o);
  } else {
    peaklist(w, r, runs, column, legend(w, series, column, top), height, o);
  }
  w.close();
  return w.finish();
}

}  // namespace vespra::plot
