#pragma once

#include <QList>
#include <QPair>
#include <QWidget>

class QGridLayout;

namespace vantorell {

// Keyboard shortcuts in two side-by-side columns: the first half of the rows
// (rounded up) on the left, the rest on the right. Each cell holds the action
// and, after a flexible space, its keys in the secondary colour.
//
// A screen reader reads it as a list of its rows in their order, each cell
// one item ("New window, Ctrl+N"). The table is one Tab stop, on the cell
// last read; Up and Down go through the rows in their order, Left and Right
// to the cell beside, Home and End to the first and last.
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
  // The cells, in the rows' order, and the one the table's Tab stop is on.
  QList<QWidget *> cells() const { return m_cells; }
  int current() const { return m_current; }

protected:
  bool eventFilter(QObject *watched, QEvent *event) override;

private:
  void setCurrent(int index);

  QList<QWidget *> m_cells;
  int m_current = 0;
  QList<Row> m_rows;
  int m_leftCount;
  QGridLayout *m_grid;
};

} // namespace vantorell
