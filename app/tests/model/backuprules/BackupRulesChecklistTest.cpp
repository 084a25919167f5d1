/*
 * Checks how the folder checklist of a backup is built, ticked and stored. Scan rows are folded
 * into top folders and merged with the listed ones, and the unticked folder keys then decide the
 * overall tick state, the totals and the exclude rules. Those keys have the form "storage
 * number:/folder". Because a phone can number its storages differently the next time, the stored
 * form also describes the storage, and reading it back looks for that storage among the present
 * ones. The remaining checks cover the sorting of folders into groups and the folder names that
 * are left out.
 */
#include "model/backuprules/BackupRules.h"

#include "model/backup/BackupGroup.h"

#include <gtest/gtest.h>

using namespace vantorell;

namespace {

// A folder known from a listing alone: its four numbers are zero and its last flag is false, which
// turns true once rows have been counted into it.
BackupFolder listedFolder(std::uint32_t storage, const QString &top) {
  return BackupFolder{storage, top, 0, 0, 0, 0, false};
}

// The second number is ten times the file count and the pair is used twice, so expected sums are
// easy to follow: 5 files give 5, 50, 5, 50.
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
  // The top is the first path component, except under Android/media, where it is the first two.
  // That pair is matched without regard to case but keeps its spelling. A file directly in the
  // root belongs to "/", which is why "/Android" as a file differs from "/Android" as a folder.
  // Doubled and trailing slashes add no component.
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
  // Names are matched without regard to case, and a name with no group of its own falls to
  // `other`. /Android/media has a different group than /Android, so the two-component top matters
  // here.
  const GroupCase groups[] = {
      {"/DCIM", BackupGroup::photos},   {"/dcim", BackupGroup::photos},          {"/Android/media", BackupGroup::chats},
      {"/Android", BackupGroup::other}, {"/Voice Recorder", BackupGroup::music}, {"/Download", BackupGroup::documents},
      {"/", BackupGroup::other},        {"/Nothing", BackupGroup::other},
  };
  for (const GroupCase &c : groups)
    EXPECT_EQ(BackupGroup::of(c.top), c.group) << c.top;
  EXPECT_EQ(BackupGroup::fromRawValue("music"), BackupGroup(BackupGroup::music));
  // Unlike folder names, raw values are matched exactly.
  EXPECT_EQ(BackupGroup::fromRawValue("Music"), std::nullopt);
}

TEST(BackupRulesChecklistTest, RowsMergeAndSortByStorageThenFolderWithTheRootLast) {
  const std::vector<BackupFolder> listed{
      listedFolder(131073, "/Music"),        listedFolder(65537, "/"),       listedFolder(65537, "/DCIM"),
      listedFolder(65537, "/dcim"),          listedFolder(65537, "/Alarms"), listedFolder(65537, "/Empty"),
      listedFolder(65537, "/DCIM"), // a second listing of one key is dropped
      listedFolder(65537, "/\u00C9t\u00E9"), listedFolder(65537, "/Zoo"),
  };
  // Storage numbers are compared as numbers: as text, "131073" would come before "65537". Within a
  // storage the root goes last although it was listed second.
  EXPECT_EQ(checklistIds(BackupRules::folders({}, listed)),
            (QStringList{"65537:/Alarms", "65537:/DCIM", "65537:/dcim", "65537:/Empty", "65537:/Zoo",
                         "65537:/\u00C9t\u00E9", "65537:/", "131073:/Music"}))
      << "before a count every listed folder stays, uncounted";

  // Camera and Screenshots both belong to /DCIM, so their 2 and 3 files have to add up to 5. The
  // two accented names look the same but differ in bytes, one composed and one decomposed.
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
  // The decomposed name comes first among the rows, yet the composed one leads here because the
  // listing is taken in before the rows.
  EXPECT_EQ(checklistIds(merged), (QStringList{"65537:/DCIM", "65537:/dcim", "65537:/New", "65537:/\u00C9t\u00E9",
                                               "65537:/E\u0301t\u00E9", "65537:/", "131073:/Music"}))
      << "folders without files go once counted; a row of an unlisted folder comes in; byte-different names are "
         "different folders, and equal under composition they keep the order they were first seen in";
  EXPECT_EQ(merged[0], (BackupFolder{65537, "/DCIM", 5, 50, 5, 50, true}));

  // The key of storage 999 matches no folder of the checklist and must not influence the state or
  // the totals.
  const QSet<QString> unticked{"65537:/DCIM", "65537:/New", "999:/Other"};
  // These are /DCIM, /dcim and /New, with 5, 1 and 4 files.
  const std::vector<BackupFolder> three(merged.begin(), merged.begin() + 3);
  EXPECT_EQ(BackupRules::state(three, {"65537:/DCIM", "999:/Other"}), CheckState::mixed);
  EXPECT_EQ(BackupRules::state(three, {"65537:/DCIM", "65537:/dcim", "65537:/New"}), CheckState::off);
  EXPECT_EQ(BackupRules::state(three, {"999:/Other"}), CheckState::on);
  // With no folders to judge by, the state is on, whatever keys are unticked.
  EXPECT_EQ(BackupRules::state({}, unticked), CheckState::on);
  // With /DCIM and /New unticked, /dcim is left with its one file of 10 bytes.
  EXPECT_EQ(BackupRules::totals(three, unticked), (BackupRules::Totals{1, 10, 1, 10}));
  EXPECT_EQ(BackupRules::totals(three, {"65537:/DCIM", "65537:/dcim", "65537:/New"}), BackupRules::Totals{});
}

