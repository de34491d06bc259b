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

// Canvas and plot frame, in user units; the frame's right edge leaves room
// for the legend column.
constexpr double W = 1000, H = 520;
// SVG y grows downward, so T is the frame's top and B its bottom, 370 units apart. The right edge
// is no constant: plotsvg works it out from the width of the legend column.
constexpr double L = 80, T = 80, B = 450;
constexpr double columngap = 28, margin = 12;
constexpr const char* font = "DejaVu Sans, Liberation Sans, Arial, Helvetica, sans-serif";
constexpr double legendsize = 11, listsize = 10.5, labelsize = 10, ticksize = 11;
constexpr double legendline = 14, legendpad = 8, samplew = 28, samplegap = 7;
constexpr std::size_t maxlabels = 5;  // peaks labelled in the frame; the list names more

// Chi-square levels dashed, Monte-Carlo levels dotted, the whole-spectrum
// level dash-dotted; within each kind the levels differ in lightness, so
// that a grey print still tells them apart.
constexpr const char* chidash = "6 3";
constexpr const char* mcdash = "1.2 2.4";
constexpr const char* critdash = "10 3 2 3";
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

// What the whole-spectrum level means: pure red noise passes it somewhere
// in a good share of spectra, about hifac / 2 times per spectrum (measured
// by scripts/calibrate.py), not with a small chance at all.
std::vector<std::string> criticallegend(const ParsedResult& r) {
  const std::string first = percentlabel(r.critpercent) + " % critical level (whole";
  // A hifac of 0 means the header had none, so no count can be given. The negated test also sends
  // a NaN here.
  if (!(r.hifac > 0.0)) return {first, "spectrum, \u03c7\u00b2): chance peaks of red", "noise still pass it"};
  // Rounding to one significant digit comes before the choice of singular or plural, so the noun
  // agrees with the number shown: a hifac of 2.1 gives 1.05, printed as "1", hence "peak"; a hifac
  // of 1 gives "0.5" and "peaks".
  const std::string n = numlabel(0.5 * r.hifac, 1);
  return {first, "spectrum, \u03c7\u00b2): about " + n + " chance",
          std::string(n == "1" ? "peak" : "peaks") + " per red-noise spectrum"};
}

// Legend order; the drawing order is the reverse, so the corrected spectrum
// lies on top of everything.
std::vector<Series> serieslist(const ParsedResult& r) {
  // The lambda returns by value, so the series own copies of the columns and do not refer back
  // into the result.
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
  // The Monte-Carlo columns may be read only here: in a file of 10 columns r.column(colmc95) would
  // index past the end of r.col.
  if (r.ncol == kAllColumns) {
    s.push_back({label(colmc95), colmc95, {"95 % Monte-Carlo level"}, "#2e9e3e", 1.7, mcdash, col(colmc95)});
    s.push_back({label(colmc99), colmc99, {"99 % Monte-Carlo level"}, "#0f5a1c", 1.7, mcdash, col(colmc99)});
  }
  // Column 0 makes plotsvg leave out the data-column attribute, as this curve is computed and has
  // no column in the file.
  s.push_back({"critical", 0, criticallegend(r), "#6a1b9a", 1.8, critdash, r.criticallevel()});
  return s;
}

std::string minus(std::string s) {
  // A typographic minus sign for negative labels.
  if (!s.empty() && s[0] == '-') s.replace(0, 1, "\u2212");
  return s;
}

