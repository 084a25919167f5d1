#pragma once
// Free space as a test sets it, by folder; installed as the shared free
// space for its lifetime. A path is measured by the longest set folder that
// holds it (the path itself included), else by `otherwise`.

#include "platform/FreeSpace.h"

#include <QDir>
#include <QHash>
#include <QStringList>

namespace vantorell::testing {

class FakeFreeSpace final : public FreeSpace {
public:
  FakeFreeSpace() { FreeSpace::setShared(this); }
  ~FakeFreeSpace() override { FreeSpace::setShared(nullptr); }
  FakeFreeSpace(const FakeFreeSpace &) = delete;
  FakeFreeSpace &operator=(const FakeFreeSpace &) = delete;

  std::optional<qint64> freeSpace(const QString &path) const override {
    asked << path;
    const QString clean = QDir::cleanPath(path);
    QString best;
    bool found = false;
    for (auto it = byFolder.cbegin(); it != byFolder.cend(); ++it) {
      const QString folder = QDir::cleanPath(it.key());
      const bool holds =
          clean == folder || clean.startsWith(folder.endsWith(QLatin1Char('/')) ? folder : folder + QLatin1Char('/'));
      if (holds && (!found || folder.size() > best.size())) {
        best = folder;
        found = true;
      }
    }
    if (!found)
      return otherwise;
    for (auto it = byFolder.cbegin(); it != byFolder.cend(); ++it)
      if (QDir::cleanPath(it.key()) == best)
        return it.value();
    return otherwise;
  }

  QHash<QString, std::optional<qint64>> byFolder;
  std::optional<qint64> otherwise;
  mutable QStringList asked;
};

} // namespace vantorell::testing