TEST(BackupRulesChecklistTest, ExclusionsExpandTheRootIntoItsFiles) {
  const QHash<std::uint32_t, QStringList> rootFiles{{65537, {"/a.txt", "/b.txt"}}};
  // The root stands for the files lying directly in it, so it becomes one rule per file and no
  // rule for "/", which would name the whole storage.
  EXPECT_EQ(BackupRules::excludeRules({"65537:/DCIM", "65537:/"}, rootFiles),
            (std::vector<ExcludeRule>{{65537, "/a.txt"}, {65537, "/b.txt"}, {65537, "/DCIM"}}));
  // "+7" parses as 7, whereas 4294967296 is one more than 32 bits hold. The others lack a
  // separator or a valid number, and 131073 has no entry in rootFiles.
  EXPECT_EQ(BackupRules::excludeRules({"+7:/Music", "131073:/", "DCIM", "x:/DCIM", "4294967296:/A", ":/A", "-1:/A"},
                                      rootFiles),
            (std::vector<ExcludeRule>{{7, "/Music"}}))
      << "a storage without root files gives nothing; bad keys are skipped";
}

// A record keeps an unticked folder with what its storage is, and finds it
// on that storage whatever number the phone gives it now; a folder key of an
// earlier record goes to the storage the backup's manifest numbered so.
TEST(BackupRulesChecklistTest, UntickedFoldersFollowTheirStorage) {
  const auto storage = [](std::uint32_t id, const char *description, const char *label, bool removable) {
    Storage s;
    s.id = id;
    s.description = QString::fromUtf8(description);
    s.volumeLabel = QString::fromUtf8(label);
    s.removable = removable;
    s.capacity = removable ? 64'000'000'000 : 128'000'000'000;
    return s;
  };
  const std::vector<Storage> before{storage(65537, "Internal shared storage", "", false),
                                    storage(131073, "SD card", "", true)};
  // The same two storages with their numbers swapped, so a lookup by number alone would pick the
  // wrong one.
  const std::vector<Storage> exchanged{storage(131073, "Internal shared storage", "", false),
                                       storage(65537, "SD card", "", true)};
  const std::vector<StorageIdentity> manifest{StorageIdentity::of(before[0]), StorageIdentity::of(before[1])};
  // Storages whose labels only spell their numbers, numbered anew.
  const std::vector<Storage> spelled{storage(0xFFFF0001, "Storage B", "UMTPRD_FFFF0001", false),
                                     storage(0xFFFF0002, "Storage A", "UMTPRD_FFFF0002", false)};

  const QStringList kept = BackupRules::storedUnticked({"65537:/DCIM", "131073:/Music", "9:/x"}, before);
  // The stored form is number, label, description and capacity, then the folder. The capacity is
  // kept for the removable card, while the internal storage gets 0. Storage 9 isn't among the
  // given ones, so its key stays plain. The result is in text order, which puts "131073" before
  // "65537".
  EXPECT_EQ(kept,
            (QStringList{"131073||SD card|64000000000:/Music", "65537||Internal shared storage|0:/DCIM", "9:/x"}));

  struct Case {
    const char *what;
    QStringList stored;
    std::vector<Storage> storages;
    std::optional<std::vector<StorageIdentity>> manifest;
    // Expected are the keys under today's numbers, then the stored entries whose storage wasn't
    // found or that can't be read, kept word for word, and last the plain keys taken by number for
    // want of a manifest.
    BackupRules::UntickedNow now;
  };
  // A full entry follows its description: Music moves from 131073 to 65537 with the SD card. A
  // card of 32 GB isn't the one of 64 GB, so its entry is held back. A reworded description still
  // matches under the same number. Where the label merely spells the number, neither of them
  // counts: "Storage A" is found at 4294901762, which is 0xFFFF0002. Separators within a label
  // have to survive storing and reading. A plain key goes through the manifest: 65537 was the
  // internal storage there, which is 131073 now.
  const Case cases[] = {
      {"kept with what its storage is",
       kept,
       exchanged,
       std::nullopt,
       {{"65537:/Music", "131073:/DCIM", "9:/x"}, {}, {"9:/x"}}},
      {"the storages as they were", kept, before, manifest, {{"131073:/Music", "65537:/DCIM", "9:/x"}, {}, {}}},
      {"another card in the slot",
       {"131073||SD card|32000000000:/Music"},
       exchanged,
       manifest,
       {{}, {"131073||SD card|32000000000:/Music"}, {}}},
      {"a description worded anew",
       {"65537||Interner Speicher|0:/DCIM"},
       before,
       std::nullopt,
       {{"65537:/DCIM"}, {}, {}}},
      {"a label with the separators",
       BackupRules::storedUnticked({"7:/A"}, {storage(7, "Card", "a|b:c%", true)}),
       {storage(8, "Card", "a|b:c%", true)},
       std::nullopt,
       {{"8:/A"}, {}, {}}},
      {"a label that spells the number",
       {"4294901761|UMTPRD_FFFF0001|Storage A|0:/x"},
       spelled,
       std::nullopt,
       {{"4294901762:/x"}, {}, {}}},
      {"an earlier record's key, by the manifest",
       {"65537:/DCIM", "131073:/Music"},
       exchanged,
       manifest,
       {{"131073:/DCIM", "65537:/Music"}, {}, {}}},
      {"an earlier record's key, before the manifest",
       {"65537:/DCIM"},
       exchanged,
       std::nullopt,
       {{"65537:/DCIM"}, {}, {"65537:/DCIM"}}},
      {"a number the manifest doesn't know", {"+7:/A"}, exchanged, manifest, {{"7:/A"}, {}, {}}},
      {"a storage of the manifest not on the phone",
       {"131073:/Music"},
       {exchanged[0]},
       manifest,
       {{}, {"131073:/Music"}, {}}},
      {"unreadable", {"DCIM", "x|y:/A", "1|a|b|-5:/A"}, before, manifest, {{}, {"DCIM", "x|y:/A", "1|a|b|-5:/A"}, {}}},
  };
  for (const Case &c : cases)
    EXPECT_EQ(BackupRules::untickedNow(c.stored, c.storages, c.manifest), c.now) << c.what;
}

TEST(BackupRulesChecklistTest, CachesTrashAndLostFilesAreNeverOffered) {
  // Case doesn't matter, and ".Trash-" matches as a prefix, with or without a suffix.
  for (const char *name :
       {".thumbnails", ".THUMBS", ".cache", "Cache", ".Trash", ".recycle", ".RecycleBin", "$RECYCLE.BIN", "LOST.DIR",
        "System Volume Information", ".android_secure", ".Trash-1000", ".trash-"})
    EXPECT_TRUE(BackupRules::leftOut(name)) << name;
  // The other names must match as a whole: "cached" merely begins with "cache", and "thumbnails"
  // lacks the dot.
  for (const char *name : {"DCIM", "cached", "LOST", "thumbnails", "Android", "Screenshots"})
    EXPECT_FALSE(BackupRules::leftOut(name)) << name;
}
