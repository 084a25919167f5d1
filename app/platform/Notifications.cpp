#include "platform/Notifications.h"

#include <QLoggingCategory>

namespace vantorell {

Q_LOGGING_CATEGORY(lcNotifications, "vantorell.notifications")

namespace {

class LoggedNotifications final : public Notifications {
public:
  void post(const QString &title, const QString &body) override {
    qCInfo(lcNotifications, "notification: %s: %s", qUtf8Printable(title), qUtf8Printable(body));
  }
};

LoggedNotifications loggedNotifications;
Notifications *installedNotifications = nullptr;

} // namespace

Notifications &Notifications::shared() {
  return installedNotifications ? *installedNotifications : loggedNotifications;
}

void Notifications::setShared(Notifications *notifications) { installedNotifications = notifications; }

} // namespace vantorell
