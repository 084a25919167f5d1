#include "platform/Notifications.h"

#include "platform/SessionCall.h"

#include <QDBusConnection>
#include <QDBusMessage>
#include <QLoggingCategory>
#include <QVariantMap>

namespace vantorell {

Q_LOGGING_CATEGORY(lcNotifications, "vantorell.notifications")

namespace {

const QString notificationsService = QStringLiteral("org.freedesktop.Notifications");

// The desktop's notification service, else the log.
class DesktopNotifications final : public Notifications {
public:
  void post(const QString &title, const QString &body) override {
    QDBusMessage call =
        QDBusMessage::createMethodCall(notificationsService, QStringLiteral("/org/freedesktop/Notifications"),
                                       notificationsService, QStringLiteral("Notify"));
    // The body may carry markup for the service: escape it; the summary is
    // plain text already.
    call << QStringLiteral("Vantorell") << 0u << QString() << title << body.toHtmlEscaped() << QStringList()
         << QVariantMap() << -1;
    // Sent whatever the service's state (activation starts it); the log
    // only when the call fails.
    sendSessionCall(QDBusConnection::sessionBus(), call, [title, body] {
      qCInfo(lcNotifications, "notification: %s: %s", qUtf8Printable(title), qUtf8Printable(body));
    });
  }
};

DesktopNotifications loggedNotifications;
Notifications *installedNotifications = nullptr;

} // namespace

Notifications &Notifications::shared() {
  return installedNotifications ? *installedNotifications : loggedNotifications;
}

void Notifications::setShared(Notifications *notifications) { installedNotifications = notifications; }

} // namespace vantorell
