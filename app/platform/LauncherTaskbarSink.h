#pragma once
// The progress bar on the application's launcher entry: the
// "com.canonical.Unity.LauncherEntry" Update signal on the session bus, for
// the installed desktop file. Values are sent at most once per 250 ms, the
// latest always reaching the launcher (a timer sends the one held back);
// taking the bar away is sent at once. Main thread only.

#include "platform/TaskbarSink.h"
#include "task/Clock.h"

#include <QObject>
#include <QTimer>
#include <QVariantMap>

#include <functional>
#include <optional>

namespace vantorell {

class LauncherTaskbarSink final : public QObject, public TaskbarSink {
  Q_OBJECT
public:
  // Sends one Update's properties.
  using Emit = std::function<void(const QVariantMap &properties)>;

  // Over the session bus; without one the updates are dropped.
  LauncherTaskbarSink();
  explicit LauncherTaskbarSink(Emit sender);

  void show(double value) override;
  void remove() override;

private:
  void send(double value);

  Emit m_emit;
  std::optional<Clock::Instant> m_lastSent;
  std::optional<double> m_pending;
  QTimer m_timer;
};

} // namespace vantorell
