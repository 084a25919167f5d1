/*
 * Stands in for the system's keep-awake service by holding only the last on/off state and reason,
 * which a test reads back.
 */
#pragma once
// Records the keep-awake requests; installed as the shared one for its
// lifetime.

#include "platform/BackupAwake.h"

#include <optional>
#include <utility>
#include <vector>

namespace vantorell::testing {

class FakeBackupAwake final : public BackupAwake {
public:
  FakeBackupAwake() { BackupAwake::setShared(this); }
  ~FakeBackupAwake() override { BackupAwake::setShared(nullptr); }
  FakeBackupAwake(const FakeBackupAwake &) = delete;
  FakeBackupAwake &operator=(const FakeBackupAwake &) = delete;

  void update(bool on, const QString &reason) override {
    m_on = on;
    lastReason = reason;
  }
  // Leaves lastReason as it was, so a test can still read it after the release.
  void release() override { m_on = false; }
  bool isOn() const override { return m_on; }

  QString lastReason;

private:
  bool m_on = false;
};

} // namespace vantorell::testing
