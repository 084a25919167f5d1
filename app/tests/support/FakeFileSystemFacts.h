#pragma once
// Writability as a test sets it: every path may be written except those in
// `unwritable` (no permission) and `readOnly` (a read-only drive). Installed as the shared facts for its lifetime.

#include "platform/FileSystemFacts.h"

#include <QDir>
#include <QSet>

#include <cerrno>

namespace vantorell::testing {

class FakeFileSystemFacts final : public FileSystemFacts {
public:
  FakeFileSystemFacts() { FileSystemFacts::setShared(this); }
  ~FakeFileSystemFacts() override { FileSystemFacts::setShared(nullptr); }
  FakeFileSystemFacts(const FakeFileSystemFacts &) = delete;
  FakeFileSystemFacts &operator=(const FakeFileSystemFacts &) = delete;

  int writeError(const QString &path) const override {
    const QString clean = QDir::cleanPath(path);
    if (readOnly.contains(clean))
      return EROFS;
    return unwritable.contains(clean) ? EACCES : 0;
  }

  QSet<QString> unwritable; // EACCES
  QSet<QString> readOnly;   // EROFS
};

} // namespace vantorell::testing
