/*
 * Keeps one flag, whether motion is reduced, for the animations that read it through the shared
 * helper. A helper made on a bus subscribes to the portal's change signal and sends one
 * asynchronous read; both paths unwrap the value in animationsEnabled() and store its negation
 * through setReduced(). A helper made with a fixed answer touches no bus and changes only through
 * setReduced().
 */
#include "platform/ReducedMotion.h"

#include <QDBusMessage>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>
#include <QDBusVariant>
#include <QMetaObject>
#include <QPointer>

namespace vantorell {

namespace {

const QString settingsPath = QStringLiteral("/org/freedesktop/portal/desktop");
const QString settingsInterface = QStringLiteral("org.freedesktop.portal.Settings");
const QString group = QStringLiteral("org.gnome.desktop.interface");
const QString key = QStringLiteral("enable-animations");
// A portal that does not answer within this time is taken as absent.
constexpr int readTimeoutMs = 2000;

// A QPointer turns null when the replacement is destroyed, so shared() then falls back to the
// desktop's reader instead of a dangling pointer.
QPointer<ReducedMotion> &installedMotion() {
  static QPointer<ReducedMotion> replacement;
  return replacement;
}

} // namespace

ReducedMotion &ReducedMotion::shared() {
  if (installedMotion())
    return *installedMotion();
  // Made on first use and never deleted, so the reference stays valid until the process ends.
  static ReducedMotion *desktop = new ReducedMotion(QDBusConnection::sessionBus());
  return *desktop;
}

ReducedMotion *ReducedMotion::install(ReducedMotion *replacement) {
  ReducedMotion *previous = installedMotion();
  installedMotion() = replacement;
  return previous;
}

// Settled from the start, so settled() is never emitted for a fixed answer.
ReducedMotion::ReducedMotion(bool reduced, QObject *parent) : QObject(parent), reduced_(reduced), settled_(true) {}

ReducedMotion::ReducedMotion(const QDBusConnection &bus, const QString &service, QObject *parent) : QObject(parent) {
  if (!bus.isConnected()) {
    // Nothing to ask: settle on the next turn so that a listener connected
    // right after construction still hears it.
    QMetaObject::invokeMethod(this, &ReducedMotion::settle, Qt::QueuedConnection);
    return;
  }
  // Subscribed before the read goes out, so a change made in between is not lost.
  QDBusConnection(bus).connect(service, settingsPath, settingsInterface, QStringLiteral("SettingChanged"), this,
                               SLOT(settingChanged(QString, QString, QDBusVariant)));
  QDBusMessage read = QDBusMessage::createMethodCall(service, settingsPath, settingsInterface, QStringLiteral("Read"));
  read << group << key;
  auto *watcher = new QDBusPendingCallWatcher(bus.asyncCall(read, readTimeoutMs), this);
  connect(watcher, &QDBusPendingCallWatcher::finished, this, [this](QDBusPendingCallWatcher *call) {
    const QDBusPendingReply<QVariant> reply = *call;
    if (!reply.isError()) {
      if (const auto enabled = animationsEnabled(reply.argumentAt(0)))
        setReduced(!*enabled);
    }
    // The value is stored before settle(), so a listener of settled() already sees the final
    // answer. An error leaves the flag as it was.
    call->deleteLater();
    settle();
  });
}

void ReducedMotion::setReduced(bool reduced) {
  if (reduced_ == reduced)
    return;
  reduced_ = reduced;
  Q_EMIT changed(reduced_);
}

std::optional<bool> ReducedMotion::animationsEnabled(const QVariant &reply) {
  // A Read reply of variant(variant(false)) takes two rounds to reach false, and the caller then
  // stores reduced = true.
  QVariant value = reply;
  // A bounded unwrap: a reply is never nested this deep.
  for (int depth = 0; depth < 8 && value.metaType() == QMetaType::fromType<QDBusVariant>(); ++depth)
    value = value.value<QDBusVariant>().variant();
  if (value.metaType() != QMetaType::fromType<bool>())
    return std::nullopt;
  return value.toBool();
}

void ReducedMotion::settingChanged(const QString &changedGroup, const QString &changedKey, const QDBusVariant &value) {
  if (changedGroup != group || changedKey != key)
    return;
  if (const auto enabled = animationsEnabled(QVariant::fromValue(value)))
    setReduced(!*enabled);
}

void ReducedMotion::settle() {
  if (settled_)
    return;
  settled_ = true;
  Q_EMIT settled();
}

} // namespace vantorell
