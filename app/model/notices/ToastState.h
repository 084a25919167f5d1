#pragma once
// What the user did to the notice cards (made them small, closed them) and
// when each finished card was first seen finished; from it, which cards the
// stack shows. One shared instance for the run, main thread only.

#include "model/notices/ToastItem.h"
#include "task/Clock.h"

#include <QHash>
#include <QList>
#include <QObject>
#include <QSet>
#include <QString>

namespace vantorell {

class ToastState : public QObject {
  Q_OBJECT
public:
  using QObject::QObject;

  // Created empty on first use; lives for the whole run.
  static ToastState &shared();

  // The cards to show at `now` (monotonic time), in the order given: not a
  // closed one; every running and failed one; a success card for 6 seconds
  // from the first time it was asked about in a finished tone. Notes that
  // first time for each finished card, without telling observers. Small
  // cards are among the visible ones.
  QList<ToastItem> visible(const QList<ToastItem> &items, Clock::Instant now);

  // The card's close button: a running card is made small (it stays until
  // its job ends), a finished one is closed for good.
  void close(const ToastItem &item);

  const QSet<QString> &minimized() const { return m_minimized; }
  void setMinimized(const QSet<QString> &ids);
  const QSet<QString> &closed() const { return m_closed; }
  void setClosed(const QSet<QString> &ids);

Q_SIGNALS:
  void minimizedChanged();
  void closedChanged();

private:
  QSet<QString> m_minimized;
  QSet<QString> m_closed;
  QHash<QString, Clock::Instant> m_finishedAt;
};

} // namespace vantorell
