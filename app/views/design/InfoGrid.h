#pragma once

#include <QWidget>

class QGridLayout;

namespace vantorell {

struct DialogRow;
struct InfoRow;

// A two-column grid of label-and-value rows in the body font: labels
// right-aligned in the first column, values left-aligned in the second, 12
// points between the columns and 8 between rows.
class InfoGrid : public QWidget {
  Q_OBJECT

public:
  explicit InfoGrid(QWidget *parent = nullptr);

  void addRow(const InfoRow &row);
  void addRow(const DialogRow &row);
  int rowCount() const { return m_rows; }
  QGridLayout *grid() const { return m_grid; }

private:
  QGridLayout *m_grid;
  int m_rows = 0;
};

} // namespace vantorell
