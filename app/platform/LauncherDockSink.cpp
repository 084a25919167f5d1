/*
 * Sends progress values to the desktop's launcher as D-Bus signals, spaced out so that fast
 * updates don't flood the bus. A value that comes too soon is held back, and a single-shot timer
 * sends the newest one once the interval is over.
 */
#include "platform/LauncherDockSink.h"

#include "platform/AppBundle.h"

#include <QDBusConnection>
#include <QDBusMessage>

using namespace std::chrono_literals;

namespace vantorell {

namespace {

constexpr auto launcherDockInterval = 250ms;

void launcherDockEmit(const QVariantMap &properties) {
  QDBusConnection bus = QDBusConnection::sessionBus();
  if (!bus.isConnected())
    return;
  QDBusMessage signal =
      QDBusMessage::createSignal(QStringLiteral("/com/kelvra/vantorell/launcher"),
                                 QStringLiteral("com.canonical.Unity.LauncherEntry"), QStringLiteral("Update"));
  // The signal carries two arguments, the launcher's URI and the property map; "+" binds before
  // "<<", so prefix and id form one string.
  signal << QStringLiteral("application://") + QString::fromLatin1(kDesktopFileId) << properties;
  bus.send(signal);
}

} // namespace

LauncherDockSink::LauncherDockSink() : LauncherDockSink(launcherDockEmit) {}

LauncherDockSink::LauncherDockSink(Emit sender) : m_emit(std::move(sender)) {
  m_timer.setSingleShot(true);
  connect(&m_timer, &QTimer::timeout, this, [this] {
    if (m_pending)
      send(*m_pending);
  });
}

void LauncherDockSink::show(double value) {
  const Clock::Instant now = Clock::shared().now();
  if (!m_lastSent || now - *m_lastSent >= launcherDockInterval) {
    send(value);
    return;
  }
  // Only the newest value is kept. After a send at 0 ms, values at 100 and 200 ms share one timer
  // of 150 ms, and the second goes out at 250.
  m_pending = value;
  if (!m_timer.isActive())
    m_timer.start(std::chrono::duration_cast<std::chrono::milliseconds>(launcherDockInterval - (now - *m_lastSent)));
}

void LauncherDockSink::remove() {
  m_timer.stop();
  m_pending.reset();
  m_lastSent.reset();
  m_emit(QVariantMap{{QStringLiteral("progress-visible"), false}});
}

void LauncherDockSink::send(double value) {
  m_timer.stop();
  m_pending.reset();
  m_lastSent = Clock::shared().now();
  m_emit(QVariantMap{{QStringLiteral("progress"), value}, {QStringLiteral("progress-visible"), true}});
}

} // namespace vantorell
