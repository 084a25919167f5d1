#pragma once
// Tells when a volume was mounted or unmounted: the kernel marks
// /proc/self/mountinfo exceptional (POLLPRI) on every change of the mount
// table, which a QSocketNotifier of type Exception hears. One watcher for the
// process, made on first use; without the file it never fires. Tests call
// `changed()` themselves. Main thread.

#include <QObject>

class QSocketNotifier;

namespace vantorell {

class MountWatcher final : public QObject {
  Q_OBJECT
public:
  static MountWatcher &shared();
  ~MountWatcher() override;

  // Whether the mount table is being watched.
  bool watching() const { return m_notifier != nullptr; }

  // Whether the system's changes of the mount table reach `changed`. The
  // table is shared by every process of the machine: tests turn this off so
  // that a mount made beside them doesn't reach their models.
  void setSystemHeard(bool heard);

Q_SIGNALS:
  // A volume was mounted or unmounted.
  void changed();

private:
  MountWatcher();
  void readAgain();

  int m_fd = -1;
  QSocketNotifier *m_notifier = nullptr;
};

} // namespace vantorell
