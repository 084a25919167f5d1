// Removing backed-up files from a backup folder: the summary, the one
// question on a volume without a Trash, the checks that keep every removal
// inside the backup, and one run into a real Trash; and the clean-up sheet's
// model: what it lists, ticks and moves of a finished scan.
#include "model/backup/BackupCleanup.h"

#include "automation/Automation.h"
#include "automation/AutomationDialogs.h"
#include "model/text/ShownText.h"
#include "platform/FileOps.h"

#include "support/BackupCleanupFixture.h"
#include "support/FakeDialogs.h"
#include "support/FakeFileOps.h"
#include "support/FakeVolumePaths.h"
#include "support/ScopedEnv.h"
#include "support/TouchFile.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <unistd.h>

namespace vantorell {
namespace {

using testing::touch;

class BackupCleanupTest : public ::testing::Test {
protected:
  void SetUp() override {
    ASSERT_TRUE(root.isValid());
    folder = root.filePath(QStringLiteral("Backup"));
    outside = root.filePath(QStringLiteral("Elsewhere"));
    ASSERT_TRUE(QDir().mkpath(folder + QStringLiteral("/.vantorell")));
    ASSERT_TRUE(QDir().mkpath(outside));
  }

  // `count` files "DCIM/f<n>.jpg" in the backup folder.
  std::vector<QString> files(int count) {
    std::vector<QString> locals;
    for (int n = 0; n < count; ++n) {
      locals.push_back(QStringLiteral("DCIM/f%1.jpg").arg(n));
      touch(folder + QLatin1Char('/') + locals.back());
    }
    return locals;
  }

  std::optional<QString> remove(const std::vector<QString> &locals) {
    return BackupCleanup::remove(folder, locals, QStringLiteral("Backup Disk"), [this](const QString &question) {
      questions << question;
      return answer;
    });
  }

