#pragma once
// A row of facts (a file and its size, an earlier backup and how it went)
// that the keyboard reaches: Tab stops on it, it draws the focus ring while
// it has the focus, and a screen reader reads it as one list item named by
// all it says; a button in it is reached and read
// on its own.

#include <QWidget>

namespace vantorell {

class ReadableRow : public QWidget {
  Q_OBJECT

public:
  explicit ReadableRow(QWidget *parent = nullptr);

  // What a screen reader reads of the row.
  void setSpoken(const QString &words);

protected:
  void paintEvent(QPaintEvent *event) override;
  void focusInEvent(QFocusEvent *event) override;
  void focusOutEvent(QFocusEvent *event) override;
};

} // namespace vantorell
