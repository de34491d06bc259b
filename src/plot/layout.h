// SPDX-License-Identifier: MIT
// Placing texts on the picture without covering data: estimated text
// extents, and a search for the free spot nearest to a point among lines,
// boxes and other texts.
#pragma once

#include <optional>
#include <string_view>
#include <utility>
#include <vector>

namespace vespra::plot {

struct Point {
  double x = 0, y = 0;
};

struct Box {
  double x0 = 0, y0 = 0, x1 = 0, y1 = 0;
  double width() const { return x1 - x0; }
  double height() const { return y1 - y0; }
  bool overlaps(const Box& o) const { return x0 < o.x1 && o.x0 < x1 && y0 < o.y1 && o.y0 < y1; }
  bool contains(const Box& o) const { return o.x0 >= x0 && o.x1 <= x1 && o.y0 >= y0 && o.y1 <= y1; }
  Box grown(double d) const { return {x0 - d, y0 - d, x1 + d, y1 + d}; }
};

// The advance width of a UTF-8 text at font size `size`, from the glyph
// widths of DejaVu Sans, the first and widest of the fonts the picture asks
// for; a text is never wider in a renderer that falls back to the others.
double textwidth(std::string_view text, double size);

// The vertical extent of a text line around its baseline, as a renderer
// reports it (the font's ascent and descent), with a little to spare.
constexpr double ascentem = 0.95, descentem = 0.25;

// The box of a text with anchor "middle" at (x, baseline).
Box textbox(std::string_view text, double size, double x, double baseline);

// Whether the segment from a to b meets the box.
bool meets(const Box& b, Point a, Point c);

// What a new text must not touch.
class Obstacles {
 public:
  // A drawn line through points of increasing x.
  void addline(std::vector<Point> points);
  // A mark: a text keeps off it, a leader line may run to it.
  void addbox(const Box& b) { boxes_.push_back(b); }
  // A text: neither a new text nor its leader may touch it.
  void addtext(const Box& b) { texts_.push_back(b); }
  void addsegment(Point a, Point b) { segments_.push_back({a, b}); }
  bool hit(const Box& b) const;
  bool crossestext(Point a, Point b) const;

 private:
  std::vector<std::vector<Point>> lines_;
  std::vector<Box> boxes_, texts_;
  std::vector<std::pair<Point, Point>> segments_;
};

// A spot for a label of size w x h near `anchor` (a mark on a curve): the
// free box inside `area`, clear of every obstacle by `clearance`, that is
// nearest above the anchor, else beside or below it, within a leader's
// reach; none when there is no such box. `leader` tells whether the box stands off the anchor far
// enough to need a line back to it.
struct Placement {
  Box box;
  bool leader = false;
  Point from, to;  // the leader, from the anchor to the box's edge
};
std::optional<Placement> placelabel(const Obstacles& obstacles, Point anchor, double w, double h, const Box& area,
                                    double clearance);

}  // namespace vespra::plot
