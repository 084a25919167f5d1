#pragma once
// Keeps an idle computer from suspending while a backup runs. The desktop
// session decides when an idle computer suspends (GNOME's power manager
// follows the session's own inhibitors, not logind's idle lock), so the
// session is asked first, road by road, each asynchronously, a road that
// errors falling to the next:
//   1. the inhibit portal (`org.freedesktop.portal.Inhibit.Inhibit`, flags
//      suspend + idle), released by closing the request it hands back;
//   2. the GNOME session manager (`Inhibit`, same flags), released with
//      `Uninhibit` and its cookie;
//   3. the screen saver service (`org.freedesktop.ScreenSaver.Inhibit`),
//      released with `UnInhibit` and its cookie;
//   4. only where none of these answers (a session without a desktop),
//      logind's "sleep:idle" lock in "block" mode on the system bus, held as
//      the descriptor it hands back and released by closing it.
// Like the other roads it stops the automatic suspend of an idle computer,
// not a suspend the user asks for.
//
// At most one request is out at a time. `isOn` turns true when a road
// answers; a release asked for meanwhile lets that road go on arrival. When
// no road answers nothing is held, and no new request is made for 30
// seconds (the center brings it up to date with every snapshot). Main
// thread only.

#include "platform/BackupAwake.h"
#include "task/Clock.h"

#include <QDBusConnection>
#include <QDBusMessage>

#include <chrono>
#include <memory>
#include <optional>

namespace vantorell {

class SystemBackupAwake final : public BackupAwake {
public:
  enum class Road { portal, sessionManager, screenSaver, logind };

  // Over the session bus, and logind on the system bus.
  SystemBackupAwake();
  // Over `session` for the desktop's roads and `system` for logind's; a bus
  // that is not connected is passed by.
  SystemBackupAwake(QDBusConnection session, QDBusConnection system);
  ~SystemBackupAwake() override;
  SystemBackupAwake(const SystemBackupAwake &) = delete;
  SystemBackupAwake &operator=(const SystemBackupAwake &) = delete;

  void update(bool on, const QString &reason) override;
  void release() override;
  bool isOn() const override { return m_held.has_value(); }
  // The road that holds the computer awake now; none when nothing does.
  std::optional<Road> road() const;
  // A request is out and has not been answered yet.
  bool asking() const { return m_asking.has_value(); }

  // The road's words for people: "the desktop portal", "the session
  // manager", "the screen saver service", "logind".
  static QString roadName(Road road);
  // The call that asks `road` to keep the computer awake with `reason`.
  static QDBusMessage inhibitCall(Road road, const QString &reason);

  // Whether logind lists an inhibitor held by this process; false without a
  // system bus or an answer within kSystemSeesTimeout.
  static bool systemSees();
  static constexpr std::chrono::milliseconds kSystemSeesTimeout{1500};
  // Why logind's lock cannot be asked for here ("no system bus", "no logind
  // on the system bus"); none when it can.
  static std::optional<QString> systemMissing();

  // What a road handed back, for letting it go.
  struct Held {
    Road road = Road::portal;
    QString handle;      // the portal's request
    quint32 cookie = 0;  // the session manager's or screen saver's
    int descriptor = -1; // logind's
  };

private:
  void ask(int road);
  void answered(Road road, const QDBusMessage &reply);

  QDBusConnection m_session;
  QDBusConnection m_system;
  std::optional<Held> m_held;
  std::optional<Road> m_asking;
  bool m_wanted = false;
  QString m_reason;
  std::optional<Clock::Instant> m_failedAt;
  std::shared_ptr<SystemBackupAwake *> m_self;
};

} // namespace vantorell
