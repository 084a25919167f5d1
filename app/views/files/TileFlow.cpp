/*
 * Reduces a width, a tile size and a list of sections to one stored vertical band per section plus
 * a shared column and row step, then answers questions about rects, points and ranges by
 * arithmetic on those. layout() has to run first and again after a change of width, tile size,
 * direction or sections, because the rest reads only what it stored. Callers pass section numbers
 * in range: apart from the lookups by position, nothing checks them.
 */
#include "views/files/TileFlow.h"

#include "views/files/TileGeometry.h"

#include <algorithm>
#include <cmath>

namespace vantorell {

void TileFlow::layout(qreal width, qreal tile, std::vector<Section> sections, bool mirrored) {
  m_width = width;
  m_mirrored = mirrored;
  m_tile = tile;
  m_item = TileGeometry::itemSize(tile);
  const qreal room = width - kInsetLeft - kInsetRight;
  // n columns need n items but only n - 1 gaps, so one gap is added to the room before dividing.
  // At width 500 and tile 112 the room is 468 and an item 120 wide: 480 / 132 gives 3 columns, and
  // the 108 left over makes two gaps of 54.
  m_columns = std::max(1, static_cast<int>(std::floor((room + kInteritem) / (m_item.width() + kInteritem))));
  m_spacing = m_columns > 1 ? std::max(kInteritem, (room - m_columns * m_item.width()) / (m_columns - 1)) : 0;

  m_placed.clear();
  m_placed.reserve(sections.size());
  qreal y = 0;
  for (const Section &section : sections) {
    Placed placed;
    placed.top = y;
    placed.header = section.titled ? kHeader : 0;
    placed.count = std::max(0, section.count);
    // A titled section without items (a collapsed month) is its header alone,
    // so collapsed months lie one under the other.
    const bool headerOnly = section.titled && placed.count == 0;
    // An untitled section without items still takes both insets, 28 in height, so no band is ever
    // empty.
    placed.itemsTop = y + placed.header + (headerOnly ? 0 : kInsetTop);
    const int rows = (placed.count + m_columns - 1) / m_columns;
    const qreal itemsHeight = rows > 0 ? rows * m_item.height() + (rows - 1) * kLine : 0;
    placed.bottom = headerOnly ? placed.itemsTop : placed.itemsTop + itemsHeight + kInsetBottom;
    y = placed.bottom;
    m_placed.push_back(placed);
  }
}

QRectF TileFlow::sectionRect(int section) const {
  const Placed &placed = m_placed[static_cast<size_t>(section)];
  return {0, placed.top, m_width, placed.bottom - placed.top};
}

QRectF TileFlow::headerRect(int section) const {
  const Placed &placed = m_placed[static_cast<size_t>(section)];
  return placed.header > 0 ? QRectF(0, placed.top, m_width, placed.header) : QRectF();
}

QRectF TileFlow::itemRect(int section, int item) const {
  const Placed &placed = m_placed[static_cast<size_t>(section)];
  // The insets are the same on both sides: a mirrored row starts as far in
  // from the right.
  const qreal fromStart = kInsetLeft + columnOf(item) * columnStep();
  return {m_mirrored ? m_width - fromStart - m_item.width() : fromStart, placed.itemsTop + rowOf(item) * rowStep(),
          m_item.width(), m_item.height()};
}

int TileFlow::rowCount(int section) const {
  return (m_placed[static_cast<size_t>(section)].count + m_columns - 1) / m_columns;
}

int TileFlow::sectionAt(qreal y) const {
  if (m_placed.empty() || y < 0 || y >= m_placed.back().bottom)
    return -1;
  // Finds the first section that starts below y; the one before it holds y, since each band begins
  // where the last one ended.
  const auto after =
      std::upper_bound(m_placed.begin(), m_placed.end(), y, [](qreal at, const Placed &p) { return at < p.top; });
  return static_cast<int>(after - m_placed.begin()) - 1;
}

TileFlow::Hit TileFlow::hit(const QPointF &point) const {
  Hit found;
  found.section = sectionAt(point.y());
  if (found.section < 0)
    return found;
  const Placed &placed = m_placed[static_cast<size_t>(found.section)];
  if (point.y() < placed.top + placed.header) {
    found.header = true;
    return found;
  }
  const qreal dy = point.y() - placed.itemsTop;
  // Measured from the row's start: the left edge, or the right one mirrored.
  const qreal dx = (m_mirrored ? m_width - point.x() : point.x()) - kInsetLeft;
  // Tested before the casts below, which round toward zero and would turn a point just above or
  // before the items into row or column 0.
  if (dy < 0 || dx < 0)
    return found;
  const int row = static_cast<int>(dy / rowStep());
  const int column = static_cast<int>(dx / columnStep());
  // What is left after whole steps must fall inside the item, otherwise the point is in a gap or
  // past the last column.
  if (column >= m_columns || dy - row * rowStep() >= m_item.height() || dx - column * columnStep() >= m_item.width())
    return found;
  const int item = row * m_columns + column;
  if (item < placed.count)
    found.item = item;
  return found;
}

std::pair<int, int> TileFlow::itemsBetween(int section, qreal top, qreal bottom) const {
  const Placed &placed = m_placed[static_cast<size_t>(section)];
  const int rows = rowCount(section);
  if (rows == 0 || bottom <= placed.itemsTop)
    return {0, 0};
  // The first row whose bottom edge lies below `top`. With items 156 high and a step of 172, a top
  // 160 under the first row's start gives 0 + 1: row 0 ended at 156 and is skipped.
  const int first =
      std::max(0, static_cast<int>(std::floor((top - placed.itemsTop - m_item.height()) / rowStep())) + 1);
  const int last = std::min(rows - 1, static_cast<int>(std::floor((bottom - placed.itemsTop) / rowStep())));
  // The band lies wholly in a gap between rows or under the last one.
  if (first > last)
    return {0, 0};
  return {first * m_columns, std::min(placed.count, (last + 1) * m_columns)};
}

} // namespace vantorell
