#pragma once
// Keeps an idle computer from suspending while a backup runs. The desktop
// session decides when an idle computer suspends (GNOME's power manager
// follows the session's own inhibitors, not logind's idle lock), so the
// session is asked first, road by road, each asynchronously, a road that
// errors or refuses falling to the next:
//   1. the inhibit portal (`org.freedesktop.portal.Inhibit.Inhibit`, flag
//      suspend), released by closing the request it hands back. A portal
//      whose backend cannot inhibit suspend ends the request with a non-zero
//      `Response` right after its reply: the request is followed from before
//      the call, and counts as held only when no such answer came within
//      kPortalAnswer (or it answered 0);
//   2. the GNOME session manager (`Inhibit`, flag suspend), released with
//      `Uninhibit` and its cookie;
//   3. KDE's power management (`org.freedesktop.PowerManagement.Inhibit`),
//      released with `UnInhibit` and its cookie;
//   4. only where none of these answers (a session without a desktop),
//      logind's "sleep" lock in "block" mode on the system bus, held as the
//      descriptor it hands back and released by closing it.
// It stops the automatic suspend of an idle computer, not a suspend the user
// asks for, and never keeps the screen from blanking or locking: nothing
// asks for idle (flag 8) or the screen saver's inhibit, which would leave an
// unattended computer unlocked for the hours a backup takes.
//
// At most one request is out at a time. `isOn` turns true when a road
// holds; a release asked for meanwhile lets that road go on arrival. When
// no road answers nothing is held, and no new request is made for 30
// seconds (the center brings it up to date with every snapshot). Main
// thread only.

#include "platform/BackupAwake.h"
#include "platform/PortalRequest.h"
#include "task/Clock.h"

#include <QDBusConnection>
#include <QDBusMessage>

#include <chrono>
#include <memory>
#include <optional>

namespace vantorell {

class SystemBackupAwake final : public BackupAwake {
public:
  enum class Road { portal, sessionManager, powerManagement, logind };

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
  bool isOn() const override { return m_held.has_value() || confirmed(); }
  // The road that holds the computer awake now; none when nothing does.
  std::optional<Road> road() const;
  // A request is out and has not been answered yet, or the portal's answer
  // is awaited.
  bool asking() const { return m_asking.has_value() && !confirmed(); }
  // The portal has answered and may still refuse.
  bool confirming() const { return m_confirming.has_value() && !confirmed(); }
  // How long a portal's request may still be refused after its reply.
  static constexpr std::chrono::milliseconds kPortalAnswer{1000};

  // The road's words for people: "the desktop portal", "the session
  // manager", "the power manager", "logind".
  static QString roadName(Road road);
  // The call that asks `road` to keep the computer awake with `reason`; the
  // portal's names its request with `token`.
  static QDBusMessage inhibitCall(Road road, const QString &reason, const QString &token = {});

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
    quint32 cookie = 0;  // the session manager's or power manager's
    int descriptor = -1; // logind's
  };

private:
  void ask(int road);
  void answered(Road road, const QDBusMessage &reply);
  void holds(const Held &held);
  // The portal's answer awaited has come without a refusal for
  // kPortalAnswer: it holds. Nothing waits on a timer for that moment; the
  // clock is read when asked.
  bool confirmed() const;
  // Makes a confirmed answer of the portal the one held.
  void settleConfirming();
  // The portal ended its request with `response`.
  void portalEnded(quint32 response);
  // Stops following the portal's request.
  void dropRequest();

  QDBusConnection m_session;
  QDBusConnection m_system;
  std::optional<Held> m_held;
  std::optional<Road> m_asking;
  bool m_wanted = false;
  QString m_reason;
  std::optional<Clock::Instant> m_failedAt;
  // The portal's request being asked for or held, followed for its end.
  std::unique_ptr<PortalRequest> m_request;
  // The portal's answer, waiting for kPortalAnswer to pass, until then.
  std::optional<Held> m_confirming;
  Clock::Instant m_confirmedAt{};
  quint64 m_attempt = 0;
  std::shared_ptr<SystemBackupAwake *> m_self;
};

} // namespace vantorell
