// Adding copies to the photo library's stand-in folders.
#include "model/transfer/PhotosImport.h"

#include "support/FakeFileSystemFacts.h"
#include "support/FakePhotosLibrary.h"
#include "support/FakeToasts.h"
#include "support/SilentFileSystemFacts.h"
#include "support/Wait.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <condition_variable>
#include <mutex>

namespace vantorell {
namespace {

// Runs imports into fake Pictures and Videos folders and checks both the files that end up there
// and the notices posted. Each test writes source files into a temporary folder, passes their URLs
// to add(), and waits for a notice before it looks at the folders, since the copying may finish
// after add() returns. Notices pile up in the toast fake within a test, so a second import is
// awaited by the count reaching two. The name rules, isVideo() and freeName(), are checked
// directly without copying.
class PhotosImportTest : public ::testing::Test {
protected:
  // The bytes are flushed when the QFile is destroyed on return, so the caller gets a URL to a
  // complete file. The same name given twice overwrites the earlier source. The check is
  // EXPECT_TRUE because ASSERT_TRUE can't be used in a function that returns a value.
  QUrl source(const QString &name, const QByteArray &bytes = "data") {
    QFile file(from.filePath(name));
    EXPECT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(bytes);
    return QUrl::fromLocalFile(file.fileName());
  }

  // Hidden files are listed too, so a dot-named leftover would fail a comparison. Subfolders are
  // not entered, and a missing folder gives an empty list. Expected lists must follow the name
  // order: "photo 2.heic" precedes "photo.heic" because a space sorts before a dot.
  static QStringList namesIn(const QString &folder) {
    return QDir(folder).entryList(QDir::Files | QDir::Hidden, QDir::Name);
  }

