/*
 * Listens for the one answer that ends a portal request. The object path is worked out from the
 * bus name and the token, so the constructor can subscribe before any call is sent; follow() moves
 * the subscription to another path. The first response is kept and announced, and later ones are
 * dropped.
 */
#include "platform/PortalRequest.h"

namespace vantorell {

namespace {

const QString portalRequestService = QStringLiteral("org.freedesktop.portal.Desktop");
const QString portalRequestInterface = QStringLiteral("org.freedesktop.portal.Request");

} // namespace

// The handle is worked out from m_bus because `bus` has been moved from by then; m_bus must stay
// declared before m_handle.
PortalRequest::PortalRequest(QDBusConnection bus, const QString &token, QObject *parent)
    : QObject(parent), m_bus(std::move(bus)), m_handle(expectedHandle(m_bus, token)) {
  subscribe(true);
}

PortalRequest::~PortalRequest() { subscribe(false); }

QString PortalRequest::expectedHandle(const QDBusConnection &bus, const QString &token) {
  // ":1.42" becomes "1_42".
  QString sender = bus.baseService();
  if (sender.startsWith(QLatin1Char(':')))
    sender.remove(0, 1);
  sender.replace(QLatin1Char('.'), QLatin1Char('_'));
  return QStringLiteral("/org/freedesktop/portal/desktop/request/") + sender + QLatin1Char('/') + token;
}

void PortalRequest::follow(const QString &handle) {
  if (handle == m_handle)
    return;
  // Must run while m_handle still holds the old path, which subscribe() uses to disconnect.
  subscribe(false);
  m_handle = handle;
  subscribe(true);
}

void PortalRequest::subscribe(bool on) {
  if (!m_bus.isConnected() || m_handle.isEmpty())
    return;
  if (on)
    m_bus.connect(portalRequestService, m_handle, portalRequestInterface, QStringLiteral("Response"), this,
                  SLOT(onResponse(uint, QVariantMap)));
  else
    m_bus.disconnect(portalRequestService, m_handle, portalRequestInterface, QStringLiteral("Response"), this,
                     SLOT(onResponse(uint, QVariantMap)));
}

void PortalRequest::onResponse(uint response, const QVariantMap &) {
  if (m_response)
    return;
  // Stored before the signal, so that a slot on ended() can already read response().
  m_response = response;
  Q_EMIT ended(response);
}

} // namespace vantorell
