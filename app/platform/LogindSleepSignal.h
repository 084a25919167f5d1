#pragma once
// Hears logind's PrepareForSleep on the system bus: true just before the
// computer suspends, false once it has resumed. Without a system bus it
// hears nothing. Main thread only.

#include <QObject>

#include <functional>

namespace vantorell {

class LogindSleepSignal final : public QObject {
  Q_OBJECT
public:
  explicit LogindSleepSignal(std::function<void(bool starting)> heard, QObject *parent = nullptr);

private:
  Q_SLOT void prepareForSleep(bool starting);

  std::function<void(bool)> m_heard;
};

} // namespace vantorell
