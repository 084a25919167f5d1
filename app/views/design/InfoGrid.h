#pragma once

#include <QWidget>

class QGridLayout;

namespace vantorell {

struct DialogRow;
struct InfoRow;

// A two-column grid of label-and-value rows: labels right-aligned in the
// first column, values left-aligned in the second and taking the rest of the
// width, 12 points between the columns. Every label shares one column width.
class InfoGrid : public QWidget {
  Q_OBJECT

public:
  // `facts` (a file's facts): the body font, 8 points between rows, a row's
  // label and value at its top. `card` (the labelled rows of a section of a
  // sheet): the sheet's font, 12 points between rows, a row's label and value
  // centred on each other.
  enum class Style { facts, card };

  explicit InfoGrid(QWidget *parent = nullptr);
  explicit InfoGrid(Style style, QWidget *parent = nullptr);

  void addRow(const InfoRow &row);
  // The grid takes ownership of the row's label and content; the row's own
  // vertical alignment, if it has one, holds over the style's.
  void addRow(const DialogRow &row);
  int rowCount() const { return m_rows; }
  QGridLayout *grid() const { return m_grid; }

private:
  Style m_style;
  QGridLayout *m_grid;
  int m_rows = 0;
};

} // namespace vantorell
