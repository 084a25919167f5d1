#pragma once

#include <QDBusConnection>
#include <QDBusVariant>
#include <QObject>
#include <QString>
#include <QVariant>

#include <optional>

namespace vantorell {

// Whether the desktop asks for less motion. Every animation of the
// application asks the shared helper before it animates.
//
// The desktop's answer is the "enable-animations" setting of
// "org.gnome.desktop.interface", read through the settings portal
// (org.freedesktop.portal.Settings) without blocking; its later changes are
// followed. Until the portal answers, and wherever there is no portal, the
// application animates.
class ReducedMotion : public QObject {
  Q_OBJECT

public:
  static inline const QString portalService = QStringLiteral("org.freedesktop.portal.Desktop");

  // The helper of the process: the installed replacement, else one reader of
  // the session bus's portal made on first use.
  static ReducedMotion &shared();
  // Shorthand for shared().isReduced().
  static bool reduce() { return shared().isReduced(); }
  // Makes `replacement` the shared helper (the caller keeps ownership);
  // nullptr returns to the desktop's reader. Returns the one it replaced.
  static ReducedMotion *install(ReducedMotion *replacement);

  // Reads the setting from the portal `service` on `bus` and follows it.
  explicit ReducedMotion(const QDBusConnection &bus, const QString &service = portalService, QObject *parent = nullptr);
  // A fixed answer that only setReduced changes (for tests and fakes).
  explicit ReducedMotion(bool reduced, QObject *parent = nullptr);

  bool isReduced() const { return reduced_; }
  void setReduced(bool reduced);
  // True once the first read has ended, answered or not.
  bool isSettled() const { return settled_; }

  // The setting in a portal reply: its value unwrapped from any number of
  // variant layers (the portal's Read wraps it twice); none when it is not a
  // Boolean.
  static std::optional<bool> animationsEnabled(const QVariant &reply);

Q_SIGNALS:
  void changed(bool reduced);
  // The first read ended (also without a portal).
  void settled();

private:
  Q_SLOT void settingChanged(const QString &group, const QString &key, const QDBusVariant &value);
  void settle();

  bool reduced_ = false;
  bool settled_ = false;
};

} // namespace vantorell
