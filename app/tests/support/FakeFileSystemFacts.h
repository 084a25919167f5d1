#pragma once
// Writability as a test sets it: every path may be written except those in
// `unwritable`. Installed as the shared facts for its lifetime.

#include "platform/FileSystemFacts.h"

#include <QDir>
#include <QSet>

namespace vantorell::testing {

class FakeFileSystemFacts final : public FileSystemFacts {
public:
  FakeFileSystemFacts() { FileSystemFacts::setShared(this); }
  ~FakeFileSystemFacts() override { FileSystemFacts::setShared(nullptr); }
  FakeFileSystemFacts(const FakeFileSystemFacts &) = delete;
  FakeFileSystemFacts &operator=(const FakeFileSystemFacts &) = delete;

  bool isWritable(const QString &path) const override { return !unwritable.contains(QDir::cleanPath(path)); }

  QSet<QString> unwritable;
};

} // namespace vantorell::testing
