#pragma once

#include <QWidget>

namespace vantorell {

class BrowserModel;

// The placeholder of the file area while the first listing of a place runs:
// three rows of grey rounded squares the size of the model's tiles, as many
// to a row as the width holds (at least one). It does not move.
class SkeletonGrid : public QWidget {
  Q_OBJECT

public:
  static constexpr int rows = 3;

  explicit SkeletonGrid(BrowserModel *model, QWidget *parent = nullptr);

  // The side of one square.
  int squareSize() const;
  // Squares in one row at `width`.
  static int columnsFor(int width, int size);
  int columns() const { return columnsFor(width(), squareSize()); }
  // Where square (`row`, `column`) lies.
  QRect squareRect(int row, int column) const;

  QSize sizeHint() const override;

protected:
  void paintEvent(QPaintEvent *event) override;

private:
  BrowserModel *m_model;
};

} // namespace vantorell
