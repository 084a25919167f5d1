#pragma once
// Records the backup records forgotten; installed as the shared backup store
// for its lifetime.

#include "model/phone/BackupStoreInterface.h"

#include <QStringList>

namespace vantorell::testing {

class FakeBackupStore final : public BackupStoreInterface {
public:
  FakeBackupStore() : m_previous(&BackupStoreInterface::shared()) { BackupStoreInterface::setShared(this); }
  ~FakeBackupStore() override { BackupStoreInterface::setShared(m_previous); }

  void forget(const QString &serial) override { forgotten.append(serial); }

  QStringList forgotten;

private:
  BackupStoreInterface *m_previous;
};

} // namespace vantorell::testing
