/*
 * Provides the process-wide keep-awake object. shared() answers the one given to setShared(), else
 * a built-in one that holds nothing awake and just logs each switch between on and off.
 */
#include "platform/BackupAwake.h"

#include <QLoggingCategory>

namespace vantorell {

Q_LOGGING_CATEGORY(lcBackupAwake, "vantorell.awake")

namespace {

class LoggedBackupAwake final : public BackupAwake {
public:
  void update(bool on, const QString &reason) override {
    // A repeated state is dropped, so a new reason alone is not logged.
    if (on == m_on)
      return;
    m_on = on;
    qCInfo(lcBackupAwake, "%s: %s", on ? "keep awake" : "release", qUtf8Printable(reason));
  }
  void release() override { update(false, QString()); }
  bool isOn() const override { return m_on; }

private:
  bool m_on = false;
};

LoggedBackupAwake loggedBackupAwake;
BackupAwake *installedBackupAwake = nullptr;

} // namespace

BackupAwake &BackupAwake::shared() { return installedBackupAwake ? *installedBackupAwake : loggedBackupAwake; }

void BackupAwake::setShared(BackupAwake *awake) { installedBackupAwake = awake; }

} // namespace vantorell
