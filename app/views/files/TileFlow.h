#pragma once
// The flow layout of the icon view, by arithmetic: sections one under the
// other, each with an optional 44-point header, then its items in rows that
// fill the width between insets of 16, 8 above and 20 below (a titled section
// without items is its header alone). Items are at
// least 12 apart in a row (the spare width spreads evenly between the
// columns) and rows are 16 apart. A mirrored flow (a right-to-left layout)
// fills each row from the right. Every item's rect, the item under a point
// and the items in a band of height cost O(1) per row after a layout that is
// O(sections); nothing walks the items.

#include <QPointF>
#include <QRectF>
#include <QSizeF>

#include <utility>
#include <vector>

namespace vantorell {

class TileFlow {
public:
  static constexpr qreal kInsetTop = 8;
  static constexpr qreal kInsetLeft = 16;
  static constexpr qreal kInsetBottom = 20;
  static constexpr qreal kInsetRight = 16;
  static constexpr qreal kInteritem = 12;
  static constexpr qreal kLine = 16;
  static constexpr qreal kHeader = 44;

  struct Section {
    int count = 0;       // items shown (0 for a collapsed month)
    bool titled = false; // has a header
  };

  struct Hit {
    int section = -1;
    int item = -1;       // -1: no item under the point
    bool header = false; // the point is on the section's header
  };

  // Lays out `sections` for tiles of size `tile` in a view `width` wide,
  // each row from the right when `mirrored`.
  void layout(qreal width, qreal tile, std::vector<Section> sections, bool mirrored = false);

  qreal width() const { return m_width; }
  qreal tile() const { return m_tile; }
  bool mirrored() const { return m_mirrored; }
  QSizeF itemSize() const { return m_item; }
  int columns() const { return m_columns; }
  // From one column's left edge to the next.
  qreal columnStep() const { return m_item.width() + m_spacing; }
  qreal rowStep() const { return m_item.height() + kLine; }
  qreal contentHeight() const { return m_placed.empty() ? 0 : m_placed.back().bottom; }
  int sectionCount() const { return static_cast<int>(m_placed.size()); }
  int count(int section) const { return m_placed[static_cast<size_t>(section)].count; }

  // The whole band of a section, header included.
  QRectF sectionRect(int section) const;
  // The header of a titled section; empty for an untitled one.
  QRectF headerRect(int section) const;
  QRectF itemRect(int section, int item) const;
  // The row and column of an item inside its section.
  int rowOf(int item) const { return item / m_columns; }
  int columnOf(int item) const { return item % m_columns; }
  int rowCount(int section) const;

  // The section whose band holds `y`, or -1 outside every band.
  int sectionAt(qreal y) const;
  Hit hit(const QPointF &point) const;
  // The first and one-past-last items of `section` on rows that meet the
  // band [top, bottom); an empty range when none do.
  std::pair<int, int> itemsBetween(int section, qreal top, qreal bottom) const;

private:
  struct Placed {
    qreal top = 0;
    qreal header = 0;
    qreal itemsTop = 0;
    qreal bottom = 0;
    int count = 0;
  };

  qreal m_width = 0;
  qreal m_tile = 0;
  QSizeF m_item;
  int m_columns = 1;
  qreal m_spacing = 0;
  bool m_mirrored = false;
  std::vector<Placed> m_placed;
};

} // namespace vantorell
