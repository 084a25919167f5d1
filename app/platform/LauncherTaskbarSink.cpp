/*
 * Shows progress on the taskbar's launcher entry through D-Bus signals. Showing either sends at
 * once or leaves the value to a timer, and both ways pass through one sending method that clears
 * the held value and notes the time. Removing the bar resets all of that.
 */
#include "platform/LauncherTaskbarSink.h"

#include "platform/AppBundle.h"

#include <QDBusConnection>
#include <QDBusMessage>

using namespace std::chrono_literals;

namespace vantorell {

namespace {

constexpr auto launcherEntryInterval = 250ms;

void launcherEntryEmit(const QVariantMap &properties) {
  QDBusConnection bus = QDBusConnection::sessionBus();
  if (!bus.isConnected())
    return;
  QDBusMessage signal =
      QDBusMessage::createSignal(QStringLiteral("/com/kelvra/vantorell/launcher"),
                                 QStringLiteral("com.canonical.Unity.LauncherEntry"), QStringLiteral("Update"));
  signal << QStringLiteral("application://") + QString::fromLatin1(kDesktopFileId) << properties;
  bus.send(signal);
}

} // namespace

LauncherTaskbarSink::LauncherTaskbarSink() : LauncherTaskbarSink(launcherEntryEmit) {}

LauncherTaskbarSink::LauncherTaskbarSink(Emit sender) : m_emit(std::move(sender)) {
  m_timer.setSingleShot(true);
  connect(&m_timer, &QTimer::timeout, this, [this] {
    if (m_pending)
      send(*m_pending);
  });
}

void LauncherTaskbarSink::show(double value) {
  const Clock::Instant now = Clock::shared().now();
  if (!m_lastSent || now - *m_lastSent >= launcherEntryInterval) {
    send(value);
    return;
  }
  // A running timer is left alone: restarting it on each value would only recompute the same
  // deadline, which counts from the last send.
  m_pending = value;
  if (!m_timer.isActive())
    m_timer.start(std::chrono::duration_cast<std::chrono::milliseconds>(launcherEntryInterval - (now - *m_lastSent)));
}

void LauncherTaskbarSink::remove() {
  // A timer left running could send a held value after the removal and bring the bar back.
  // Forgetting the last send lets the next bar's first value go out without waiting.
  m_timer.stop();
  m_pending.reset();
  m_lastSent.reset();
  m_emit(QVariantMap{{QStringLiteral("progress-visible"), false}});
}

void LauncherTaskbarSink::send(double value) {
  // Also ends a timer still pending when a direct send overtakes it, so an older value can't
  // follow a newer one.
  m_timer.stop();
  m_pending.reset();
  m_lastSent = Clock::shared().now();
  m_emit(QVariantMap{{QStringLiteral("progress"), value}, {QStringLiteral("progress-visible"), true}});
}

} // namespace vantorell
