#include "model/backuprules/BackupRules.h"

#include "model/backup/BackupGroup.h"

#include <gtest/gtest.h>

using namespace vantorell;

namespace {

BackupFolder listedFolder(std::uint32_t storage, const QString &top) {
  return BackupFolder{storage, top, 0, 0, 0, 0, false};
}

BackupScan::Row checklistRow(std::uint32_t storage, const QString &path, std::int64_t files) {
  return BackupScan::Row{storage, path, files, files * 10, files, files * 10, false};
}

QStringList checklistIds(const std::vector<BackupFolder> &folders) {
  QStringList ids;
  for (const BackupFolder &folder : folders)
    ids << folder.id();
  return ids;
}

} // namespace

TEST(BackupRulesChecklistTest, TopFoldersAndTheirGroups) {
  struct TopCase {
    const char *path;
    bool isFolder;
    const char *top;
  };
  const TopCase tops[] = {
      {"/notes.txt", false, "/"},
      {"/", true, "/"},
      {"/DCIM/a.jpg", false, "/DCIM"},
      {"/DCIM/Camera", true, "/DCIM"},
      {"/ANDROID/MEDIA/x", false, "/ANDROID/MEDIA"},
      {"/Android/media/com.whatsapp/x", true, "/Android/media"},
      {"/Android/obb", true, "/Android"},
      {"/Android", true, "/Android"},
      {"/Android", false, "/"},
      {"//Music//Live/", true, "/Music"},
  };
  for (const TopCase &c : tops)
    EXPECT_EQ(BackupRules::top(c.path, c.isFolder), c.top) << c.path;

  struct GroupCase {
    const char *top;
    BackupGroup::Value group;
  };
  const GroupCase groups[] = {
      {"/DCIM", BackupGroup::photos},   {"/dcim", BackupGroup::photos},          {"/Android/media", BackupGroup::chats},
      {"/Android", BackupGroup::other}, {"/Voice Recorder", BackupGroup::music}, {"/Download", BackupGroup::documents},
      {"/", BackupGroup::other},        {"/Nothing", BackupGroup::other},
  };
  for (const GroupCase &c : groups)
    EXPECT_EQ(BackupGroup::of(c.top), c.group) << c.top;
  EXPECT_EQ(BackupGroup::fromRawValue("music"), BackupGroup(BackupGroup::music));
  EXPECT_EQ(BackupGroup::fromRawValue("Music"), std::nullopt);
}

TEST(BackupRulesChecklistTest, RowsMergeAndSortByStorageThenFolderWithTheRootLast) {
  const std::vector<BackupFolder> listed{
      listedFolder(131073, "/Music"),        listedFolder(65537, "/"),       listedFolder(65537, "/DCIM"),
      listedFolder(65537, "/dcim"),          listedFolder(65537, "/Alarms"), listedFolder(65537, "/Empty"),
      listedFolder(65537, "/DCIM"), // a second listing of one key is dropped
      listedFolder(65537, "/\u00C9t\u00E9"), listedFolder(65537, "/Zoo"),
  };
  EXPECT_EQ(checklistIds(BackupRules::folders({}, listed)),
            (QStringList{"65537:/Alarms", "65537:/DCIM", "65537:/dcim", "65537:/Empty", "65537:/Zoo",
                         "65537:/\u00C9t\u00E9", "65537:/", "131073:/Music"}))
      << "before a count every listed folder stays, uncounted";

  const std::vector<BackupScan::Row> rows{
      checklistRow(65537, "/DCIM/Camera", 2),
      checklistRow(65537, "/DCIM/Screenshots", 3),
      checklistRow(65537, "/", 1),
      checklistRow(65537, "/dcim", 1),
      checklistRow(65537, "/New", 4),
      checklistRow(131073, "/Music/x", 1),
      checklistRow(65537, "/E\u0301t\u00E9/a", 1),
      checklistRow(65537, "/\u00C9t\u00E9/b", 1),
  };
  const std::vector<BackupFolder> merged = BackupRules::folders(rows, listed);
  EXPECT_EQ(checklistIds(merged), (QStringList{"65537:/DCIM", "65537:/dcim", "65537:/New", "65537:/\u00C9t\u00E9",
                                               "65537:/E\u0301t\u00E9", "65537:/", "131073:/Music"}))
      << "folders without files go once counted; a row of an unlisted folder comes in; byte-different names are "
         "different folders, and equal under composition they keep the order they were first seen in";
  EXPECT_EQ(merged[0], (BackupFolder{65537, "/DCIM", 5, 50, 5, 50, true}));

  const QSet<QString> unticked{"65537:/DCIM", "65537:/New", "999:/Other"};
  const std::vector<BackupFolder> three(merged.begin(), merged.begin() + 3);
  EXPECT_EQ(BackupRules::state(three, {"65537:/DCIM", "999:/Other"}), CheckState::mixed);
  EXPECT_EQ(BackupRules::state(three, {"65537:/DCIM", "65537:/dcim", "65537:/New"}), CheckState::off);
  EXPECT_EQ(BackupRules::state(three, {"999:/Other"}), CheckState::on);
  EXPECT_EQ(BackupRules::state({}, unticked), CheckState::on);
  EXPECT_EQ(BackupRules::totals(three, unticked), (BackupRules::Totals{1, 10, 1, 10}));
  EXPECT_EQ(BackupRules::totals(three, {"65537:/DCIM", "65537:/dcim", "65537:/New"}), BackupRules::Totals{});
}

TEST(BackupRulesChecklistTest, ExclusionsExpandTheRootIntoItsFiles) {
  const QHash<std::uint32_t, QStringList> rootFiles{{65537, {"/a.txt", "/b.txt"}}};
  EXPECT_EQ(BackupRules::excludeRules({"65537:/DCIM", "65537:/"}, rootFiles),
            (std::vector<ExcludeRule>{{65537, "/a.txt"}, {65537, "/b.txt"}, {65537, "/DCIM"}}));
  EXPECT_EQ(BackupRules::excludeRules({"+7:/Music", "131073:/", "DCIM", "x:/DCIM", "4294967296:/A", ":/A", "-1:/A"},
                                      rootFiles),
            (std::vector<ExcludeRule>{{7, "/Music"}}))
      << "a storage without root files gives nothing; bad keys are skipped";
}

TEST(BackupRulesChecklistTest, CachesTrashAndLostFilesAreNeverOffered) {
  for (const char *name :
       {".thumbnails", ".THUMBS", ".cache", "Cache", ".Trash", ".recycle", ".RecycleBin", "$RECYCLE.BIN", "LOST.DIR",
        "System Volume Information", ".android_secure", ".Trash-1000", ".trash-"})
    EXPECT_TRUE(BackupRules::leftOut(name)) << name;
  for (const char *name : {"DCIM", "cached", "LOST", "thumbnails", "Android", "Screenshots"})
    EXPECT_FALSE(BackupRules::leftOut(name)) << name;
}
