#include "plot/spectrumplot.h"

#include <algorithm>
#include <charconv>
#include <cmath>

#include "plot/svgwriter.h"

namespace vespra::plot {

namespace {

// Canvas and plot frame, in user units.
constexpr double W = 800, H = 500;
constexpr double L = 78, R = 780, T = 80, B = 425;
constexpr const char* font = "DejaVu Sans, Liberation Sans, Arial, Helvetica, sans-serif";
constexpr double charw11 = 6.4;  // mean glyph advance at font size 11, for layout estimates

struct Style {
  int col;
  const char* legend;
  const char* colour;
  double width;
  const char* dash;
  double opacity;
};

// Legend order; the drawing order is the reverse, so the corrected spectrum
// lies on top of everything.
const std::vector<Style>& styles() {
  static const std::vector<Style> s = {
      {colgxxc, "Gxx_corr (bias-corrected)", "#1f3a93", 1.6, "", 1.0},
      {colgxx, "Gxx (uncorrected)", "#8c96a3", 0.8, "", 0.75},
      {colgredth, "Gred_th (theoretical AR(1))", "#d62728", 1.5, "", 1.0},
      {colchi90, "90 % \u03c7\u00b2 level", "#f2a541", 1.1, "2 3", 1.0},
      {colchi95, "95 % \u03c7\u00b2 level", "#e06c00", 1.2, "7 3", 1.0},
      {colchi99, "99 % \u03c7\u00b2 level", "#9c3d00", 1.2, "12 3 3 3", 1.0},
      {colmc95, "95 % MC level", "#2ca02c", 1.2, "7 3", 1.0},
      {colmc99, "99 % MC level", "#17601a", 1.2, "12 3 3 3", 1.0},
  };
  return s;
}
constexpr const char* markerlegend = "Gxx_corr above 95 % \u03c7\u00b2";
constexpr const char* markerfill = "#ffb300";
constexpr const char* markerstroke = "#6d3f00";

const Style& styleof(int col) {
  for (const Style& s : styles())
    if (s.col == col) return s;
  throw std::logic_error("column without a style");
}

std::string minus(std::string s) {
  // A typographic minus sign for negative labels.
  if (!s.empty() && s[0] == '-') s.replace(0, 1, "\u2212");
  return s;
}

struct Axes {
  double fmax = 1.0;
  int lo = 0, hi = 1;  // decades of the power axis
  double x(double f) const { return L + f / fmax * (R - L); }
  double y(double v) const { return B - (std::log10(v) - lo) / (hi - lo) * (B - T); }
};

Axes axesfor(const ResultFile& r) {
  Axes a;
  a.fmax = r.column(colfreq).back();
  double vmin = HUGE_VAL, vmax = -HUGE_VAL;
  for (int c : plottedcolumns(r.ncol))
    for (double v : r.column(c)) vmin = std::min(vmin, v), vmax = std::max(vmax, v);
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

std::string fixed(double v, int decimals) {
  char buf[64];
  const auto res = std::to_chars(buf, buf + sizeof buf, v, std::chars_format::fixed, decimals);
  return std::string(buf, res.ptr);
}

struct Box {
  double x0, y0, x1, y1;
  bool overlaps(const Box& o) const { return x0 < o.x1 && o.x0 < x1 && y0 < o.y1 && o.y0 < y1; }
  bool contains(double x, double y) const { return x >= x0 && x <= x1 && y >= y0 && y <= y1; }
};

// Places the legend in the corner of the frame that hides the fewest points.
Box legendbox(const ResultFile& r, const Axes& a, std::size_t entries, std::size_t maxchars) {
  const double w = 8 + 26 + 6 + static_cast<double>(maxchars) * charw11 + 8;
  const double h = 8 + 15.0 * static_cast<double>(entries);
  const double m = 8;
  const Box corners[] = {{R - m - w, T + m, R - m, T + m + h},
                         {R - m - w, B - m - h, R - m, B - m},
                         {L + m, B - m - h, L + m + w, B - m},
                         {L + m, T + m, L + m + w, T + m + h}};
  const Box* best = &corners[0];
  std::size_t fewest = static_cast<std::size_t>(-1);
  for (const Box& c : corners) {
    std::size_t hidden = 0;
    for (int col : plottedcolumns(r.ncol))
      for (std::size_t i = 0; i < r.rows(); ++i)
        hidden += c.contains(a.x(r.column(colfreq)[i]), a.y(r.column(col)[i]));
    if (hidden < fewest) fewest = hidden, best = &c;
  }
  return *best;
}

std::string points(const ResultFile& r, const Axes& a, int col) {
  std::string s;
  const auto& f = r.column(colfreq);
  const auto& v = r.column(col);
  for (std::size_t i = 0; i < r.rows(); ++i) {
    if (i) s += ' ';
    s += num(a.x(f[i])) + "," + num(a.y(v[i]));
  }
  return s;
}

void text(SvgWriter& w, double x, double y, std::string_view s, double size, const char* anchor,
          const std::string& cls = "") {
  SvgWriter::Attrs at;
  if (!cls.empty()) at.push_back({"class", cls});
  at.insert(at.end(), {{"x", num(x)}, {"y", num(y)}, {"font-size", num(size)}, {"text-anchor", anchor}});
  w.textelement("text", at, s);
}

void poweraxis(SvgWriter& w, const Axes& a) {
  const int decades = a.hi - a.lo;
  const int every = (decades + 9) / 10;  // at most about ten labels
  w.open("g", {{"class", "yaxis"}, {"fill", "#222"}});
  for (int k = a.lo; k <= a.hi; ++k) {
    const double y = a.y(std::pow(10.0, k));
    if (k > a.lo && k < a.hi)
      w.leaf("line", {{"class", "grid"}, {"x1", num(L)}, {"x2", num(R)}, {"y1", num(y)}, {"y2", num(y)},
                      {"stroke", "#e4e4e4"}, {"stroke-width", "0.8"}});
    w.leaf("line", {{"class", "tick"}, {"x1", num(L - 5)}, {"x2", num(L)}, {"y1", num(y)}, {"y2", num(y)},
                    {"stroke", "#333"}});
    if ((k - a.lo) % every == 0) {
      w.opentext("text", {{"class", "tick-label"}, {"x", num(L - 8)}, {"y", num(y + 4)}, {"font-size", "11"},
                          {"text-anchor", "end"}});
      w.content("10");
      w.textelement("tspan", {{"dy", "-5"}, {"font-size", "8"}}, minus(std::to_string(k)));
      w.close();
    }
    if (decades <= 6 && k < a.hi)
      for (int m = 2; m <= 9; ++m) {
        const double ym = a.y(m * std::pow(10.0, k));
        w.leaf("line", {{"class", "minor-tick"}, {"x1", num(L - 3)}, {"x2", num(L)}, {"y1", num(ym)},
                        {"y2", num(ym)}, {"stroke", "#333"}, {"stroke-width", "0.7"}});
      }
  }
  w.textelement("text", {{"class", "axis-title"}, {"x", "0"}, {"y", "0"}, {"font-size", "12"},
                         {"text-anchor", "middle"},
                         {"transform", "translate(18 " + num((T + B) / 2) + ") rotate(-90)"}},
                "Power");
  w.close();
}

void frequencyaxis(SvgWriter& w, const Axes& a) {
  const double step = nicestep(a.fmax / 8.0);
  const int decimals = std::max(0, -static_cast<int>(std::floor(std::log10(step) + 1e-9)));
  w.open("g", {{"class", "xaxis"}, {"fill", "#222"}});
  for (int k = 0; k * step <= a.fmax * (1 + 1e-9); ++k) {
    const double x = a.x(k * step);
    if (k > 0)
      w.leaf("line", {{"class", "grid"}, {"x1", num(x)}, {"x2", num(x)}, {"y1", num(T)}, {"y2", num(B)},
                      {"stroke", "#eeeeee"}, {"stroke-width", "0.8"}});
    w.leaf("line", {{"class", "tick"}, {"x1", num(x)}, {"x2", num(x)}, {"y1", num(B)}, {"y2", num(B + 5)},
                    {"stroke", "#333"}});
    text(w, x, B + 17, fixed(k * step, decimals), 11, "middle", "tick-label");
  }
  text(w, (L + R) / 2, B + 34, "Frequency", 12, "middle", "axis-title");
  w.close();
}

// Periods along the top: round values first (1, then 2 and 5, then 3, then
// the rest of each decade), each kept only where its label has room.
void periodaxis(SvgWriter& w, const Axes& a) {
  const double pmin = 1.0 / a.fmax;
  const double pmax = 1.0 / (a.fmax * 18.0 / (R - L));  // keep clear of the infinite end
  const std::vector<std::vector<double>> levels = {{1}, {2, 5}, {3}, {1.5, 2.5, 4, 6, 8}};
  struct Tick {
    double x, p;
    std::string label;
  };
  std::vector<Tick> ticks;
  for (const auto& mantissas : levels)
    for (int e = static_cast<int>(std::floor(std::log10(pmin))); e <= static_cast<int>(std::ceil(std::log10(pmax)));
         ++e)
      for (double m : mantissas) {
        const double p = m * std::pow(10.0, e);
        if (p < pmin * (1 - 1e-9) || p > pmax) continue;
        const double x = a.x(1.0 / p);
        std::string label = numlabel(p, 3);
        const double half = static_cast<double>(textlength(label)) * charw11 / 2;
        bool room = true;
        for (const Tick& t : ticks)
          room = room && std::fabs(t.x - x) >= half + static_cast<double>(textlength(t.label)) * charw11 / 2 + 8;
        if (room) ticks.push_back({x, p, std::move(label)});
      }
  std::sort(ticks.begin(), ticks.end(), [](const Tick& u, const Tick& v) { return u.x < v.x; });
  w.open("g", {{"class", "paxis"}, {"fill", "#222"}});
  for (const Tick& t : ticks) {
    w.leaf("line", {{"class", "tick"}, {"x1", num(t.x)}, {"x2", num(t.x)}, {"y1", num(T - 5)}, {"y2", num(T)},
                    {"stroke", "#333"}});
    text(w, t.x, T - 9, t.label, 11, "middle", "tick-label");
  }
  text(w, (L + R) / 2, T - 27, "Period", 12, "middle", "axis-title");
  w.close();
}

std::string peaktext(double f) { return "f = " + numlabel(f) + " (P = " + numlabel(1.0 / f) + ")"; }

void peaks(SvgWriter& w, const ResultFile& r, const Axes& a, const std::vector<PeakRun>& runs, bool bands,
           const Box& legend) {
  const auto& f = r.column(colfreq);
  const auto& g = r.column(colgxxc);
  if (bands) {
    // The band of a run reaches half a frequency step beyond its outer rows.
    w.open("g", {{"class", "peak-bands"}, {"fill", "#ffd54f"}, {"fill-opacity", "0.3"}});
    for (const PeakRun& run : runs) {
      const double dlo = run.first > 0 ? f[run.first] - f[run.first - 1] : f[1] - f[0];
      const double dhi = run.last + 1 < r.rows() ? f[run.last + 1] - f[run.last] : f[run.last] - f[run.last - 1];
      const double x0 = std::max(L, a.x(f[run.first] - dlo / 2));
      const double x1 = std::min(R, a.x(f[run.last] + dhi / 2));
      w.leaf("rect", {{"class", "peak-band"}, {"x", num(x0)}, {"y", num(T)}, {"width", num(std::max(x1 - x0, 1.0))},
                      {"height", num(B - T)}});
    }
    w.close();
    return;
  }
  w.open("g", {{"class", "peaks"}});
  for (const PeakRun& run : runs)
    for (std::size_t i = run.first; i <= run.last; ++i)
      w.leaf("circle", {{"class", "peak-marker"}, {"cx", num(a.x(f[i]))}, {"cy", num(a.y(g[i]))}, {"r", "3"},
                        {"fill", markerfill}, {"stroke", markerstroke}, {"stroke-width", "0.8"}});
  // Labels for the strongest runs, where they fit.
  std::vector<const PeakRun*> order;
  for (const PeakRun& run : runs) order.push_back(&run);
  std::stable_sort(order.begin(), order.end(), [](const PeakRun* u, const PeakRun* v) { return u->ratio > v->ratio; });
  std::vector<Box> placed = {legend};
  std::size_t labelled = 0;
  for (const PeakRun* run : order) {
    if (labelled == 5) break;
    const std::string s = "f = " + numlabel(f[run->peak]);
    const double wd = static_cast<double>(textlength(s)) * charw11 * 10 / 11;
    const double x = std::clamp(a.x(f[run->peak]), L + wd / 2 + 2, R - wd / 2 - 2);
    const double y = std::max(a.y(g[run->peak]) - 8, T + 13);
    const Box box{x - wd / 2 - 2, y - 11, x + wd / 2 + 2, y + 3};
    if (std::any_of(placed.begin(), placed.end(), [&](const Box& b) { return b.overlaps(box); })) continue;
    placed.push_back(box);
    ++labelled;
    w.textelement("text", {{"class", "peak-label"}, {"x", num(x)}, {"y", num(y)},
                           {"font-size", "10"}, {"text-anchor", "middle"}, {"fill", markerstroke}},
                  s);
  }
  w.close();
}

void legend(SvgWriter& w, const ResultFile& r, const Box& box) {
  w.open("g", {{"class", "legend"}, {"font-size", "11"}, {"fill", "#222"}});
  w.leaf("rect", {{"x", num(box.x0)}, {"y", num(box.y0)}, {"width", num(box.x1 - box.x0)},
                  {"height", num(box.y1 - box.y0)}, {"fill", "#ffffff"}, {"fill-opacity", "0.88"},
                  {"stroke", "#bbbbbb"}, {"stroke-width", "0.8"}});
  const auto cols = plottedcolumns(r.ncol);
  double y = box.y0 + 4 + 7.5;
  const double xs = box.x0 + 8, xt = xs + 26 + 6;
  for (const Style& s : styles()) {
    if (std::find(cols.begin(), cols.end(), s.col) == cols.end()) continue;
    w.open("g", {{"class", "legend-entry"}, {"data-column", std::to_string(s.col)}});
    SvgWriter::Attrs line = {{"x1", num(xs)}, {"x2", num(xs + 26)}, {"y1", num(y)}, {"y2", num(y)},
                             {"stroke", s.colour}, {"stroke-width", num(std::max(s.width, 1.2))}};
    if (*s.dash) line.push_back({"stroke-dasharray", s.dash});
    w.leaf("line", line);
    w.textelement("text", {{"x", num(xt)}, {"y", num(y + 4)}}, s.legend);
    w.close();
    y += 15;
  }
  w.open("g", {{"class", "legend-entry"}, {"data-column", "markers"}});
  w.leaf("rect", {{"x", num(xs)}, {"y", num(y - 6)}, {"width", "26"}, {"height", "12"}, {"fill", "#ffd54f"},
                  {"fill-opacity", "0.3"}});
  w.leaf("circle", {{"cx", num(xs + 13)}, {"cy", num(y)}, {"r", "3"}, {"fill", markerfill}, {"stroke", markerstroke},
                    {"stroke-width", "0.8"}});
  w.textelement("text", {{"x", num(xt)}, {"y", num(y + 4)}}, markerlegend);
  w.close();
  w.close();
}

std::string titletext(const ResultFile& r) {
  return r.datafile + "  \u00b7  \u03c4 = " + numlabel(r.tau) + "  \u00b7  dof = " + numlabel(r.dof) +
         "  \u00b7  6-dB bandwidth = " + numlabel(r.bandwidth);
}

// The peak frequencies of the runs, the strongest first, as many as fit.
std::string peaklist(const ResultFile& r, std::vector<PeakRun> runs) {
  if (runs.empty()) return "Gxx_corr is nowhere above the 95 % \u03c7\u00b2 level";
  std::stable_sort(runs.begin(), runs.end(), [](const PeakRun& u, const PeakRun& v) { return u.ratio > v.ratio; });
  std::string s = "Gxx_corr above the 95 % \u03c7\u00b2 level, strongest first: ";
  const std::size_t budget = 118, tail = 16;  // room kept for " and 99 more"
  for (std::size_t k = 0; k < runs.size(); ++k) {
    const std::string item = peaktext(r.column(colfreq)[runs[k].peak]);
    const std::size_t need = textlength(s) + 2 + textlength(item) + (k + 1 < runs.size() ? tail : 0);
    if (k > 0 && need > budget) return s + " and " + std::to_string(runs.size() - k) + " more";
    if (k > 0) s += ", ";
    s += item;
  }
  return s;
}

}  // namespace

std::string numlabel(double v, int sig) {
  if (std::isnan(v)) return "NaN";
  if (std::isinf(v)) return v > 0 ? "\u221e" : "\u2212\u221e";
  if (v == 0.0) return "0";
  char buf[64];
  const double a = std::fabs(v);
  std::string s;
  if (a >= 1e-4 && a < 1e6) {
    const int e = static_cast<int>(std::floor(std::log10(a)));
    const auto res = std::to_chars(buf, buf + sizeof buf, v, std::chars_format::fixed, std::max(0, sig - 1 - e));
    s.assign(buf, res.ptr);
    if (s.find('.') != std::string::npos) {
      while (s.back() == '0') s.pop_back();
      if (s.back() == '.') s.pop_back();
    }
    return s;
  }
  const auto res = std::to_chars(buf, buf + sizeof buf, v, std::chars_format::scientific, sig - 1);
  s.assign(buf, res.ptr);
  const auto epos = s.find('e');
  std::string mant = s.substr(0, epos);
  if (mant.find('.') != std::string::npos) {
    while (mant.back() == '0') mant.pop_back();
    if (mant.back() == '.') mant.pop_back();
  }
  return mant + "e" + std::to_string(std::stoi(s.substr(epos + 1)));
}

std::vector<PeakRun> peakruns(const ResultFile& r) {
  std::vector<PeakRun> runs;
  const auto& g = r.column(colgxxc);
  const auto& c = r.column(colchi95);
  bool open = false;
  for (std::size_t i = 0; i < r.rows(); ++i) {
    if (!(g[i] > c[i])) {
      open = false;
      continue;
    }
    const double ratio = g[i] / c[i];
    if (!open) runs.push_back({i, i, i, ratio});
    open = true;
    PeakRun& run = runs.back();
    run.last = i;
    if (ratio > run.ratio) run.ratio = ratio, run.peak = i;
  }
  return runs;
}

std::string plotsvg(const ResultFile& r) {
  const Axes a = axesfor(r);
  const auto cols = plottedcolumns(r.ncol);
  const auto runs = peakruns(r);

  std::size_t entries = 1, maxchars = textlength(markerlegend);
  for (int c : cols) ++entries, maxchars = std::max(maxchars, textlength(styleof(c).legend));
  const Box lbox = legendbox(r, a, entries, maxchars);

  SvgWriter w(W, H);
  w.textelement("title", {}, "Spectrum of " + r.datafile);
  w.leaf("rect", {{"class", "background"}, {"x", "0"}, {"y", "0"}, {"width", num(W)}, {"height", num(H)},
                  {"fill", "#ffffff"}});
  w.open("g", {{"font-family", font}});
  text(w, W / 2, 22, titletext(r), 13, "middle", "title");

  peaks(w, r, a, runs, true, lbox);
  poweraxis(w, a);
  frequencyaxis(w, a);
  periodaxis(w, a);

  w.open("g", {{"class", "series"}, {"fill", "none"}, {"stroke-linejoin", "round"}});
  const auto& st = styles();
  for (auto it = st.rbegin(); it != st.rend(); ++it) {
    if (std::find(cols.begin(), cols.end(), it->col) == cols.end()) continue;
    SvgWriter::Attrs at = {{"class", "series-line"},
                           {"data-column", std::to_string(it->col)},
                           {"data-label", columnlabels()[static_cast<std::size_t>(it->col - 1)]},
                           {"stroke", it->colour},
                           {"stroke-width", num(it->width)}};
    if (*it->dash) at.push_back({"stroke-dasharray", it->dash});
    if (it->opacity < 1.0) at.push_back({"stroke-opacity", num(it->opacity)});
    at.push_back({"points", points(r, a, it->col)});
    w.leaf("polyline", at);
  }
  w.close();

  peaks(w, r, a, runs, false, lbox);
  w.leaf("rect", {{"class", "frame"}, {"x", num(L)}, {"y", num(T)}, {"width", num(R - L)}, {"height", num(B - T)},
                  {"fill", "none"}, {"stroke", "#333"}, {"stroke-width", "1"}});
  legend(w, r, lbox);
  text(w, L, H - 12, peaklist(r, runs), 11, "start", "peak-list");
  w.close();
  return w.finish();
}

}  // namespace vespra::plot
