#pragma once
// The answer of one desktop portal request: the portal hands back a request
// object and may later end it with its `Response` signal (0 granted, 1 the
// user cancelled, 2 refused or failed). The signal can arrive right after the
// call's reply, so the request is followed from before the call is sent, at
// the handle the portal will use for our token. Main thread only.

#include <QDBusConnection>
#include <QObject>
#include <QString>
#include <QVariantMap>

#include <optional>

namespace vantorell {

class PortalRequest : public QObject {
  Q_OBJECT
public:
  // Follows the request that `bus`'s caller makes with the handle token
  // `token`.
  PortalRequest(QDBusConnection bus, const QString &token, QObject *parent = nullptr);
  ~PortalRequest() override;
  PortalRequest(const PortalRequest &) = delete;
  PortalRequest &operator=(const PortalRequest &) = delete;

  // The request object a portal makes for `token` asked over `bus`.
  static QString expectedHandle(const QDBusConnection &bus, const QString &token);

  const QString &handle() const { return m_handle; }
  // Follows `handle` instead, for a portal that named its request otherwise.
  void follow(const QString &handle);
  // The response that ended the request, if one arrived.
  std::optional<quint32> response() const { return m_response; }

Q_SIGNALS:
  void ended(quint32 response);

private Q_SLOTS:
  void onResponse(uint response, const QVariantMap &results);

private:
  void subscribe(bool on);

  QDBusConnection m_bus;
  QString m_handle;
  std::optional<quint32> m_response;
};

} // namespace vantorell
