#pragma once
// Words for a screen reader alone, said once as they change: an element of
// no size that shows nothing, named by what it says and read out as a
// notice each time say() gives it new words (what a press found, a count
// that came in). Nothing is drawn; a person who sees reads the same words
// where the view shows them.

#include <QLabel>
#include <QPointer>
#include <QString>

namespace vantorell {

class SpokenNotice final : public QLabel {
  Q_OBJECT
public:
  explicit SpokenNotice(QWidget *parent);

  // Says `words` now, also when they are the words said last.
  void say(const QString &words);
  // Says `words` once they can be heard: at once while the element it tells
  // of (its parent) shows in the active window, else as soon as it does
  // (as the window becomes active again after a sheet or a dialog, a screen
  // reader says the window and the focus's name, and drops what came while
  // it was away). Words given again before then take the place of these.
  void sayWhenHeard(const QString &words);
  // Drops words that wait to be heard.
  void forget() { m_waiting.clear(); }

protected:
  bool eventFilter(QObject *watched, QEvent *event) override;

private:
  // Says the waiting words if they can be heard now; follows the window the
  // parent lies in, whose activation may let them be heard.
  void sayWaiting();

  QString m_waiting;
  QPointer<QWidget> m_window; // whose activation is followed
};

} // namespace vantorell
