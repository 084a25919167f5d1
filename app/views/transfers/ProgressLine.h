#pragma once
// One line of secondary caption text that changes often (a job's facts and
// time left): a new text only repaints the line; its height never changes,
// so a long list of rows is not laid out again for every snapshot. Plain
// text, shortened at the end when it does not fit. A screen reader reads
// the words last spoken (speak()), which its row does at the pace of every
// other progress, not at each new text.

#include <QWidget>

namespace vantorell {

class ProgressLine : public QWidget {
  Q_OBJECT
public:
  explicit ProgressLine(QWidget *parent = nullptr);

  void setText(const QString &text);
  QString text() const { return m_text; }
  // What a screen reader reads becomes the text shown now.
  void speak();

  QSize sizeHint() const override;
  QSize minimumSizeHint() const override;

protected:
  void paintEvent(QPaintEvent *event) override;

private:
  QString m_text;
};

} // namespace vantorell
