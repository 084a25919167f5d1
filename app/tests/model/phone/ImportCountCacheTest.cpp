/*
 * Checks that the cached import count follows the history file on disk. The tests rewrite, replace
 * and remove that file while holding its modification time steady where they can, so a cache that
 * looked at the time alone would return an old count. The fixture points the data folder at a
 * temporary directory and clears the cache around each test, because the cache is shared state.
 */
#include "model/phone/ImportCountCache.h"

#include "model/phone/ImportRecord.h"
#include "support/ScopedEnv.h"

#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>

using namespace vantorell;
using vantorell::testing::ScopedEnv;

namespace {

struct ImportCountCacheTest : ::testing::Test {
  QTemporaryDir data;
  // Declared after data because its initializer reads data.path().
  ScopedEnv dataDir{"VANTORELL_DATA_DIR", data.path().toUtf8()};

  void SetUp() override { ImportCountCache::clear(); }
  void TearDown() override { ImportCountCache::clear(); }

  // Writes in place, keeping the inode, and restores the modification time
  // the file had, so only the size tells the versions apart.
  void writeKeepingTime(const QByteArray &bytes) {
    const QByteArray path = QFile::encodeName(ImportRecord::historyPath());
    // The times are read before the file is opened, since truncating and writing would change
    // them. A first write finds no file and therefore has nothing to restore.
    struct stat before {};
    const bool existed = ::stat(path.constData(), &before) == 0;
    QFile file(ImportRecord::historyPath());
    ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    file.write(bytes);
    file.close();
    if (existed) {
      const timespec times[2] = {before.st_atim, before.st_mtim};
      ASSERT_EQ(::utimensat(AT_FDCWD, path.constData(), times, 0), 0);
    }
  }
};

} // namespace

TEST_F(ImportCountCacheTest, AgreesWithTheHistoryAndFollowsItsChanges) {
  EXPECT_EQ(ImportCountCache::count("A|B|1"), 0) << "no history yet";
  writeKeepingTime(R"({"devices": {"A|B|1": [{}, {}]}})");
  EXPECT_EQ(ImportCountCache::count("A|B|1"), 2) << "a file that appears is read";
  EXPECT_EQ(ImportCountCache::count("A|B|1"), ImportRecord::count("A|B|1"));
  // Same modification time, another size: read again.
  writeKeepingTime(R"({"devices": {"A|B|1": [{}, {}, {}]}})");
  EXPECT_EQ(ImportCountCache::count("A|B|1"), 3);
  // Replaced by another file (new inode) of the same size and time.
  const QByteArray path = QFile::encodeName(ImportRecord::historyPath());
  struct stat before {};
  ASSERT_EQ(::stat(path.constData(), &before), 0);
  const QString other = ImportRecord::historyPath() + ".new";
  {
    QFile file(other);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(R"({"devices": {"A|B|1": [{}, {}, {}, {}]}})");
  }
  const timespec times[2] = {before.st_atim, before.st_mtim};
  ASSERT_EQ(::utimensat(AT_FDCWD, QFile::encodeName(other).constData(), times, 0), 0);
  // The rename puts the new file in place in one step, with the old modification time already
  // copied onto it.
  ASSERT_EQ(::rename(QFile::encodeName(other).constData(), path.constData()), 0);
  EXPECT_EQ(ImportCountCache::count("A|B|1"), 4);
  QFile::remove(ImportRecord::historyPath());
  EXPECT_EQ(ImportCountCache::count("A|B|1"), 0) << "a removed history counts nothing";
}

TEST_F(ImportCountCacheTest, KeysCompareAsUnicodeTextAndBrokenFilesCountNothing) {
  writeKeepingTime(QByteArray("{\"devices\": {\"Caf\xc3\xa9|One|1\": [{}, {}]}}"));
  // The file spells the accented letter as one code point, the query as e plus a combining accent;
  // both must name the same phone.
  EXPECT_EQ(ImportCountCache::count(QString::fromUtf8("Cafe\xcc\x81|One|1")), 2);
  writeKeepingTime("{not json at all, and longer");
  // The count of 2 from the earlier contents must not survive once the file can no longer be
  // parsed.
  EXPECT_EQ(ImportCountCache::count(QString::fromUtf8("Cafe\xcc\x81|One|1")), 0);
}
