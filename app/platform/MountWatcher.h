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
