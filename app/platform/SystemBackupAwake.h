#pragma once
// Keeps the computer awake through logind: an "idle" inhibitor lock in
// "block" mode, which stops idle sleep but not the user, asked for
// asynchronously, held as the descriptor logind hands back and released by
// closing it; beside it, once the idle lock is held, a "sleep" lock in
// "delay" mode, so that a suspend the user asks for waits a moment for the
// current file. When logind announces the suspend (PrepareForSleep true)
// the delay lock is let go at once, so the computer sleeps without waiting
// out the delay; after the resume (PrepareForSleep false) it is taken again
// while the backup still holds the idle lock.
//
// At most one request of each lock is in flight. `isOn` turns true when the
// idle descriptor arrives; a release asked for meanwhile closes it on
// arrival. After a failed request no new one is made for 30 seconds (the
// center brings the assertion up to date with every snapshot). Main thread
// only.

#include "platform/BackupAwake.h"
#include "task/Clock.h"

#include <QDBusMessage>
#include <QList>

#include <chrono>
#include <functional>
#include <optional>

namespace vantorell {

class SystemBackupAwake final : public BackupAwake {
public:
  enum class Lock { idle, sleep };
  // Asks for the lock with the reason; calls back once, on the main thread,
  // with the descriptor or none on failure.
  using Inhibit =
      std::function<void(Lock lock, const QString &reason, std::function<void(std::optional<int>)> done)>;
  // Closes a descriptor.
  using Close = std::function<void(int)>;
  // Starts telling `heard` of logind's PrepareForSleep (true before a
  // suspend, false after the resume); asked once, when a lock is first
  // wanted.
  using WatchSleep = std::function<void(std::function<void(bool starting)> heard)>;

  // Over logind on the system bus; without a bus each request fails (logged).
  SystemBackupAwake();
  SystemBackupAwake(Inhibit inhibit, Close close, WatchSleep watchSleep = {});
  ~SystemBackupAwake() override;
  SystemBackupAwake(const SystemBackupAwake &) = delete;
  SystemBackupAwake &operator=(const SystemBackupAwake &) = delete;

  void update(bool on, const QString &reason) override;
  void release() override;
  bool isOn() const override { return m_descriptor.has_value(); }
  // The "sleep" delay lock is held now.
  bool delaysSleep() const { return m_delay.has_value(); }

  // logind's PrepareForSleep: lets the delay lock go before a suspend, takes
  // it again after the resume while the idle lock is held.
  void prepareForSleep(bool starting);

  // The two Inhibit calls to logind: "idle" in "block" mode, then "sleep"
  // in "delay" mode.
  static QList<QDBusMessage> inhibitCalls(const QString &reason);

  // Whether logind lists an inhibitor held by this process; false without a
  // system bus or an answer within kSystemSeesTimeout.
  static bool systemSees();
  static constexpr std::chrono::milliseconds kSystemSeesTimeout{1500};
  // Why logind's lock cannot be asked for here ("no system bus", "no logind
  // on the system bus"); none when it can.
  static std::optional<QString> systemMissing();

private:
  void arrived(std::optional<int> descriptor);
  void takeDelay();
  void delayArrived(std::optional<int> descriptor);
  void releaseDelay();

  Inhibit m_inhibit;
  Close m_close;
  WatchSleep m_watchSleep;
  std::optional<int> m_descriptor;
  std::optional<int> m_delay;
  bool m_inFlight = false;
  bool m_delayInFlight = false;
  bool m_suspending = false;
  bool m_wanted = false;
  QString m_reason;
  std::optional<Clock::Instant> m_failedAt;
  std::shared_ptr<SystemBackupAwake *> m_self;
};

} // namespace vantorell
