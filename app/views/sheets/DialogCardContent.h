#pragma once

#include <QWidget>

class QGridLayout;

namespace vantorell {

struct DialogRow;

// The labelled rows of one section of a sheet, in two columns: every label of
// the card shares one column width, the controls take the rest. 12 points
// between the columns and between the rows.
class DialogCardContent : public QWidget {
  Q_OBJECT

public:
  explicit DialogCardContent(QWidget *parent = nullptr);

  // The card takes ownership of the row's label and content.
  void addRow(const DialogRow &row);
  int rowCount() const { return m_rows; }
  QGridLayout *grid() const { return m_grid; }

private:
  QGridLayout *m_grid;
  int m_rows = 0;
};

} // namespace vantorell
