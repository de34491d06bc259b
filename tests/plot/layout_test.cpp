// SPDX-License-Identifier: MIT
// Label placement on hand-made scenes (the rendered pictures are checked in
// the browser tests).
#include <gtest/gtest.h>

#include <algorithm>

#include "plot/layout.h"

using namespace vespra::plot;

TEST(PlotLayout, SegmentMeetsBox) {
  const Box b{10, 10, 20, 20};
  const struct {
    Point a, c;
    bool meets;
  } cases[] = {
      {{0, 0}, {30, 30}, true},    // through two corners, both ends outside
      {{0, 15}, {30, 15}, true},   // straight across
      {{15, 15}, {16, 16}, true},  // wholly inside
      {{0, 25}, {30, 25}, false},  // above
      {{0, 0}, {30, 5}, false},    // below, sloping
      {{0, 30}, {30, 21}, false},  // beside a corner
      {{20, 0}, {20, 30}, true},   // along a side
      {{5, 15}, {9.9, 15}, false}, // stops short
  };
  for (const auto& c : cases)
    EXPECT_EQ(meets(b, c.a, c.c), c.meets) << c.a.x << "," << c.a.y << " " << c.c.x << "," << c.c.y;
}

TEST(PlotLayout, LabelGoesNextToItsMarkClearOfLinesAndOtherLabels) {
  const Box area{0, 0, 400, 200};
  Obstacles o;
  // A line passing just above the mark at (200, 100): the label must go
  // above the line (a leader shows the mark) or below the mark.
  o.addline({{0, 92}, {400, 92}});
  o.addtext({150, 40, 250, 60});
  const auto p = placelabel(o, {200, 100}, 60, 12, area, 2);
  ASSERT_TRUE(p);
  EXPECT_FALSE(meets(p->box.grown(2), {0, 92}, {400, 92}));
  EXPECT_FALSE(p->box.overlaps({150, 40, 250, 60}));
  EXPECT_TRUE(area.contains(p->box));
  EXPECT_LT(std::max(p->box.x0 - 200, 200 - p->box.x1), 70);
  if (p->leader) {
    EXPECT_FALSE(meets({150, 40, 250, 60}, p->from, p->to));
  }

  // Lines every 10 units leave no room for a label 12 high.
  Obstacles dense;
  for (int k = 0; k <= 20; ++k) dense.addline({{0, 10.0 * k}, {400, 10.0 * k}});
  EXPECT_FALSE(placelabel(dense, {200, 100}, 60, 12, area, 2));
}
