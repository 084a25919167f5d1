#pragma once
// Tells when the computer is about to power off: logind's
// PrepareForShutdown(true) on the system bus. Without a system bus (a
// container, a test) watching is a logged no-op.

#include <QObject>

namespace vantorell {

class PowerOffWatcher : public QObject {
  Q_OBJECT

public:
  using QObject::QObject;

  // Subscribes to logind; answers whether the subscription was made.
  bool watch();

Q_SIGNALS:
  void poweringOff();

public Q_SLOTS:
  // logind's signal: `starting` is true before the shutdown, false when it
  // was called off.
  void prepareForShutdown(bool starting);
};

} // namespace vantorell