  QTemporaryDir root;
  QString folder;
  QString outside;
  testing::FakeFileOps ops;
  QStringList questions;
  bool answer = false;
};

TEST_F(BackupCleanupTest, MovesToTheTrashWithoutAsking) {
  const auto locals = files(5);
  EXPECT_EQ(remove(locals), QStringLiteral("Moved 5 files to the Trash"));
  EXPECT_TRUE(questions.isEmpty());
  EXPECT_EQ(ops.trashed.size(), 5);
  EXPECT_TRUE(ops.removeAsked.isEmpty());

  // Gone already: skipped without a word, and no summary.
  EXPECT_EQ(remove(locals), std::nullopt);
  EXPECT_EQ(remove({}), std::nullopt);
  EXPECT_EQ(ops.trashAsked.size(), 5);
}

// A drive two users of the computer share: a file another user owns is
// theirs, and never goes into this user's Trash.
TEST_F(BackupCleanupTest, LeavesAnotherUsersFilesAlone) {
  if (::geteuid() != 0)
    GTEST_SKIP() << "giving a file to another user needs the superuser";
  const auto locals = files(5);
  for (const int theirs : {1, 3})
    ASSERT_EQ(::chown(QFile::encodeName(folder + QLatin1Char('/') + locals[theirs]).constData(), 65534,
                      static_cast<gid_t>(-1)),
              0);
  EXPECT_EQ(remove(locals), QStringLiteral("Moved 3 files to the Trash"));
  EXPECT_EQ(ops.trashAsked.size(), 3);
  EXPECT_TRUE(QFileInfo::exists(folder + QLatin1Char('/') + locals[1]));
}

TEST_F(BackupCleanupTest, AsksOnceWithoutATrash) {
  ops.hasTrash = false;
  const auto locals = files(5);
  EXPECT_EQ(remove(locals), std::nullopt); // "Cancel"
  EXPECT_EQ(questions, QStringList{QStringLiteral("\u201CBackup Disk\u201D has no Trash. Delete 5 files right away?")});
  EXPECT_TRUE(ops.removeAsked.isEmpty());
  EXPECT_EQ(ops.trashAsked.size(), 1); // the first failure stops at the question
  for (const QString &local : locals)
    EXPECT_TRUE(QFileInfo::exists(folder + QLatin1Char('/') + local));

  answer = true;
  EXPECT_EQ(remove(locals), QStringLiteral("Deleted 5 files"));
  EXPECT_EQ(questions.size(), 2);
  EXPECT_EQ(ops.removed.size(), 5);
}

TEST_F(BackupCleanupTest, MovesThenDeletesAndCountsOnlyWhatWorked) {
  answer = true;
  ops.trashLimit = 2;
  auto locals = files(4);
  ops.failRemoving << folder + QStringLiteral("/DCIM/f3.jpg");
  EXPECT_EQ(remove(locals), QStringLiteral("Moved 2 files to the Trash, deleted 1"));
  EXPECT_EQ(questions, QStringList{QStringLiteral("\u201CBackup Disk\u201D has no Trash. Delete 2 files right away?")});
}

TEST_F(BackupCleanupTest, TheQuestionCountsTheRemainingFilesThatExist) {
  ops.hasTrash = false;
  std::vector<QString> locals = files(3);
  QFile::remove(folder + QStringLiteral("/DCIM/f1.jpg")); // already gone
  locals.insert(locals.begin(), QStringLiteral("DCIM/gone.jpg"));
  locals.push_back(QStringLiteral("../Elsewhere/x.jpg")); // refused
  touch(outside + QStringLiteral("/x.jpg"));
  EXPECT_EQ(remove(locals), std::nullopt);
  EXPECT_EQ(questions, QStringList{QStringLiteral("\u201CBackup Disk\u201D has no Trash. Delete 2 files right away?")});
}

// Whatever the index says, nothing outside the backup, no folder and nothing
// of the backup's own index is touched, by the Trash or by deleting.
TEST_F(BackupCleanupTest, RefusesEveryPathThatLeavesTheBackup) {
  touch(outside + QStringLiteral("/x"));
  touch(folder + QStringLiteral("/Music/song.mp3"));
  touch(folder + QStringLiteral("/.vantorell/files.jsonl"));
  ASSERT_TRUE(QFile::link(outside, folder + QStringLiteral("/LinkOut")));
  const QString absolute = outside + QStringLiteral("/x");
  const std::vector<QString> refused = {QString(),
                                        QStringLiteral("."),
                                        QStringLiteral(".."),
                                        QStringLiteral("../x"),
                                        QStringLiteral("../Elsewhere/x"),
                                        absolute,
                                        QStringLiteral("/etc/x"),
                                        QStringLiteral("Music"),
                                        QStringLiteral("Music/"),
                                        QStringLiteral("./Music/song.mp3"),
                                        QStringLiteral("Music//song.mp3"),
                                        QStringLiteral("LinkOut/x"),
                                        QStringLiteral(".vantorell/files.jsonl"),
                                        QStringLiteral(".vantorell"),
                                        QStringLiteral("Music/../../Elsewhere/x")};
  for (const bool trash : {true, false}) {
    SCOPED_TRACE(trash ? "to the Trash" : "deleting");
    ops.hasTrash = trash;
    answer = true;
    for (const QString &local : refused) {
      SCOPED_TRACE(local.toStdString());
      EXPECT_EQ(remove({local}), std::nullopt);
    }
    EXPECT_EQ(remove(refused), std::nullopt);
  }
  EXPECT_TRUE(questions.isEmpty());
  EXPECT_TRUE(ops.trashAsked.isEmpty());
  EXPECT_TRUE(ops.removeAsked.isEmpty());
  EXPECT_TRUE(QFileInfo::exists(absolute));
  EXPECT_TRUE(QFileInfo::exists(folder + QStringLiteral("/Music/song.mp3")));
  EXPECT_TRUE(QFileInfo::exists(folder + QStringLiteral("/.vantorell/files.jsonl")));
  EXPECT_TRUE(QFileInfo(folder).isDir());

  // A link inside the backup is removed as the link, never what it names.
  ASSERT_TRUE(QFile::link(absolute, folder + QStringLiteral("/Music/alias")));
  ops.hasTrash = false;
  EXPECT_EQ(remove({QStringLiteral("Music/alias")}), QStringLiteral("Deleted 1 file"));
  EXPECT_FALSE(QFileInfo(folder + QStringLiteral("/Music/alias")).isSymLink());
  EXPECT_TRUE(QFileInfo::exists(absolute));

  // No backup folder: nothing at all.
  EXPECT_EQ(BackupCleanup::remove(QString(), {QStringLiteral("Music/song.mp3")}, QStringLiteral("x"),
                                  [](const QString &) { return true; }),
            std::nullopt);
}

// The backup folder moved away and a link put at its place, to another folder
// that holds files of the same names (another user's on a shared drive, or
// the user's own): nothing there goes, and nothing of the backup either.
TEST_F(BackupCleanupTest, NothingGoesThroughALinkAtTheBackupFoldersPlace) {
  const std::vector<QString> locals = files(2);
  ASSERT_TRUE(QDir().rename(folder, root.filePath(QStringLiteral("Moved away"))));
  touch(outside + QStringLiteral("/DCIM/f0.jpg"));
  touch(outside + QStringLiteral("/DCIM/f1.jpg"));
  ASSERT_TRUE(QFile::link(outside, folder));
  EXPECT_EQ(remove(locals), std::nullopt);
  EXPECT_TRUE(ops.trashed.isEmpty());
  EXPECT_TRUE(QFile::exists(outside + QStringLiteral("/DCIM/f0.jpg")));
  EXPECT_EQ(BackupCleanup::replaced(folder, std::nullopt),
            QStringLiteral("The backup folder “Backup” was replaced by a link to another place, so nothing was moved "
                           "to the Trash."));
}

TEST_F(BackupCleanupTest, AReachedFolderResolvesInsideTheBackup) {
  // A folder of the backup reached through a link inside it is still the
  // backup: its file is acted on at its real place.
  touch(folder + QStringLiteral("/DCIM/Camera/a.jpg"));
  ASSERT_TRUE(QFile::link(folder + QStringLiteral("/DCIM"), folder + QStringLiteral("/Photos")));
  const QString real = QFileInfo(folder).canonicalFilePath();
  EXPECT_EQ(BackupCleanup::target(real, QStringLiteral("Photos/Camera/a.jpg")),
            real + QStringLiteral("/DCIM/Camera/a.jpg"));
  EXPECT_EQ(BackupCleanup::target(real, QStringLiteral("top.txt")), real + QStringLiteral("/top.txt"));
  EXPECT_EQ(BackupCleanup::target(real, QStringLiteral("Nowhere/a.jpg")), std::nullopt);
}

TEST_F(BackupCleanupTest, OneRealRunIntoTheTrash) {
  // The freedesktop Trash under XDG_DATA_HOME, on the same volume as home.
  const QString data = root.filePath(QStringLiteral("data"));
  ASSERT_TRUE(QDir().mkpath(data));
  const testing::ScopedEnv home("HOME", root.path().toUtf8());
  const testing::ScopedEnv xdg("XDG_DATA_HOME", data.toUtf8());
  FileOps::setShared(nullptr); // the system's operations
  const auto locals = files(3);
  const std::optional<QString> summary =
      BackupCleanup::remove(folder, locals, QStringLiteral("This drive"), [](const QString &) { return false; });
  FileOps::setShared(&ops);
  EXPECT_EQ(summary, QStringLiteral("Moved 3 files to the Trash"));
  for (const QString &local : locals)
    EXPECT_FALSE(QFileInfo::exists(folder + QLatin1Char('/') + local));
  const QStringList inTrash = QDir(data + QStringLiteral("/Trash/files")).entryList(QDir::Files);
  EXPECT_EQ(inTrash.size(), 3) << inTrash.join(QLatin1Char(',')).toStdString();
  EXPECT_TRUE(QFileInfo(folder + QStringLiteral("/DCIM")).isDir()); // folders stay
}

TEST_F(BackupCleanupTest, TheQuestionIsAnAlertAndAScriptReadsIt) {
  testing::FakeDialogs dialogs;
  const QString question = QStringLiteral("\u201CT7\u201D has no Trash. Delete 3 files right away?");
  {
    const testing::ScopedEnv script("VANTORELL_AUTOMATION", std::nullopt);
    dialogs.answers = {AlertAnswer{1, false}, AlertAnswer{0, false}};
    EXPECT_TRUE(BackupCleanup::askDelete(question));
    EXPECT_FALSE(BackupCleanup::askDelete(question));
    ASSERT_EQ(dialogs.asked.size(), 2u);
    EXPECT_TRUE(dialogs.asked[0].modal);
    EXPECT_EQ(dialogs.asked[0].alert.message, question);
    EXPECT_EQ(dialogs.asked[0].alert.buttons, (QStringList{"Cancel", "Delete"}));
  }
  {
    // A scripted run's dialogs, over the application's.
    automation::AutomationDialogs scripted(dialogs);
    Dialogs::setShared(&scripted);
    Automation::setLastAlert(std::nullopt);
    dialogs.answers = {AlertAnswer{1, false}};
    EXPECT_FALSE(BackupCleanup::askDelete(question)); // "Cancel", never shown
    EXPECT_EQ(dialogs.asked.size(), 2u);
    ASSERT_TRUE(Automation::lastAlert());
    EXPECT_EQ(Automation::lastAlert()->message, question);
    EXPECT_EQ(Automation::lastAlert()->buttons, (QStringList{"Cancel", "Delete"}));
    Automation::setLastAlert(std::nullopt);
    Dialogs::setShared(&dialogs);
  }
}

TEST(BackupCleanupGrouping, GroupsByTheParentFolder) {
  struct Row {
    const char *path;
    const char *parent;
  };
  for (const Row &row : {Row{"/DCIM/Camera/a.jpg", "/DCIM/Camera"}, Row{"/a.jpg", "/"}, Row{"a.jpg", "/"}, Row{"", "/"},
                         Row{"x/a.jpg", "x"}, Row{"/DCIM/", "/DCIM"}}) {
    SCOPED_TRACE(row.path);
    EXPECT_EQ(BackupCleanup::parentPath(QString::fromUtf8(row.path)), QString::fromUtf8(row.parent));
  }
  const std::vector<BackupScan::MissingFile> files = {{65537, "/DCIM/b.jpg", 1, "DCIM/b.jpg"},
                                                      {65537, "/top.txt", 2, "top.txt"},
                                                      {131073, "/DCIM/c.jpg", 3, "Card/DCIM/c.jpg"},
                                                      {65537, "/DCIM/a.jpg", 4, "DCIM/a.jpg"}};
  const BackupCleanup::Groups groups = BackupCleanup::group(files);
  EXPECT_EQ(groups.size(), 3);
  ASSERT_EQ(groups.value("65537:/DCIM").size(), 2u);
  EXPECT_EQ(groups.value("65537:/DCIM")[0].local, "DCIM/b.jpg"); // the scan's order
  EXPECT_EQ(groups.value("65537:/DCIM")[1].local, "DCIM/a.jpg");
  EXPECT_EQ(groups.value("65537:/").size(), 1u);
  EXPECT_EQ(groups.value("131073:/DCIM").size(), 1u);
}

TEST(BackupCleanupVolume, NamesTheVolumeOrThisDrive) {
  testing::FakeVolumePaths volumes;
  volumes.names.insert(QStringLiteral("/media/alice/T7/Backups/Pixel"), QStringLiteral("Backup Disk"));
  EXPECT_EQ(BackupCleanup::volumeName(QStringLiteral("/media/alice/T7/Backups/Pixel")), QStringLiteral("Backup Disk"));
  EXPECT_EQ(BackupCleanup::volumeName(QStringLiteral("/media/alice/T7/Other")), QStringLiteral("T7"));
  EXPECT_EQ(BackupCleanup::volumeName(QStringLiteral("/home/alice/Backups")), QStringLiteral("This drive"));
}

class BackupCleanupModelTest : public testing::CleanupFixture {};

TEST_F(BackupCleanupModelTest, TicksFoldersAndMovesTheChosenOnesThenCountsAgain) {
  BackupCleanup cleanup(model.get());
  EXPECT_TRUE(cleanup.missingFolders().empty()); // the scan is not done yet
  finishScan({{"/DCIM", 2}, {"/Music", 1}, {"/Notes", 4}});
  ASSERT_EQ(cleanup.missingFolders().size(), 3u);
  EXPECT_EQ(cleanup.filesFolder(), model->folder());
  EXPECT_EQ(cleanup.subtitle(), QStringLiteral("7 files · 7 bytes in the backup"));

  struct Step {
    const char *toggled; // none: tick all
    const char *status;
    const char *move;
  };
  const Step steps[] = {
      {"/Music", "1 file · 1 byte chosen", "Move 1 File to Trash"},
      {"/Music", "Nothing chosen", "Move 0 Files to Trash"},
      {nullptr, "7 files · 7 bytes chosen", "Move 7 Files to Trash"},
      {"/Notes", "3 files · 3 bytes chosen", "Move 3 Files to Trash"},
  };
  for (const Step &step : steps) {
    if (step.toggled)
      cleanup.toggle(key(QString::fromUtf8(step.toggled)));
    else
      cleanup.tickAll();
    EXPECT_EQ(cleanup.status(), QString::fromUtf8(step.status)) << step.status;
    EXPECT_EQ(cleanup.moveTitle(), QString::fromUtf8(step.move)) << step.status;
    EXPECT_EQ(cleanup.canMove(), cleanup.status() != QStringLiteral("Nothing chosen")) << step.status;
  }
  // The chosen folders keep the scan's order.
  ASSERT_EQ(cleanup.chosen().size(), 2u);
  EXPECT_EQ(cleanup.chosen()[0].path, QStringLiteral("/DCIM"));

  int removed = 0;
  QObject::connect(&cleanup, &BackupCleanup::removed, [&] { ++removed; });
  const auto counted = model->scanJob();
  EXPECT_TRUE(cleanup.trash(cleanup.chosen()));
  EXPECT_EQ(removed, 1);
  EXPECT_EQ(ops.trashed.size(), 3);
  ASSERT_EQ(toasts.posted.size(), 1u);
  EXPECT_EQ(toasts.posted[0].title, QStringLiteral("Moved 3 files to the Trash"));
  EXPECT_NE(model->scanJob(), counted); // counted again
  EXPECT_TRUE(cleanup.ticked().isEmpty());
  EXPECT_TRUE(cleanup.missingFolders().empty()); // until the new count is done

  // Nothing left to move: no summary, no signal.
  EXPECT_FALSE(cleanup.trash({}));
  EXPECT_EQ(removed, 1);
}

// The backup folder moved away after the count, and another folder (holding
// files of the same names) or a link put at its place: Move to Trash moves
// nothing, and says why.
TEST_F(BackupCleanupModelTest, NothingGoesFromAFolderPutInTheBackupFoldersPlaceAfterTheCount) {
  BackupCleanup cleanup(model.get());
  finishScan({{"/DCIM", 2}});
  const QString folder = model->folder();
  ASSERT_TRUE(QDir().rename(folder, folder + QStringLiteral(" (moved)")));
  cleanup.tickAll();
  const struct {
    bool link;
    QString words;
  } cases[] = {
      {false, QStringLiteral("” was replaced by another folder, so nothing was moved to the Trash.")},
      {true, QStringLiteral("” was replaced by a link to another place, so nothing was moved to the Trash.")},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.link ? "a link" : "another folder");
    const QString other = c.link ? root.filePath(QStringLiteral("Other")) : folder;
    touch(other + QStringLiteral("/DCIM/f0.jpg"));
    touch(other + QStringLiteral("/DCIM/f1.jpg"));
    if (c.link) {
      ASSERT_TRUE(QDir(folder).removeRecursively());
      ASSERT_TRUE(QFile::link(other, folder));
    }
    toasts.posted.clear();
    EXPECT_FALSE(cleanup.trash(cleanup.chosen()));
    EXPECT_TRUE(ops.trashed.isEmpty());
    EXPECT_TRUE(QFile::exists(other + QStringLiteral("/DCIM/f0.jpg")));
    ASSERT_EQ(toasts.posted.size(), 1u);
    EXPECT_EQ(toasts.posted[0].title, QStringLiteral("The backup folder “") + QFileInfo(folder).fileName() + c.words);
    EXPECT_EQ(toasts.posted[0].tone, ToastTone::failure);
  }
}

// A second card put in the slot of another is backed up into a folder of its
// own ("… 2"): the folders of files gone from it are labelled with that
// folder's name, so that they name the card they came from; a storage kept
// under its own name is labelled as the backup sheet labels it.
TEST_F(BackupCleanupModelTest, TheLabelNamesTheCardsFolderInTheBackup) {
  BackupCleanup cleanup(model.get());
  const QString storage = ShownText::storageName(center.phone()->storages.at(0));
  const struct {
    const char *folder;
    QString label;
  } cases[] = {
      {"", storage + QStringLiteral(" › DCIM")},
      {"SD card 2", QStringLiteral("SD card 2 › DCIM")},
  };
  for (const auto &c : cases) {
    Json storages = Json::array();
    if (*c.folder)
      storages.push_back({{"id", kCleanupInternal}, {"folder", c.folder}});
    else
      storages.push_back({{"id", kCleanupInternal}, {"folder", storage.toStdString()}});
    model->rescan();
    finishScan({{"/DCIM", 1}}, storages);
    ASSERT_EQ(cleanup.missingFolders().size(), 1u);
    EXPECT_EQ(cleanup.label(cleanup.missingFolders()[0]), c.label) << c.folder;
  }
}

} // namespace
} // namespace vantorell