  testing::FakeToasts toasts;
  testing::FakePhotosLibrary library;
  testing::FakeFileSystemFacts files;
  QTemporaryDir from;
};

TEST_F(PhotosImportTest, AddsPhotosAndVideosBesideWhatIsThere) {
  ASSERT_TRUE(QDir().mkpath(library.picturesFolder()));
  QFile existing(library.picturesFolder() + QStringLiteral("/photo.heic"));
  ASSERT_TRUE(existing.open(QIODevice::WriteOnly));
  existing.write("kept");
  // Closing puts the four bytes on disk before the import meets this name.
  existing.close();

  PhotosImport::add({source("IMG_0001.MOV"), source("clip.3gp"), source("photo.heic", "new")});
  ASSERT_TRUE(testing::waitUntil([&] { return !toasts.posted.empty(); }));
  ASSERT_EQ(toasts.posted.size(), 1u);
  EXPECT_EQ(toasts.posted[0].title, QStringLiteral("Added 3 items to the Pictures and Videos folders"));
  EXPECT_EQ(toasts.posted[0].symbol, QStringLiteral("photo"));
  EXPECT_EQ(toasts.posted[0].tone, ToastTone::success);
  EXPECT_EQ(namesIn(library.videosFolder()), (QStringList{"IMG_0001.MOV", "clip.3gp"}));
  EXPECT_EQ(namesIn(library.picturesFolder()), (QStringList{"photo 2.heic", "photo.heic"}));
  // Four bytes is "kept"; the incoming "new" has three, so a size of 4 shows the existing photo
  // was not overwritten.
  EXPECT_EQ(QFileInfo(library.picturesFolder() + QStringLiteral("/photo.heic")).size(), 4);
  EXPECT_TRUE(QFileInfo::exists(from.filePath("clip.3gp"))); // the copies given stay

  // A name without an extension counts as a photo, and a single item takes the singular wording.
  PhotosImport::add({source("scan")});
  ASSERT_TRUE(testing::waitUntil([&] { return toasts.posted.size() == 2u; }));
  EXPECT_EQ(toasts.posted[1].title, QStringLiteral("Added 1 item to the Pictures and Videos folders"));
  EXPECT_TRUE(QFileInfo::exists(library.picturesFolder() + QStringLiteral("/scan")));

  // An empty list has posted nothing by the time add() returns.
  PhotosImport::add({});
  EXPECT_EQ(toasts.posted.size(), 2u);
}

TEST_F(PhotosImportTest, EachRefusalIsOneNoticeAndAFailureLeavesNothing) {
  // Only a photo is given below, yet an unwritable Videos folder is enough to refuse the import.
  files.unwritable.insert(library.videosFolder());
  PhotosImport::add({source("a.jpg")});
  ASSERT_TRUE(testing::waitUntil([&] { return !toasts.posted.empty(); }));
  ASSERT_EQ(toasts.posted.size(), 1u);
  EXPECT_EQ(toasts.posted[0].title, QStringLiteral("Can't add to ") + library.videosFolder() +
                                        QStringLiteral(". Check that folder's owner and write access."));
  // With the folder writable again, the next import gets as far as copying.
  files.unwritable.clear();

  // The second file cannot be read: the first one's copy goes again.
  PhotosImport::add({source("a.jpg"), QUrl::fromLocalFile(from.filePath("missing.jpg"))});
  ASSERT_TRUE(testing::waitUntil([&] { return toasts.posted.size() == 2u; }));
  EXPECT_TRUE(toasts.posted[1].title.startsWith(QStringLiteral("Not added to the Pictures and Videos folders: ") +
                                                from.filePath("missing.jpg")));
  EXPECT_EQ(toasts.posted[1].tone, ToastTone::failure);
  EXPECT_TRUE(namesIn(library.picturesFolder()).isEmpty());
}

// A photo already in Pictures or a video already in Videos is not stored
// twice, and the notice says so; a video imported into a folder inside
// Pictures still reaches Videos.
TEST_F(PhotosImportTest, AFileAlreadyInItsFolderIsNotStoredTwiceAndVideosReachVideos) {
  ASSERT_TRUE(QDir().mkpath(library.picturesFolder() + QStringLiteral("/Phone")));
  ASSERT_TRUE(QDir().mkpath(library.videosFolder()));
  const QString photo = library.picturesFolder() + QStringLiteral("/Phone/IMG_1.jpg");
  const QString video = library.videosFolder() + QStringLiteral("/clip.mp4");
  const QString imported = library.picturesFolder() + QStringLiteral("/Phone/VID_2.mp4");
  for (const QString &path : {photo, video, imported}) {
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write("x");
  }
  // Of the four, IMG_1.jpg and clip.mp4 are already in place, while VID_2.mp4 goes to Videos and
  // new.jpg to Pictures: 2 added, 2 there already.
  PhotosImport::add(
      {QUrl::fromLocalFile(photo), QUrl::fromLocalFile(video), QUrl::fromLocalFile(imported), source("new.jpg")});
  ASSERT_TRUE(vantorell::testing::waitUntil([&] { return !toasts.posted.empty(); }));
  EXPECT_EQ(toasts.posted[0].tone, ToastTone::success);
  EXPECT_EQ(toasts.posted[0].title,
            QStringLiteral("Added 2 items to the Pictures and Videos folders; 2 were there already"));
  // IMG_1.jpg in the Phone subfolder counts as being in Pictures, so no second copy appears at the
  // top level.
  EXPECT_EQ(namesIn(library.picturesFolder()), QStringList{QStringLiteral("new.jpg")});
  // VID_2.mp4 is copied to Videos, not moved.
  EXPECT_EQ(namesIn(library.picturesFolder() + QStringLiteral("/Phone")),
            (QStringList{QStringLiteral("IMG_1.jpg"), QStringLiteral("VID_2.mp4")}));
  EXPECT_EQ(namesIn(library.videosFolder()), (QStringList{QStringLiteral("VID_2.mp4"), QStringLiteral("clip.mp4")}));

  // Nothing new: nothing is said to be added.
  PhotosImport::add({QUrl::fromLocalFile(photo)});
  ASSERT_TRUE(vantorell::testing::waitUntil([&] { return toasts.posted.size() == 2u; }));
  EXPECT_EQ(toasts.posted[1].title, QStringLiteral("1 item was in the Pictures and Videos folders already"));
}

TEST_F(PhotosImportTest, KindsAndFreeNames) {
  // Case is ignored and only the last extension decides: "a.mov.jpg" is a photo, and so is "mov",
  // which has no dot.
  for (const char *video : {"IMG_0001.MOV", "clip.3gp", "a.mp4", "b.M4V"})
    EXPECT_TRUE(PhotosImport::isVideo(QString::fromUtf8(video))) << video;
  for (const char *photo : {"photo.heic", "scan.png", "noextension", "mov", "a.mov.jpg"})
    EXPECT_FALSE(PhotosImport::isVideo(QString::fromUtf8(photo))) << photo;

  const QStringList taken{"photo.jpg", "photo 2.jpg", ".profile", "archive.tar.gz"};
  const auto isTaken = [&](const QString &name) { return taken.contains(name); };
  EXPECT_EQ(PhotosImport::freeName("new.jpg", isTaken), QStringLiteral("new.jpg"));
  // "photo.jpg" and "photo 2.jpg" are both taken, so the number goes on to 3.
  EXPECT_EQ(PhotosImport::freeName("photo.jpg", isTaken), QStringLiteral("photo 3.jpg"));
  // A leading dot doesn't start an extension, so the number goes at the end.
  EXPECT_EQ(PhotosImport::freeName(".profile", isTaken), QStringLiteral(".profile 2"));
  // Only the last extension is split off, which puts the number before ".gz".
  EXPECT_EQ(PhotosImport::freeName("archive.tar.gz", isTaken), QStringLiteral("archive.tar 2.gz"));
}

TEST_F(PhotosImportTest, AFolderWhoseDriveDoesNotAnswerNeverHoldsTheWindow) {
  testing::SilentFileSystemFacts silent;
  FileSystemFacts::setShared(&silent);
  QElapsedTimer held;
  held.start();
  PhotosImport::add({source("a.jpg")});
  // The drive is still silent here, so add() has returned without waiting for its answer.
  EXPECT_LT(held.elapsed(), 5000);
  EXPECT_TRUE(toasts.posted.empty());
  silent.release();
  ASSERT_TRUE(testing::waitUntil([&] { return !toasts.posted.empty(); }));
  EXPECT_EQ(toasts.posted[0].title, QStringLiteral("Added 1 item to the Pictures and Videos folders"));
  // The shared pointer refers to a local of this test, so the fixture's fake has to replace it
  // before that local is destroyed.
  FileSystemFacts::setShared(&files);
}

} // namespace
} // namespace vantorell
