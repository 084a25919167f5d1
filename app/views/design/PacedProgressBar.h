#pragma once
// A progress bar that draws every step it is given at once and tells a
// screen reader of its value at the application's pace (AccessiblePace): a
// bar of a copy moves many times a second, more than a screen reader can
// read while the user's own keys wait behind it. The value it reads out is
// the one last told: the drawn one when the bar last had its turn, never
// more than the pace behind it. A bar out of sight tells nothing. Main
// thread only.

#include <QProgressBar>

namespace vantorell {

class PacedProgressBar : public QProgressBar {
  Q_OBJECT
public:
  explicit PacedProgressBar(QWidget *parent = nullptr);
  ~PacedProgressBar() override;

  // Draws `value` (clamped to the range) now; a screen reader hears it in
  // the bar's next turn.
  void setProgress(int value);
  // What the bar draws.
  int progress() const { return m_progress; }
  // Tells the drawn value now, outside the pace (the job paused or ended).
  void tellNow();

Q_SIGNALS:
  // The bar told a screen reader its value: its owner may tell its words
  // about the same step now, in the same turn.
  void told();

protected:
  void paintEvent(QPaintEvent *event) override;
  void showEvent(QShowEvent *event) override;

private:
  void tell();

  int m_progress = 0;
};

} // namespace vantorell
