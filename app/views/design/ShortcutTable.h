#pragma once

#include <QList>
#include <QPair>
#include <QWidget>

class QGridLayout;

namespace vantorell {

// Keyboard shortcuts in two side-by-side columns: the first half of the rows
// (rounded up) on the left, the rest on the right. Each cell holds the action
// and, after a flexible space, its keys in the secondary colour.
class ShortcutTable : public QWidget {
  Q_OBJECT

public:
  using Row = QPair<QString, QString>; // action, keys

  explicit ShortcutTable(const QList<Row> &rows, QWidget *parent = nullptr);

  // The rows shown in column 0 (left) or 1 (right), top to bottom.
  QList<Row> column(int index) const;
  int gridRows() const { return m_leftCount; }
  QGridLayout *grid() const { return m_grid; }
  // The width that shows every text of every cell on one line.
  int naturalWidth() const;

private:
  QList<Row> m_rows;
  int m_leftCount;
  QGridLayout *m_grid;
};

} // namespace vantorell
