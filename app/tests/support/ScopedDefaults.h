#pragma once
// A user-defaults store in a temporary folder, installed as the shared store
// for the lifetime of the object.

#include "platform/DefaultsStore.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <memory>

namespace vantorell::testing {

class ScopedDefaults {
public:
  ScopedDefaults() : m_store(std::make_unique<DefaultsStore>(path())) { DefaultsStore::setShared(m_store.get()); }
  ~ScopedDefaults() { DefaultsStore::setShared(nullptr); }

  DefaultsStore &store() { return *m_store; }
  QString path() const { return m_dir.filePath(QStringLiteral("Vantorell/defaults.json")); }

  // Replaces the file with `json` (as a person might edit it) and reads it
  // again.
  void handEdit(const QByteArray &json) {
    QDir().mkpath(m_dir.filePath(QStringLiteral("Vantorell")));
    QFile file(path());
    file.open(QIODevice::WriteOnly | QIODevice::Truncate);
    file.write(json);
    file.close();
    reload();
  }
  void reload() {
    m_store = std::make_unique<DefaultsStore>(path());
    DefaultsStore::setShared(m_store.get());
  }

private:
  QTemporaryDir m_dir;
  std::unique_ptr<DefaultsStore> m_store;
};

} // namespace vantorell::testing
