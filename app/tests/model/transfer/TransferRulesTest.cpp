// Measuring and sorting files of this computer by a storage's largest file.
#include "model/transfer/TransferRules.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <unistd.h>

namespace vantorell {
namespace {

class TransferRulesTest : public ::testing::Test {
protected:
  QUrl file(const QString &name, qint64 size) {
    const QString path = root.filePath(name);
    QDir().mkpath(QFileInfo(path).path());
    QFile out(path);
    EXPECT_TRUE(out.open(QIODevice::WriteOnly));
    EXPECT_TRUE(out.resize(size));
    return QUrl::fromLocalFile(path);
  }
  QUrl url(const QString &name) const { return QUrl::fromLocalFile(root.filePath(name)); }

  QTemporaryDir root;
};

TEST_F(TransferRulesTest, SplitsByTheLargestFileKeepingOrder) {
  constexpr std::int64_t kLimit = 4'294'967'295;
  const QUrl exact = file("exact.bin", kLimit);
  const QUrl over = file("over.bin", kLimit + 1);
  file("album/a.jpg", 10);
  file("album/.hidden/huge.bin", kLimit + 1);
  file("album/b.jpg", 20);
  QDir(root.path()).mkdir("empty");
  const QUrl gone = url("gone.bin");

  const auto split = TransferRules::splitBySize({over, exact, url("album"), url("empty"), gone}, kLimit);
  EXPECT_EQ(split.fit, (QList<QUrl>{exact, url("empty"), gone}));
  EXPECT_EQ(split.tooBig, (QList<QUrl>{over, url("album")}));
  EXPECT_EQ(TransferRules::totalSize(url("album")), 30 + kLimit + 1);
  EXPECT_EQ(TransferRules::largestFile(gone), 0);
}

// Links are measured as links, so a loop ends; an unreadable folder counts
// what could be read and the walk goes on.
TEST_F(TransferRulesTest, LinkLoopsAndUnreadableFoldersEnd) {
  file("tree/a.bin", 100);
  file("tree/locked/b.bin", 50);
  ASSERT_EQ(::symlink(root.filePath("tree").toUtf8().constData(), root.filePath("tree/loop").toUtf8().constData()), 0);
  QFile::setPermissions(root.filePath("tree/locked"), QFileDevice::Permissions{});
  const std::int64_t total = TransferRules::totalSize(url("tree"));
  QFile::setPermissions(root.filePath("tree/locked"),
                        QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
  // As root the locked folder is still read.
  EXPECT_TRUE(total == 100 + std::int64_t(root.filePath("tree").toUtf8().size()) ||
              total == 150 + std::int64_t(root.filePath("tree").toUtf8().size()))
      << total;
  EXPECT_EQ(TransferRules::largestFile(url("tree")), 100);
}

} // namespace
} // namespace vantorell
