// SPDX-License-Identifier: MIT
#include "plot/layout.h"

#include <algorithm>
#include <cmath>
#include <cstdint>

namespace vespra::plot {

namespace {

// DejaVu Sans advance widths of the printable ASCII characters, U+0020 to
// U+007E, in thousandths of an em (the font's own metrics, as a browser
// measures them).
constexpr std::uint16_t asciiwidth[95] = {
    318, 401, 460, 838, 636, 950, 780, 275, 390, 390, 500, 838, 318, 361, 318, 337, 636, 636, 636,
    636, 636, 636, 636, 636, 636, 636, 337, 337, 838, 838, 838, 531, 1000, 684, 686, 698, 770, 632,
    575, 775, 752, 295, 295, 656, 557, 863, 748, 787, 603, 787, 695, 635, 611, 732, 684, 989, 685,
    611, 685, 390, 337, 390, 838, 500, 500, 613, 635, 550, 635, 615, 352, 635, 634, 278, 278, 579,
    278, 974, 634, 612, 635, 635, 411, 521, 392, 634, 592, 818, 592, 592, 525, 636, 337, 636, 838};

// The few other characters the picture uses; anything else counts a full em.
std::uint16_t otherwidth(std::uint32_t cp) {
  switch (cp) {
    case 0x00b2: return 401;  // superscript two
    case 0x00b7: return 318;  // middle dot
    case 0x00d7: return 838;  // multiplication sign
    case 0x03c4: return 602;  // tau
    case 0x03c7: return 578;  // chi
    case 0x2212: return 838;  // minus sign
    case 0x221e: return 833;  // infinity
    default: return 1000;
  }
}

// The next code point of a UTF-8 text; a malformed byte counts as one
// character (the writer shows it as U+FFFD).
std::uint32_t next(std::string_view s, std::size_t& i) {
  const auto c = static_cast<unsigned char>(s[i]);
  std::size_t n = c < 0x80 ? 1 : (c & 0xE0) == 0xC0 ? 2 : (c & 0xF0) == 0xE0 ? 3 : (c & 0xF8) == 0xF0 ? 4 : 1;
  if (i + n > s.size()) n = 1;
  std::uint32_t cp = n == 1 ? c : c & (0x7F >> n);
  for (std::size_t k = 1; k < n; ++k) cp = (cp << 6) | (static_cast<unsigned char>(s[i + k]) & 0x3F);
  i += n;
  return cp;
}

}  // namespace

double textwidth(std::string_view text, double size) {
  double units = 0;
  for (std::size_t i = 0; i < text.size();) {
    const std::uint32_t cp = next(text, i);
    units += cp >= 0x20 && cp < 0x7F ? asciiwidth[cp - 0x20] : otherwidth(cp);
  }
  return units / 1000.0 * size;
}

Box textbox(std::string_view text, double size, double x, double baseline) {
  const double half = textwidth(text, size) / 2 + 1;
  return {x - half, baseline - ascentem * size, x + half, baseline + descentem * size};
}

bool meets(const Box& b, Point a, Point c) {
  // Liang-Barsky: clip the segment's parameter range against each side.
  double t0 = 0, t1 = 1;
  const double dx = c.x - a.x, dy = c.y - a.y;
  const double p[4] = {-dx, dx, -dy, dy};
  const double q[4] = {a.x - b.x0, b.x1 - a.x, a.y - b.y0, b.y1 - a.y};
  for (int k = 0; k < 4; ++k) {
    if (p[k] == 0) {
      if (q[k] < 0) return false;  // parallel to this side and outside it
      continue;
    }
    const double t = q[k] / p[k];
    if (p[k] < 0) t0 = std::max(t0, t);
    else t1 = std::min(t1, t);
    if (t0 > t1) return false;
  }
  return true;
}

void Obstacles::addline(std::vector<Point> points) { lines_.push_back(std::move(points)); }

bool Obstacles::crossestext(Point a, Point b) const {
  return std::any_of(texts_.begin(), texts_.end(), [&](const Box& t) { return meets(t, a, b); });
}

bool Obstacles::hit(const Box& b) const {
  for (const Box& o : boxes_)
    if (o.overlaps(b)) return true;
  for (const Box& o : texts_)
    if (o.overlaps(b)) return true;
  for (const auto& [a, c] : segments_)
    if (meets(b, a, c)) return true;
  for (const auto& line : lines_) {
    if (line.empty()) continue;
    // Points run left to right: only the segments reaching into the box's
    // columns can meet it.
    auto it = std::lower_bound(line.begin(), line.end(), b.x0, [](const Point& p, double x) { return p.x < x; });
    std::size_t i = static_cast<std::size_t>(it - line.begin());
    if (i > 0) --i;
    if (line.size() == 1 && line[0].x >= b.x0 && line[0].x <= b.x1 && line[0].y >= b.y0 && line[0].y <= b.y1)
      return true;
    for (; i + 1 < line.size() && line[i].x <= b.x1; ++i)
      if (meets(b, line[i], line[i + 1])) return true;
  }
  return false;
}

std::optional<Placement> placelabel(const Obstacles& obstacles, Point anchor, double w, double h, const Box& area,
                                    double clearance) {
  constexpr double gap = 4;      // between a mark and a label right above it
  constexpr double step = 3;     // of the search, in user units
  constexpr double near = 12;    // farther than this from the mark, a leader shows what is labelled
  constexpr double markr = 4;    // the leader starts outside the mark
  constexpr double far = 70;     // a label farther away than this would not read as the mark's
  struct Candidate {
    double cost;
    Box box;
  };
  std::vector<Candidate> cands;
  const double offsets[] = {0, -0.3, 0.3, -0.6, 0.6, -1.0, 1.0, -1.5, 1.5, -2.0, 2.0};
  const double lox = area.x0 + clearance, hix = area.x1 - clearance;
  const double loy = area.y0 + clearance, hiy = area.y1 - clearance;
  if (hix - lox < w || hiy - loy < h) return std::nullopt;
  // One row of candidates with their tops at y, spread about the mark.
  const auto row = [&](double y) {
    for (double f : offsets) {
      const double x0 = std::clamp(anchor.x + f * w - w / 2, lox, hix - w);
      cands.push_back({0, {x0, y, x0 + w, y + h}});
    }
  };
  for (int below = 0; below <= 1; ++below)
    for (int k = 0;; ++k) {
      const double y0 = below ? anchor.y + gap + k * step : anchor.y - gap - h - k * step;
      if (below ? y0 + h > hiy : y0 < loy) {
        // The mark is near the top: the highest row left.
        if (k == 0 && !below) row(loy);
        break;
      }
      row(y0);
    }
  for (Candidate& c : cands) {
    const double dx = std::max({c.box.x0 - anchor.x, 0.0, anchor.x - c.box.x1});
    const double dy = std::max({c.box.y0 - anchor.y, 0.0, anchor.y - c.box.y1});
    // Above is where a reader looks first; below costs more than beside.
    c.cost = dy * (c.box.y0 > anchor.y ? 1.6 : 1.0) + 0.8 * dx;
  }
  std::stable_sort(cands.begin(), cands.end(), [](const Candidate& u, const Candidate& v) { return u.cost < v.cost; });
  for (const Candidate& c : cands) {
    if (obstacles.hit(c.box.grown(clearance))) continue;
    Placement p{c.box, false, {}, {}};
    const Point to{std::clamp(anchor.x, c.box.x0, c.box.x1), std::clamp(anchor.y, c.box.y0, c.box.y1)};
    const double len = std::hypot(to.x - anchor.x, to.y - anchor.y);
    if (len > far) continue;
    if (len > near) {
      p.leader = true;
      p.from = {anchor.x + (to.x - anchor.x) * markr / len, anchor.y + (to.y - anchor.y) * markr / len};
      p.to = to;
      if (obstacles.crossestext(p.from, p.to)) continue;
    }
    return p;
  }
  return std::nullopt;
}

}  // namespace vespra::plot
