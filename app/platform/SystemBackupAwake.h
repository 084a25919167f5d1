#pragma once
// Keeps the computer awake through logind: an "idle" inhibitor lock in
// "block" mode, which stops idle sleep but not the user, asked for
// asynchronously, held as the descriptor logind hands back and released by
// closing it; beside it a "sleep" lock in "delay" mode, so that a suspend the
// user asks for waits a moment for the current file.
//
// At most one request is in flight. `isOn` turns true when the descriptor
// arrives; a release asked for meanwhile closes it on arrival. After a
// failed request no new one is made for 30 seconds (the center brings the
// assertion up to date with every snapshot). Main thread only.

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
  // Asks for the lock with the reason; calls back once, on the main thread,
  // with the descriptor or none on failure.
  using Inhibit = std::function<void(const QString &reason, std::function<void(std::optional<int>)> done)>;
  // Closes a descriptor.
  using Close = std::function<void(int)>;

  // Over logind on the system bus; without a bus each request fails (logged).
  SystemBackupAwake();
  SystemBackupAwake(Inhibit inhibit, Close close);
  ~SystemBackupAwake() override;
  SystemBackupAwake(const SystemBackupAwake &) = delete;
  SystemBackupAwake &operator=(const SystemBackupAwake &) = delete;

  void update(bool on, const QString &reason) override;
  void release() override;
  bool isOn() const override { return m_descriptor.has_value(); }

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

  Inhibit m_inhibit;
  Close m_close;
  std::optional<int> m_descriptor;
  bool m_inFlight = false;
  bool m_wanted = false;
  QString m_reason;
  std::optional<Clock::Instant> m_failedAt;
  std::shared_ptr<SystemBackupAwake *> m_self;
};

} // namespace vantorell
