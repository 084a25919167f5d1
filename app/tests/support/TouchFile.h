#pragma once
// Making a small file, and the folders on its way, for tests on this computer.

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <gtest/gtest.h>

namespace vantorell::testing {

// Writes a one-byte file at `path`, making its folder first.
inline void touch(const QString &path) {
  QDir().mkpath(QFileInfo(path).path());
  QFile file(path);
  ASSERT_TRUE(file.open(QIODevice::WriteOnly));
  file.write("x");
}

} // namespace vantorell::testing
