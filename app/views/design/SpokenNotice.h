#pragma once
// Words for a screen reader alone, said once as they change: an element of
// no size that shows nothing, named by what it says and read out as a
// notice each time say() gives it new words (what a press found, a count
// that came in). Nothing is drawn; a person who sees reads the same words
// where the view shows them.

#include <QLabel>

namespace vantorell {

class SpokenNotice final : public QLabel {
  Q_OBJECT
public:
  explicit SpokenNotice(QWidget *parent);

  // Says `words` now, also when they are the words said last.
  void say(const QString &words);
};

} // namespace vantorell
