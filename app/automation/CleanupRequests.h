#pragma once
// What a script asks of the backup clean-up: tick every folder
// ("backup-cleanup all") and move the ticked folders' files to the Trash
// ("backup-trash"). A request goes to the clean-up model that the window
// registry knows as on screen, on the next turn of the event loop. Made while
// none is, it waits and goes to the next one that comes on screen in this
// run; a model that gets both ticks everything first, then moves it. Main
// thread only.
//
//   CleanupRequests::shared().tickAll();

#include <QObject>

namespace vantorell::automation {

class CleanupRequests : public QObject {
  Q_OBJECT
public:
  // The requests of the run, watching the window registry from first use.
  static CleanupRequests &shared();

  void tickAll();
  void trash();

  // The requests not carried out yet.
  bool tickAllWaits() const { return m_tickAll; }
  bool trashWaits() const { return m_trash; }
  // Drops the requests not carried out yet.
  void clear();

private:
  CleanupRequests();
  void deliverSoon();
  void deliver();

  bool m_tickAll = false;
  bool m_trash = false;
};

} // namespace vantorell::automation
