// The icon view's flow arithmetic agrees with a plain walk over every item:
// the item under a point and the items in a band, for several widths, tile
// sizes and section shapes (titled, untitled, collapsed to nothing).

#include "views/files/TileFlow.h"

#include <gtest/gtest.h>

#include <random>

using namespace vantorell;

namespace {

TEST(TileFlowTest, HitsAndBandsAgreeWithAWalkOverEveryItem) {
  std::mt19937 random(11);
  struct Shape {
    qreal width;
    qreal tile;
    std::vector<TileFlow::Section> sections;
    bool mirrored = false;
  };
  const std::vector<Shape> shapes = {
      {800, 112, {{7, false}}},
      {100, 112, {{3, false}}}, // narrower than one tile: one column
      {1000, 80, {{13, true}, {0, true}, {1, true}, {26, true}}},
      {530, 200, {{5, true}, {0, true}}},
      {0, 112, {}},
      {800, 112, {{7, false}}, true},
      {1000, 80, {{13, true}, {0, true}, {1, true}, {26, true}}, true},
  };
  for (const Shape &shape : shapes) {
    TileFlow flow;
    flow.layout(shape.width, shape.tile, shape.sections, shape.mirrored);
    ASSERT_GE(flow.columns(), 1);
    for (int probe = 0; probe < 400; ++probe) {
      const qreal height = std::max<qreal>(1, flow.contentHeight());
      const QPointF point(std::uniform_real_distribution<qreal>(-5, shape.width + 5)(random),
                          std::uniform_real_distribution<qreal>(-5, height + 5)(random));
      const TileFlow::Hit hit = flow.hit(point);
      int walked = -1;
      int walkedSection = -1;
      for (int s = 0; s < flow.sectionCount(); ++s)
        for (int k = 0; k < flow.count(s); ++k)
          if (flow.itemRect(s, k).contains(point)) {
            walked = k;
            walkedSection = s;
          }
      EXPECT_EQ(hit.item, walked) << point.x() << "," << point.y();
      if (walked >= 0) {
        EXPECT_EQ(hit.section, walkedSection);
      }

      const qreal top = point.y();
      const qreal bottom = top + std::uniform_real_distribution<qreal>(1, 500)(random);
      for (int s = 0; s < flow.sectionCount(); ++s) {
        const auto [from, to] = flow.itemsBetween(s, top, bottom);
        for (int k = 0; k < flow.count(s); ++k) {
          const QRectF rect = flow.itemRect(s, k);
          const bool meets = rect.bottom() > top && rect.top() < bottom;
          if (meets) {
            EXPECT_TRUE(k >= from && k < to) << "section " << s << " item " << k << " band " << top << "-" << bottom;
          }
        }
        // The range holds no row wholly outside the band.
        for (int k = from; k < to; ++k)
          EXPECT_TRUE(flow.itemRect(s, k).bottom() > top - flow.rowStep() &&
                      flow.itemRect(s, k).top() < bottom + flow.rowStep());
      }
    }
  }
}

// A mirrored flow is the plain one reflected: each row starts at the right.
TEST(TileFlowTest, AMirroredFlowFillsEachRowFromTheRight) {
  TileFlow plain;
  TileFlow mirrored;
  plain.layout(800, 112, {{7, false}});
  mirrored.layout(800, 112, {{7, false}}, true);
  for (int k = 0; k < 7; ++k) {
    const QRectF left = plain.itemRect(0, k);
    const QRectF right = mirrored.itemRect(0, k);
    EXPECT_EQ(right.top(), left.top()) << k;
    EXPECT_EQ(right.size(), left.size()) << k;
    EXPECT_DOUBLE_EQ(right.left(), 800 - left.right()) << k;
  }
  // The first item is the rightmost of the first row.
  EXPECT_DOUBLE_EQ(mirrored.itemRect(0, 0).right(), 800 - TileFlow::kInsetRight);
  EXPECT_LT(mirrored.itemRect(0, 1).right(), mirrored.itemRect(0, 0).left());
  EXPECT_EQ(mirrored.hit(mirrored.itemRect(0, 1).center()).item, 1);
}

TEST(TileFlowTest, HeadersAndCollapsedSectionsTakeTheirPlace) {
  TileFlow flow;
  flow.layout(800, 112, {{0, true}, {6, true}});
  EXPECT_EQ(flow.headerRect(0), QRectF(0, 0, 800, 44));
  // A collapsed month: its header alone, no insets and no rows.
  EXPECT_EQ(flow.sectionRect(0).height(), 44);
  EXPECT_EQ(flow.headerRect(1).top(), 44);
  EXPECT_EQ(flow.itemRect(1, 0), QRectF(16, 44 + 44 + 8, 120, 156));
  EXPECT_EQ(flow.itemRect(1, 5), QRectF(16, 44 + 44 + 8 + 172, 120, 156));
  EXPECT_TRUE(flow.hit(QPointF(400, 50)).header);
  EXPECT_EQ(flow.hit(QPointF(400, 50)).section, 1);
  EXPECT_EQ(flow.contentHeight(), 44 + 44 + 8 + 156 + 16 + 156 + 20);

  // Every month collapsed: the headers lie one under the other. An untitled
  // section keeps its insets even when empty.
  flow.layout(800, 112, {{0, true}, {0, true}, {0, true}});
  for (int s = 0; s < 3; ++s)
    EXPECT_EQ(flow.headerRect(s), QRectF(0, 44 * s, 800, 44));
  EXPECT_EQ(flow.contentHeight(), 3 * 44);
  EXPECT_EQ(flow.hit(QPointF(400, 100)).section, 2);
  flow.layout(800, 112, {{0, false}});
  EXPECT_EQ(flow.contentHeight(), 8 + 20);
}

} // namespace