// Maps frequencies and powers to canvas positions. The linear frequency axis starts at 0, the
// logarithmic one at fmin, which must then be positive and below fmax.
struct Axes {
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

// Takes the frequency range from the first and last row, so the rows must be in ascending order.
// The power range spans the values of the whole series list, derived level included, widened to
// full decades: 0.03 to 250 gives lo = -2 and hi = 3.
Axes axesfor(const ParsedResult& r, const std::vector<Series>& series, bool logf, double right) {
  Axes a;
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
  // If the values all equal one power of ten, both limits coincide and Axes::y would divide by
  // zero; one extra decade prevents that.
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

void poweraxis(SvgWriter& w, const Axes& a) {
  const int decades = a.hi - a.lo;
  // The division rounds up: up to 10 decades are labelled one by one, and 25 decades give a step
  // of 3, that is 9 labels.
  const int every = (decades + 9) / 10;  // at most about ten labels
  w.open("g", {{"class", "yaxis"}, {"fill", "#222"}});
  for (int k = a.lo; k <= a.hi; ++k) {
    const double y = a.y(std::pow(10.0, k));
    // The lowest and highest decade lie on the frame's own edges and get no grid line.
    if (k > a.lo && k < a.hi) gridline(w, L, y, a.right, y);
    tick(w, "tick", L - 5, y, L, y);
    if ((k - a.lo) % every == 0) {
      w.opentext("text", {{"class", "tick-label"}, {"x", num(L - 8)}, {"y", num(y + 4)}, {"font-size", num(ticksize)},
                          {"text-anchor", "end"}});
      // The exponent is a smaller, raised tspan inside the same text element, so the right-aligned
      // anchor applies to the "10" and its exponent together.
      w.content("10");
      w.textelement("tspan", {{"dy", "-5"}, {"font-size", "8"}}, minus(std::to_string(k)));
      w.close();
    }
    // The marks at 2 to 9 times a power of ten would crowd a taller range. The top decade gets
    // none, because they would lie above the frame.
    if (decades <= 6 && k < a.hi)
      for (int m = 2; m <= 9; ++m) {
        const double ym = a.y(m * std::pow(10.0, k));
        tick(w, "minor-tick", L - 3, ym, L, ym, 0.7);
      }
  }
  // The text sits at the origin and is moved by the transform, so it turns about its own middle,
  // at x = 20 and half the frame's height.
  w.textelement("text", {{"class", "axis-title"}, {"x", "0"}, {"y", "0"}, {"font-size", "12"},
                         {"text-anchor", "middle"},
                         {"transform", "translate(20 " + num((T + B) / 2) + ") rotate(-90)"}},
                "power");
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
    // Small marks at 1 to 9 times each power of ten within the range show the log scale even where
    // roundticks found no room for a label.
    for (int e = static_cast<int>(std::floor(std::log10(a.fmin))); e <= static_cast<int>(std::ceil(std::log10(a.fmax)));
         ++e)
      for (int m = 1; m <= 9; ++m) {
        const double f = m * std::pow(10.0, e);
        if (f < a.fmin * (1 - 1e-9) || f > a.fmax * (1 + 1e-9)) continue;
        tick(w, "minor-tick", a.x(f), B, a.x(f), B + 3, 0.7);
      }
    for (const Tick& t : ticks) {
      if (t.x > L + 0.5 && t.x < a.right - 0.5) gridline(w, t.x, T, t.x, B);
      tick(w, "tick", t.x, B, t.x, B + 5);
      text(w, t.x, B + 17, t.label, ticksize, "middle", "tick-label");
    }
  } else {
    // Aims at no more than eight intervals. An fmax of 0.5 gives a step of 0.1 and the labels 0.0,
    // 0.1 and so on up to 0.5.
    const double step = nicestep(a.fmax / 8.0);
    // As many decimals as the step's leading digit needs: 1 for 0.1, 2 for 0.05, 0 from 1 upwards.
    // The tolerance keeps a power of ten that came out slightly low from costing an extra digit.
    const int decimals = std::max(0, -static_cast<int>(std::floor(std::log10(step) + 1e-9)));
    // Multiplying by k, instead of adding the step repeatedly, keeps rounding errors from piling
    // up towards the last tick.
    for (int k = 0; k * step <= a.fmax * (1 + 1e-9); ++k) {
      const double x = a.x(k * step);
      if (k > 0) gridline(w, x, T, x, B);
      tick(w, "tick", x, B, x, B + 5);
      text(w, x, B + 17, fixed(k * step, decimals), ticksize, "middle", "tick-label");
    }
  }
  const std::string title =
      o.unit.empty() ? "frequency (cycles per time unit)" : "frequency (1/" + o.unit + ")";
  text(w, (L + a.right) / 2, B + 36, title, 12, "middle", "axis-title");
  w.close();
}

// Periods along the top, at the frequencies 1 / period; on a linear axis
// they stop short of the infinite end.
void periodaxis(SvgWriter& w, const Axes& a, const PlotOptions& o) {
  const double pmin = 1.0 / a.fmax;
  // On the linear axis frequency 0 would be an infinite period, so the longest one allowed is that
  // of the frequency 18 units right of the frame's left edge.
  const double pmax = a.logf ? 1.0 / a.fmin : 1.0 / (a.fmax * 18.0 / (a.right - L));
  // The candidates are round periods, but their positions come from the frequency axis, so a
  // period tick stands exactly above its frequency.
  const auto ticks = roundticks(pmin, pmax, [&](double p) { return a.x(1.0 / p); });
  w.open("g", {{"class", "paxis"}, {"fill", "#222"}});
  for (const Tick& t : ticks) {
    tick(w, "tick", t.x, T - 5, t.x, T);
    text(w, t.x, T - 9, t.label, ticksize, "middle", "tick-label");
  }
  text(w, (L + a.right) / 2, T - 29, o.unit.empty() ? "period (time units)" : "period (" + o.unit + ")", 12,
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
bool dense(const ParsedResult& r, const Axes& a) { return static_cast<double>(r.rows()) > 4 * (a.right - L); }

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
  // Reflects v across u to stand in for the missing neighbour of the first or last row. With u =
  // 0.01 and v = 0.02 the linear result is 0 and the logarithmic one 0.005.
  const auto mirror = [&](double u, double v) { return a.logf ? u * (u / v) : u + (u - v); };
  w.open("g", {{"class", "peak-bands"}, {"fill", bandfill}, {"fill-opacity", "0.3"}});
  // With many rows, bands that touch within a pixel are drawn as one.
  const bool merge = dense(r, a);
  // The band being gathered, as its left and right x; it is drawn once a later band does not touch
  // it, or after the loop.
  std::optional<std::pair<double, double>> pending;
  const auto draw = [&](double x0, double x1) {
    // A width of at least 1 keeps a narrow run visible.
    w.leaf("rect", {{"class", "peak-band"}, {"x", num(x0)}, {"y", num(T)}, {"width", num(std::max(x1 - x0, 1.0))},
                    {"height", num(B - T)}});
  };
  for (const PeakRun& run : runs) {
    // A run that starts at the first row, or ends at the last one, uses the mirrored neighbour.
    // This reads a second row, so such a run needs at least two rows in the file.
    const double flo = run.first > 0 ? half(f[run.first - 1], f[run.first]) : half(f[0], mirror(f[0], f[1]));
    const double fhi = run.last + 1 < r.rows() ? half(f[run.last], f[run.last + 1])
                                                : half(f[run.last], mirror(f[run.last], f[run.last - 1]));
    // Half a step beyond the outermost rows can leave the frame, so both ends are clamped. On a
    // linear axis the lower end may even be negative: rows at 0.01 and 0.05 give -0.01, which
    // becomes the left edge.
    const double x0 = std::max(L, flo > 0 ? a.x(flo) : L);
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

// The marks on every exceeding row and labels on the strongest peaks, each
// label where it touches no line, mark or other label.
void peaks(SvgWriter& w, const ParsedResult& r, const Axes& a, const std::vector<PeakRun>& runs,
           const std::vector<std::vector<Point>>& lines, const PlotOptions& o) {
  const auto& f = r.column(colfreq);
  const auto& g = r.column(colgxxc);
  constexpr double markr = 3;
  Obstacles obstacles;
  for (const auto& l : lines) obstacles.addline(l);
  w.open("g", {{"class", "peaks"}});
  // With many rows, one mark per cell of a mark's radius: the others would
  // be drawn over it.
  const bool thin = dense(r, a);
  std::set<std::pair<long, long>> cells;
  for (const PeakRun& run : runs)
    for (std::size_t i = run.first; i <= run.last; ++i) {
      const Point p{a.x(f[i]), a.y(g[i])};
      // The insertion fails when the cell already holds a mark, and the row is then skipped both
      // as a drawing and as an obstacle.
      if (thin && !cells.insert({std::lround(p.x / markr), std::lround(p.y / markr)}).second) continue;
      // The extra 0.5 covers the half of the 0.8 wide outline that lies outside the circle's
      // radius.
      obstacles.addbox({p.x - markr - 0.5, p.y - markr - 0.5, p.x + markr + 0.5, p.y + markr + 0.5});
      w.leaf("circle", {{"class", "peak-marker"}, {"cx", num(p.x)}, {"cy", num(p.y)}, {"r", num(markr)},
                        {"fill", markerfill}, {"stroke", markerstroke}, {"stroke-width", "0.8"}});
    }
  // Pointers allow sorting by strength without touching the caller's runs, which stay in frequency
  // order. The stable sort leaves equal ratios in that order too.
  std::vector<const PeakRun*> order;
  for (const PeakRun& run : runs) order.push_back(&run);
  std::stable_sort(order.begin(), order.end(), [](const PeakRun* u, const PeakRun* v) { return u->ratio > v->ratio; });
  const Box frame{L, T, a.right, B};
  std::size_t labelled = 0;
  for (const PeakRun* run : order) {
    // Counts labels placed, not peaks tried: a strong peak without a free spot is passed over and
    // leaves its label to a weaker one.
    if (labelled == maxlabels) break;
    const std::string s = periodtext(f[run->peak], o);
    // Only the width and height of this box are used; the position comes from placelabel.
    const Box size = textbox(s, labelsize, 0, 0);
    const auto spot = placelabel(obstacles, {a.x(f[run->peak]), a.y(g[run->peak])}, size.width(), size.height(),
                                 frame, 2.0);
    if (!spot) continue;
    ++labelled;
    // The label and its leader become obstacles themselves, so the weaker peaks that follow are
    // placed around them. All curves and marks had to be registered before the first label for the
    // same reason.
    obstacles.addtext(spot->box);
    if (spot->leader) {
      obstacles.addsegment(spot->from, spot->to);
      w.leaf("line", {{"class", "peak-leader"}, {"x1", num(spot->from.x)}, {"y1", num(spot->from.y)},
                      {"x2", num(spot->to.x)}, {"y2", num(spot->to.y)}, {"stroke", markerstroke},
                      {"stroke-width", "0.7"}});
    }
    const double x = (spot->box.x0 + spot->box.x1) / 2, baseline = spot->box.y0 + ascentem * labelsize;
    // data-row is the zero-based index among the parsed rows, from which the zero-frequency row
    // has been dropped.
    w.textelement("text", {{"class", "peak-label"}, {"x", num(x)}, {"y", num(baseline)},
                           {"font-size", num(labelsize)}, {"text-anchor", "middle"}, {"fill", markerstroke},
                           {"data-row", std::to_string(run->peak)}},
                  s);
  }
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

// Must add up the same steps as legend takes, since the box is drawn before its entries. With 10
// columns there are six one-line series and the three-line critical level: 12 + 6 * 18 + 46 + 18 =
// 184.
double legendheight(const std::vector<Series>& series) {
  double h = 2 * legendpad - 4;
  for (const Series& s : series) h += legendline * static_cast<double>(s.legend.size()) + 4;
  return h + legendline + 4;  // the marker entry
}

// Draws the legend box at the top of the column and returns its bottom edge, from which peaklist
// continues.
double legend(SvgWriter& w, const std::vector<Series>& series, const Sidebar& c) {
  const double height = legendheight(series);
  w.open("g", {{"class", "legend"}, {"font-size", num(legendsize)}, {"fill", "#222"}});
  w.leaf("rect", {{"x", num(c.x0)}, {"y", num(T)}, {"width", num(c.width)}, {"height", num(height)},
                  {"fill", "#ffffff"}, {"stroke", "#bbbbbb"}, {"stroke-width", "0.8"}});
  double y = T + legendpad + 5;  // the first sample line
  const double xs = c.x0 + legendpad, xt = xs + samplew + samplegap;
  for (const Series& s : series) {
    w.open("g", {{"class", "legend-entry"}, {"data-series", s.key}});
    // A minimum width of 1.2 keeps the sample of the thinnest curve, drawn at 0.9 in the plot,
    // easy to see.
    SvgWriter::Attrs line = {{"x1", num(xs)}, {"x2", num(xs + samplew)}, {"y1", num(y)}, {"y2", num(y)},
                             {"stroke", s.colour}, {"stroke-width", num(std::max(s.width, 1.2))}};
    if (*s.dash) line.push_back({"stroke-dasharray", s.dash});
    w.leaf("line", line);
    w.opentext("text", {{"x", num(xt)}, {"y", num(y + 4)}});
    for (std::size_t k = 0; k < s.legend.size(); ++k) {
      SvgWriter::Attrs at = {{"x", num(xt)}};
      if (k > 0) at.push_back({"dy", num(legendline)});
      // The blank after each line but the last separates the words when the text is read or copied
      // as one string; the line break itself is only a shift in position.
      w.textelement("tspan", at, (k + 1 < s.legend.size() ? s.legend[k] + " " : s.legend[k]));
    }
    w.close();
    w.close();
    y += legendline * static_cast<double>(s.legend.size()) + 4;
  }
  w.open("g", {{"class", "legend-entry"}, {"data-series", "markers"}});
  w.leaf("rect", {{"x", num(xs)}, {"y", num(y - 6)}, {"width", num(samplew)}, {"height", "12"}, {"fill", bandfill},
                  {"fill-opacity", "0.3"}});
  w.leaf("circle", {{"cx", num(xs + samplew / 2)}, {"cy", num(y)}, {"r", "3"}, {"fill", markerfill},
                    {"stroke", markerstroke}, {"stroke-width", "0.8"}});
  w.textelement("text", {{"x", num(xt)}, {"y", num(y + 4)}}, markerlegend);
  w.close();
  w.close();
  return T + height;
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
  // Gives two lines, or three when the peak passes the critical level. Both columnwidth and
  // peaklist use it, so the text measured is the text drawn.
  const double f = r.column(colfreq)[run.peak];
  std::vector<std::string> lines = {periodtext(f, o) + " (f = " + numlabel(f, 3) + ")", ratiotext(run.ratio)};
  if (r.abovecritical(run.peak)) lines.push_back(criticaltext(r));
  return lines;
}

// The peaks, strongest first, as many as the column holds.
void peaklist(SvgWriter& w, const ParsedResult& r, std::vector<PeakRun> runs, const Sidebar& c, double top,
              const PlotOptions& o) {
  w.open("g", {{"class", "peak-list"}, {"font-size", num(listsize)}, {"fill", "#222"}});
  const double x = c.x0 + 2;
  // The baseline of the next line to write; it moves down from here through the title and the
  // entries.
  double y = top + 18;
  if (runs.empty()) {
    textlines(w, "peak-none", x, y, {std::string(result_column(colgxxc).label) + " is nowhere above", "the 95 % \u03c7\u00b2 level"});
    w.close();
    return;
  }
  std::stable_sort(runs.begin(), runs.end(), [](const PeakRun& u, const PeakRun& v) { return u.ratio > v.ratio; });
  w.textelement("text", {{"class", "peak-list-title"}, {"x", num(x)}, {"y", num(y)}, {"font-weight", "bold"}},
                "Peaks, strongest first");
  y += 19;
  constexpr double gap = 6, last = H - 8;
  for (std::size_t k = 0; k < runs.size(); ++k) {
    const auto lines = peakentry(r, runs[k], o);
    const double height = listline * static_cast<double>(lines.size()) + gap;
    // Keep a line for "and N more" below it unless this is the last entry.
    const double lowest = k + 1 == runs.size() ? y + static_cast<double>(lines.size() - 1) * listline : y + height;
    // Adds the descenders below the baseline. For the last entry the test uses its own last line;
    // for an earlier one it uses the line after it, so there is still room there for the closing
    // count.
    if (lowest + descentem * listsize > last) {
      // The count includes the entry that did not fit: with 9 runs and a stop at k = 6 it says
      // "and 3 more".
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

// The width of the legend column: its widest text.
double columnwidth(const std::vector<Series>& series, const ParsedResult& r, const std::vector<PeakRun>& runs,
                   const PlotOptions& o) {
  double legendtext = textwidth(markerlegend, legendsize);
  for (const Series& s : series)
    for (const std::string& l : s.legend) legendtext = std::max(legendtext, textwidth(l, legendsize));
  // Mirrors the horizontal layout in legend: padding, sample line, gap, text and padding again.
  double width = legendpad + samplew + samplegap + legendtext + legendpad;
  // Measures the entries of all runs, including those peaklist may later leave out, because the
  // vertical room is not considered here.
  for (const PeakRun& run : runs) {
    const auto lines = peakentry(r, run, o);
    // The offsets are those of the drawing: 2 for the list's left edge, and 10 more for the
    // indented lines.
    for (std::size_t k = 0; k < lines.size(); ++k) width = std::max(width, (k ? 12 : 2) + textwidth(lines[k], listsize));
  }
  return width;
}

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

std::vector<PeakRun> peakruns(const ParsedResult& r) { return peakruns(r.column(colgxxc), r.column(colchi95)); }

// Groups neighbouring rows where g exceeds c into runs. With g = 1, 3, 5, 1 and c = 2 throughout
// there is one run, rows 1 to 2, with its peak at row 2 and a ratio of 2.5.
std::vector<PeakRun> peakruns(std::span<const double> g, std::span<const double> c) {
  if (g.size() != c.size()) throw std::invalid_argument("peakruns: the spectrum and the level differ in length");
  std::vector<PeakRun> runs;
  bool open = false;
  for (std::size_t i = 0; i < g.size(); ++i) {
    // Equality does not count as exceeding, and the negated form lets a NaN end a run as well. A
    // single such row splits a peak into two runs.
    if (!(g[i] > c[i])) {
      open = false;
      continue;
    }
    const double ratio = g[i] / c[i];
    if (!open) runs.push_back({i, i, i, ratio});
    open = true;
    PeakRun& run = runs.back();
    run.last = i;
    // The strict comparison keeps the first of several equally strong rows as the peak. Strength
    // is the ratio to the level, so the peak need not be the row with the largest g.
    if (ratio > run.ratio) run.ratio = ratio, run.peak = i;
  }
  return runs;
}

// The order of the first steps is fixed: the series and runs determine the texts, the texts the
// column width, and that width the frame's right edge, which the axes need before anything is
// drawn.
std::string plotsvg(const ParsedResult& r, const PlotOptions& o) {
  const auto series = serieslist(r);
  const auto runs = peakruns(r);
  const double cw = columnwidth(series, r, runs, o);
  // A column 200 wide starts at 788, which puts the frame's right edge at 760.
  const Sidebar column{W - margin - cw, cw};
  const Axes a = axesfor(r, series, o.logfrequency, column.x0 - columngap);
  const auto& f = r.column(colfreq);

  SvgWriter w(W, H);
  w.textelement("title", {}, "Spectrum of " + r.datafile);
  w.leaf("rect", {{"class", "background"}, {"x", "0"}, {"y", "0"}, {"width", num(W)}, {"height", num(H)},
                  {"fill", "#ffffff"}});
  w.open("g", {{"font-family", font}});
  text(w, W / 2, 22, titletext(r, o), 13, "middle", "title");
  // An estimated tau of 0 is the forced value of a negative estimate.
  if (r.tau == 0.0 && !r.prescribed) {
    SvgWriter::Attrs at = {{"class", "white-noise-note"}, {"x", num(W / 2)}, {"y", "37"}, {"font-size", "10.5"},
                           {"text-anchor", "middle"}, {"fill", "#b00020"}};
    w.textelement("text", at, whitenoisenote);
  }

  // SVG paints in document order, so the bands come first and lie under the grid, the curves and
  // the marks.
  bands(w, r, a, runs);
  poweraxis(w, a);
  frequencyaxis(w, a, o);
  periodaxis(w, a, o);

  // Keeps the points of each curve as drawn, thinned or not, for peaks to steer its labels around.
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

  peaks(w, r, a, runs, lines, o);
  // Drawn after the curves and marks so that the frame's outline stays unbroken where they reach
  // the edge.
  w.leaf("rect", {{"class", "frame"}, {"x", num(L)}, {"y", num(T)}, {"width", num(a.right - L)},
                  {"height", num(B - T)}, {"fill", "none"}, {"stroke", "#333"}, {"stroke-width", "1"}});
  const double bottom = legend(w, series, column);
  peaklist(w, r, runs, column, bottom, o);
  w.close();
  return w.finish();
}

}  // namespace vespra::plot
