// Copies stopped as the application quit, too slow to end in time: the next
// start removes the part files they were filling (and only those), so no
// later copy resumes from one; a folder that is not there waits in the
// journal.
#include "model/transfer/StoppedCopies.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include <gtest/gtest.h>

using namespace vantorell;

namespace {

// Makes `path` (and its folders) holding `bytes`, last written at `written`.
void stoppedCopiesMake(const QString &path, const QDateTime &written, const QByteArray &bytes = "part") {
  ASSERT_TRUE(QDir().mkpath(QFileInfo(path).absolutePath()));
  QFile file(path);
  ASSERT_TRUE(file.open(QIODevice::WriteOnly));
  file.write(bytes);
  ASSERT_TRUE(file.flush());
  ASSERT_TRUE(file.setFileTime(written, QFileDevice::FileModificationTime));
}

TEST(StoppedCopiesTest, TheNextStartRemovesOnlyThePartFilesOfTheStoppedCopy) {
  QTemporaryDir data;
  QTemporaryDir copies;
  const QString journal = data.filePath(QStringLiteral("stopped-copies.json"));
  const QDateTime began = QDateTime::currentDateTime().addSecs(-600);
  const QDir folder(copies.path());
  // The file in progress, in the copy's folder and in a folder it made.
  const QString inProgress = folder.filePath(QStringLiteral(".IMG_0001.jpg.5000-1700000000.0a1b2c3d4e5f.qxpart"));
  const QString deeper = folder.filePath(QStringLiteral("Camera/2024/.clip.mp4.9000-1700000001.aaaaaaaaaaaa.qxpart"));
  stoppedCopiesMake(inProgress, began.addSecs(300));
  stoppedCopiesMake(deeper, began.addSecs(5));
  // What stays: a part file of an earlier copy that lost its phone (kept to
  // resume), one written since by another job (a backup's, to resume),
  // finished files, and a link that only looks like a part file.
  const QString earlier = folder.filePath(QStringLiteral(".old.jpg.10-1.bbbbbbbbbbbb.qxpart"));
  stoppedCopiesMake(earlier, began.addSecs(-3600));
  const QString backups = folder.filePath(QStringLiteral("Backup/.video.mp4.90000-1700000002.eeeeeeeeeeee.qxpart"));
  stoppedCopiesMake(backups, began.addSecs(60));
  const QString photo = folder.filePath(QStringLiteral("IMG_0002.jpg"));
  stoppedCopiesMake(photo, began.addSecs(60));
  const QString visible = folder.filePath(QStringLiteral("notes.qxpart"));
  stoppedCopiesMake(visible, began.addSecs(60));
  QTemporaryDir elsewhere;
  const QString target = QDir(elsewhere.path()).filePath(QStringLiteral("keep.txt"));
  stoppedCopiesMake(target, began.addSecs(60));
  const QString link = folder.filePath(QStringLiteral(".link.jpg.1-1.cccccccccccc.qxpart"));
  ASSERT_TRUE(QFile::link(target, link));
  // A copy into a drive that is unplugged now.
  const QString unplugged = QDir(elsewhere.path()).filePath(QStringLiteral("Card/Photos"));

  const QString unpluggedPart = QDir(unplugged).filePath(QStringLiteral(".a.jpg.1-1.dddddddddddd.qxpart"));
  // Two copies into one folder, each with the file it was filling, and
  // records that name what is no part file of the copy's.
  ASSERT_TRUE(StoppedCopies::record(journal, {{copies.path(), began, {inProgress, link, photo, target}},
                                              {copies.path(), began.addSecs(10), {deeper}},
                                              {unplugged, began, {unpluggedPart}}}));
  EXPECT_EQ(StoppedCopies::sweep(journal), 2);

  EXPECT_FALSE(QFileInfo::exists(inProgress));
  EXPECT_FALSE(QFileInfo::exists(deeper));
  for (const QString &kept : {earlier, backups, photo, visible, target})
    EXPECT_TRUE(QFileInfo::exists(kept)) << kept.toStdString();
  EXPECT_TRUE(QFileInfo(link).isSymLink());

  // The unplugged drive's copy waits for a later start; the swept one is done.
  stoppedCopiesMake(unpluggedPart, began.addSecs(1));
  stoppedCopiesMake(inProgress, began.addSecs(1));
  EXPECT_EQ(StoppedCopies::sweep(journal), 1);
  EXPECT_FALSE(QFileInfo::exists(unpluggedPart));
  EXPECT_TRUE(QFileInfo::exists(inProgress)) << "a later copy's part file is its own";
  EXPECT_FALSE(QFileInfo::exists(journal));
  EXPECT_EQ(StoppedCopies::sweep(journal), 0);
}

TEST(StoppedCopiesTest, AJournalThatCantBeReadIsDroppedAndNothingIsRemoved) {
  QTemporaryDir data;
  QTemporaryDir copies;
  const QString journal = data.filePath(QStringLiteral("stopped-copies.json"));
  const QString part = QDir(copies.path()).filePath(QStringLiteral(".a.jpg.1-1.dddddddddddd.qxpart"));
  stoppedCopiesMake(part, QDateTime::currentDateTime());
  for (const QByteArray &text :
       {QByteArray("not json"), QByteArray(R"({"stopped":[{"folder":"relative/path","since":0}]})")}) {
    QFile file(journal);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(text);
    file.close();
    EXPECT_EQ(StoppedCopies::sweep(journal), 0);
    EXPECT_FALSE(QFileInfo::exists(journal));
    EXPECT_TRUE(QFileInfo::exists(part));
  }
}

} // namespace
